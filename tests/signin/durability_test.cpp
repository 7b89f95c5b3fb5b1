// A process killed at any instant while it saves leaves both files whole: a
// child saves settings.json and cookies.json in a loop, each time with new
// content of another length, and is killed with SIGKILL at random moments,
// many times; after every kill each file holds exactly one record the child
// wrote, and the next start of the program leaves no temporary file behind
// (the one beside cookies.json would hold every token of the sign-in).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "base/clock.h"
#include "cookie_jar.h"
#include "shell/app.h"
#include "signin/cookie_store.h"
#include "signin/lifecycle.h"
#include "support/fake_backend.h"
#include "support/temp_dir.h"
#include "trayshell/settings.h"
#include "trayshell/tray_state.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;

// Lengths vary from save to save, so that a file cut short or mixed from two
// saves cannot pass for a whole one.
std::string padding(std::uint64_t n, char fill) { return std::string((n % 7) * 3000, fill); }

trayshell::PersistedSettings settingsFor(std::uint64_t n) {
  trayshell::PersistedSettings settings;
  settings.alwaysOnTop = n % 2 == 0;
  settings.extra["n"] = n;
  settings.extra["pad"] = padding(n, 's');
  return settings;
}

shell::WebCookie cookieFor(std::uint64_t n) {
  return testing::authCookie(std::to_string(n) + ":" + padding(n, 'c'));
}

std::string expectedCookieText(std::uint64_t n) {
  return signin::cookieStoreText({*signin::toStoredCookie(cookieFor(n), signin::WallTime(0s))}).value();
}

[[noreturn]] void saveForever(const std::filesystem::path& folder, int progress, std::uint64_t first) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  signin::CookieStore store(folder / "cookies.json", systemClock());
  testing::FakeJar jar;
  for (std::uint64_t n = first;; ++n) {
    if (!trayshell::saveSettings(folder / "settings.json", settingsFor(n))) ::_exit(2);
    jar.set({cookieFor(n)});
    if (!signin::saveCookies(store, jar.lister())) ::_exit(3);
    const char tick = 'x';
    if (::write(progress, &tick, 1) != 1) ::_exit(4);
  }
}

// Whether `text` is exactly what the child writes for some n, or the
// defaults that a start writes when a kill came before the first save.
bool wholeSettings(const std::string& text) {
  if (text == trayshell::settingsFileText(trayshell::PersistedSettings{}).value()) return true;
  auto parsed = trayshell::parseSettingsText(text);
  if (!parsed || !parsed->extra.contains("n") || !parsed->extra.at("n").is_number_unsigned()) return false;
  return trayshell::settingsFileText(settingsFor(parsed->extra.at("n").get<std::uint64_t>())).value() == text;
}

bool wholeCookies(const std::string& text) {
  auto parsed = signin::parseCookieStoreText(text);
  if (!parsed || parsed->size() != 1) return false;
  const std::string& value = parsed->front().value;
  const auto colon = value.find(':');
  if (colon == std::string::npos) return false;
  return expectedCookieText(std::stoull(value.substr(0, colon))) == text;
}

constexpr std::string_view kIdentifier = "org.example.durability";

// What the program's start does with the files a killed run left: the tray
// shell reads the settings, and the sign-in's start task clears what killed
// saves left. `roaming` is the application data folder's parent.
void nextStart(const std::filesystem::path& roaming) {
  auto fake = std::make_unique<testing::FakeBackend>();
  fake->setKnownFolder(shell::KnownFolder::RoamingAppData, roaming);
  shell::AppConfig config;
  config.productName = "Durability";
  config.identifier = std::string(kIdentifier);
  shell::Builder builder;
  auto app = builder.build(config, std::move(fake));
  ASSERT_TRUE(app) << app.error();
  ASSERT_TRUE(trayshell::initTrayShell(*app, trayshell::TrayBaseConfig{}));
  signin::removeStaleTemporaryFiles(*app);
}

std::set<std::string> namesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

TEST(Durability, FilesSurviveAKillAtAnyInstant) {
  // On tmpfs, where there is one, each save takes microseconds, so kills
  // land in every step of it, including those of a write in progress.
  testing::TempDir roaming(testing::fastTempBase());
  const std::filesystem::path dir = roaming.path() / kIdentifier;
  std::filesystem::create_directory(dir);

  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> ticks(0, 3);
  std::uniform_int_distribution<int> delayMicros(0, 3000);
  constexpr int kMaxKills = 150;
  constexpr int kMinKills = 30;
  const auto budget = 4s;
  const auto started = std::chrono::steady_clock::now();

  int kills = 0;
  std::uint64_t first = 1;
  while (kills < kMaxKills && (kills < kMinKills || std::chrono::steady_clock::now() - started < budget)) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFds[0]);
      saveForever(dir, pipeFds[1], first);
    }
    ::close(pipeFds[1]);

    // Let it finish a few saves, then kill it somewhere in the next ones.
    int saves = 0;
    char tick = 0;
    for (int wanted = ticks(random); saves < wanted && ::read(pipeFds[0], &tick, 1) == 1;) ++saves;
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself with " << WEXITSTATUS(status);
    ++kills;
    first += 1000;

    if (auto text = testing::readFile(dir / "settings.json")) {
      ASSERT_TRUE(wholeSettings(*text)) << "after kill " << kills << ": " << text->substr(0, 200);
      EXPECT_EQ(testing::modeOf(dir / "settings.json"), 0600u);
    }
    if (auto text = testing::readFile(dir / "cookies.json")) {
      ASSERT_TRUE(wholeCookies(*text)) << "after kill " << kills << ": " << text->substr(0, 200);
      EXPECT_EQ(testing::modeOf(dir / "cookies.json"), 0600u);
    }

    ASSERT_NO_FATAL_FAILURE(nextStart(roaming.path()));
    std::set<std::string> left = namesIn(dir);
    left.erase("cookies.json");
    left.erase("settings.json");
    ASSERT_TRUE(left.empty()) << "after kill " << kills << " and a start, left: " << *left.begin();
    if (auto text = testing::readFile(dir / "settings.json")) {
      ASSERT_TRUE(wholeSettings(*text)) << "after kill " << kills << " and a start: " << text->substr(0, 200);
    }
  }
  RecordProperty("kills", kills);
  EXPECT_TRUE(testing::readFile(dir / "settings.json"));
  EXPECT_TRUE(testing::readFile(dir / "cookies.json"));
}

}  // namespace
}  // namespace tessaly
