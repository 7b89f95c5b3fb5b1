// The whole program as the entry point assembles it, on the in-memory
// backend: the record reaches the shell and the setup step builds the main
// window on the start page that the record serves.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "app/configuration.h"
#include "app/startup.h"
#include "base/clock.h"
#include "buildsettings/build_settings.h"
#include "support/fake_backend.h"
#include "trayshell/quitting.h"
#include "webhost/run.h"
#include "webhost/run_event.h"

namespace tessaly::app {
namespace {

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    char path[] = "/tmp/tessaly-program-XXXXXX";
    ASSERT_NE(::mkdtemp(path), nullptr);
    roaming_ = path;
  }
  void TearDown() override { std::filesystem::remove_all(roaming_); }

  std::filesystem::path roaming_;
  std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>();
  std::atomic<bool> exitIntercepted_{false};
};

TEST_F(Program, MainWindowOpensOnTheStartPageTheRecordServes) {
  const Configuration config = buildConfiguration();
  testing::FakeBackend* backend = nullptr;
  webhost::Platform platform{
      [&] {
        auto fake = std::make_unique<testing::FakeBackend>();
        fake->setKnownFolder(shell::KnownFolder::RoamingAppData, roaming_);
        backend = fake.get();
        return fake;
      },
      {"tessaly"},
      clock_};
  auto app = webhost::assemble(startupParameters(config), shellConfig(config), std::move(platform));
  ASSERT_TRUE(app) << app.error();
  ASSERT_TRUE(app->start(webhost::makeRunEventHandler(exitIntercepted_, nullptr)));
  backend->pump();
  // Quit as the tray would once the checks are done, so that the workers
  // that follow the main window end with it.
  struct QuitAtEnd {
    shell::App& app;
    testing::FakeBackend& fake;
    ~QuitAtEnd() {
      if (auto quitting = app.tryState<trayshell::QuittingFlag>()) quitting->value.store(true);
      fake.requestExitFromSystem();
    }
  } quitAtEnd{*app, *backend};

  EXPECT_EQ(backend->setup().identifier, buildsettings::identity::kIdentifier);
  auto view = backend->view("main");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->spec.url, shell::assetUrl("index.html"));
  EXPECT_EQ(view->spec.title, "Tessaly");
  EXPECT_EQ(view->spec.dataDirectory,
            roaming_ / buildsettings::identity::kIdentifier / "webview");

  // The page the window opens on is the one the asset protocol serves.
  ASSERT_TRUE(backend->setup().assets);
  auto page = backend->setup().assets("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->mimeType, "text/html");
  EXPECT_NE(page->bytes.find("Loading Tessaly\xE2\x80\xA6"), std::string::npos);
}

}  // namespace
}  // namespace tessaly::app
