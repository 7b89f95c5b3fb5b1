// Changes to the live settings record from several threads at once: every
// change is saved under the record's lock, so writes never interleave, the
// file always holds one whole record, and the last write holds every change.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_backend.h"
#include "support/temp_dir.h"
#include "trayshell/tray_state.h"

namespace tessaly::trayshell {
namespace {

// The application record of these tests: only what the shell needs here.
shell::AppConfig appConfig() {
  shell::AppConfig config;
  config.productName = "Tessaly";
  config.version = "2.0.6";
  config.identifier = "org.example.test";
  return config;
}

TEST(SettingsConcurrency, ChangesFromManyThreadsAreAllSavedAndTheFileIsNeverTorn) {
  testing::TempDir roaming(testing::fastTempBase());
  auto fake = std::make_unique<testing::FakeBackend>();
  fake->setKnownFolder(shell::KnownFolder::RoamingAppData, roaming.path());
  shell::Builder builder;
  auto app = builder.build(appConfig(), std::move(fake));
  ASSERT_TRUE(app);
  ASSERT_TRUE(initTrayShell(*app, TrayBaseConfig{}));
  auto state = trayBaseState(*app);

  constexpr int kWriters = 4;
  constexpr int kChanges = 40;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<int> reads{0};

  // Reads the file the way the next start would, for as long as writers run.
  std::thread reader([&] {
    while (!done.load()) {
      auto text = testing::readFile(state->settingsPath);
      if (!text || !parseSettingsText(*text)) torn += 1;
      reads += 1;
    }
  });

  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      const std::string key = "writer" + std::to_string(w);
      for (int i = 1; i <= kChanges; ++i) {
        auto written = setExtraSetting(*app, key, i);
        if (!written) ADD_FAILURE() << written.error();
        (void)settingsSnapshot(*state);
        if (i % 10 == 0) (void)resetStoredOpacity(*state);
      }
    });
  }
  for (auto& writer : writers) writer.join();
  done = true;
  reader.join();

  EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
  auto final = parseSettingsText(testing::readFile(state->settingsPath).value());
  ASSERT_TRUE(final);
  EXPECT_EQ(*final, state->settings.copy());
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(final->extra.at("writer" + std::to_string(w)), kChanges);
}

}  // namespace
}  // namespace tessaly::trayshell
