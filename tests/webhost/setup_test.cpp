// The setup step on the in-memory backend: its steps, their order, the main
// window it builds, the tray, the start-up window state and opacity reset,
// the region hint, and what a failing step does to start-up.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "shell/facilities/opener.h"
#include "support/temp_dir.h"
#include "trayshell/quitting.h"
#include "trayshell/settings.h"
#include "trayshell/tray.h"
#include "trayshell/tray_state.h"
#include "trayshell/window_state.h"
#include "webhost/main_window.h"
#include "webhost/offline.h"
#include "webhost/page_scripts.h"
#include "webhost/run_event.h"

namespace tessaly::webhost {
namespace {

using nlohmann::json;
using testing::readFile;
using testing::WebHostHarness;
using Calls = std::vector<std::string>;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

const std::string kMainUrl(buildsettings::provider::kMainUrl);
const std::string kGlobal(buildsettings::provider::kGlobalAppHost);
const std::string kChina(buildsettings::provider::kChinaAppHost);

// settings.json as the program writes it with the defaults and `extra`
// (already written members, e.g. "  \"kumuloHost\": \"...\"").
std::string settingsText(const std::string& extra = "") {
  return "{\n  \"opacity\": 1.0,\n  \"alwaysOnTop\": false,\n  \"startMinimised\": false" +
         (extra.empty() ? std::string() : ",\n" + extra) + "\n}";
}

// A cookies.json with one cookie of `domain` named `name`.
std::string cookiesWith(const std::string& domain, const std::string& name) {
  return json::array({{{"url", "https://" + domain + "/"},
                       {"name", name},
                       {"value", "v"},
                       {"domain", "." + domain},
                       {"path", "/"},
                       {"secure", true},
                       {"httpOnly", true},
                       {"expirationDate", 4102444800},
                       {"sameSite", "no_restriction"}}})
      .dump();
}

// The show the start-up window state queues: restored, shown, raised for a
// moment and focused.
const Calls kShow{"unminimize main", "show main", "setAlwaysOnTop main true", "focus main",
                  "setAlwaysOnTop main false", "setWindowAlpha main 255"};

class Setup : public ::testing::Test {
 protected:
  Result<void> start() { return harness_.start(makeRunEventHandler(exitIntercepted_, nullptr)); }
  testing::FakeBackend& backend() { return *harness_.backend; }
  shell::App& app() { return *harness_.app; }
  std::vector<std::string> callsSince(std::size_t from) {
    auto calls = backend().calls();
    return {calls.begin() + static_cast<std::ptrdiff_t>(std::min(from, calls.size())), calls.end()};
  }

  static bool contains(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  // Runs the main thread's tasks until a worker sleeps until `at` (virtual
  // time since the start), so a worker that needs the main thread on its way
  // there gets it. A helper thread wakes the loop once the sleep has begun.
  bool pumpUntilASleepUntil(std::chrono::milliseconds at) {
    std::atomic<bool> asleep{false};
    std::thread waker([&] {
      harness_.clock.waitForSleeperUntil(Clock::TimePoint{} + at);
      asleep = true;
      backend().post([] {});
    });
    const bool reached = backend().pumpUntil([&] { return asleep.load(); });
    waker.join();
    return reached;
  }

  WebHostHarness harness_;
  std::atomic<bool> exitIntercepted_{false};
};

TEST_F(Setup, StepsRunInTheirOrder) {
  harness_.settingsFile = R"({"kumuloHost":"WWW.)" + kChina.substr(4) + R"("})";
  ASSERT_TRUE(start());

  // The tray shell first: the settings record and the quitting flag; then
  // the home URL, whose preference is stored in its normalised form.
  auto flag = app().tryState<trayshell::QuittingFlag>();
  ASSERT_TRUE(flag);
  EXPECT_FALSE(flag->value.load());
  ASSERT_TRUE(trayshell::trayBaseState(app()));
  EXPECT_EQ(readFile(harness_.settingsPath()), settingsText("  \"kumuloHost\": \"" + kChina + "\""));
  EXPECT_TRUE(std::filesystem::is_directory(harness_.appDataDir() / "webview"));
  Calls expected{
      "start",
      // built: the single-instance facility claims this user's instance
      "claimSingleInstance",
      // the main window, made borderless on white
      "createWebView main",
      "setDecorations main false",
      "setShadow main true",
      "setBackgroundColor main 255,255,255,255",
      // the tray icon
      "createTray main-tray",
      // the start-up window state: the stored always-on-top and opacity,
      // the window's own (the page was never faded: no script)
      "setAlwaysOnTop main false",
      "setWindowAlpha main 255",
      // the opacity reset
      "setWindowAlpha main 255",
      // borderless once more
      "setDecorations main false",
      "setShadow main true",
  };
  // Then the main thread shows the window.
  expected.insert(expected.end(), kShow.begin(), kShow.end());
  EXPECT_EQ(backend().calls(), expected);

  // Last, the tray's "refresh" item is listened for: it loads the home page,
  // which the stored preference moved to the China host.
  const std::size_t before = backend().calls().size();
  backend().chooseTrayItem("main-tray", "extra:refresh");
  backend().pump();
  EXPECT_EQ(callsSince(before), Calls{"navigate main https://" + kChina + "/"});
  EXPECT_FALSE(backend().ended());
}

TEST_F(Setup, TrayConfigurationOfTheWebHost) {
  const trayshell::TrayBaseConfig config = trayBaseConfig("Tessaly");
  EXPECT_EQ(config.appName, "Tessaly");
  EXPECT_EQ(config.settingsFileName, "settings.json");
  EXPECT_EQ(config.extraMenuItems,
            (std::vector<trayshell::ExtraMenuItem>{{"refresh", "Refresh"}, {"sign-out", "Sign Out"}}));
  EXPECT_EQ(config.mainWindowLabel, "main");
  EXPECT_EQ(config.settingDefaults, (trayshell::ExtraSettings{{"opacity", 1.0}}));
  EXPECT_FALSE(config.showHideItem);
  EXPECT_FALSE(config.showAlwaysOnTopItem);
  EXPECT_TRUE(config.autoShowMainWindow);
}

TEST_F(Setup, TheTrayMenuReadsTopToBottom) {
  ASSERT_TRUE(start());
  auto tray = backend().tray("main-tray");
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->spec.tooltip, "Tessaly");
  EXPECT_EQ(tray->spec.icon.png, harness_.icon->png);
  EXPECT_FALSE(tray->spec.menuOnLeftClick);
  std::vector<std::string> lines;
  for (const shell::MenuItem& item : tray->spec.menu) {
    std::string line = item.kind == shell::MenuItem::Kind::Separator ? "---" : item.label;
    if (item.kind == shell::MenuItem::Kind::Check) line = (item.checked ? "[x] " : "[ ] ") + line;
    if (!item.enabled) line += " (disabled)";
    lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"Show Tessaly", "---", "[ ] Start Minimised", "---", "Refresh",
                                             "Sign Out", "---", "Check for Updates", "Version 2.0.6 (disabled)",
                                             "Quit"}));
}

// The stored opacity is in effect only until the reset, which writes 1.0
// back only when the file held another value. The window's own opacity
// carries it, with the page's fade cleared.
TEST_F(Setup, OpacityIsResetToFullAtEveryStart) {
  struct Row {
    std::string file;
    std::optional<std::string> rewritten;  // none: the file is left as it was
    std::string firstAlpha;                // the stored opacity, before the reset
  };
  const Row rows[] = {
      {R"({"opacity":0.5})", settingsText(), "128"},
      {R"({"opacity":0.2,"kumuloHost":7})", settingsText("  \"kumuloHost\": 7"), "89"},
      {R"({"opacity":1.0})", std::nullopt, "255"},
      {R"({"opacity":1})", std::nullopt, "255"},
      {R"({})", std::nullopt, "255"},
  };
  for (const Row& row : rows) {
    WebHostHarness harness;
    harness.settingsFile = row.file;
    std::atomic<bool> intercepted{false};
    ASSERT_TRUE(harness.start(makeRunEventHandler(intercepted, nullptr)));
    EXPECT_EQ(readFile(harness.settingsPath()), row.rewritten.value_or(row.file)) << row.file;
    EXPECT_EQ(trayshell::trayBaseState(*harness.app)->settings.copy().opacity, 1.0) << row.file;
    Calls alphas;
    for (const std::string& call : harness.backend->calls()) {
      if (call.starts_with("setWindowAlpha main ")) alphas.push_back(call.substr(20));
    }
    // Stored, reset, and once more as the window is shown.
    EXPECT_EQ(alphas, (Calls{row.firstAlpha, "255", "255"})) << row.file;
    // The window had an opacity of its own: the page was never faded.
    EXPECT_TRUE(harness.backend->view("main")->evaluated.empty()) << row.file;
  }
}

// A sign-in of the China region in cookies.json moves the first home URL to
// the China application host and stores that preference, ahead of any
// stored one; other cookies leave both alone.
TEST_F(Setup, RegionHintOfTheCookieStore) {
  const std::string chinaDomain(buildsettings::provider::kCookieDomains[2]);
  const std::string chinaCompany(buildsettings::provider::kCookieDomains[3]);
  const std::string globalDomain(buildsettings::provider::kCookieDomains[0]);
  const std::string auth(buildsettings::provider::kAuthCookieNames[1]);
  struct Row {
    const char* name;
    std::optional<std::string> cookies;
    std::optional<std::string> storedHost;
    std::string homeHost;
    std::optional<std::string> preference;
  };
  const Row rows[] = {
      {"China sign-in", cookiesWith(chinaDomain, auth), std::nullopt, kChina, kChina},
      {"China sign-in on the company domain", cookiesWith(chinaCompany, "x-veltra-webauth-token"),
       std::nullopt, kChina, kChina},
      {"China sign-in outweighs the stored host", cookiesWith(chinaDomain, auth), kGlobal, kChina, kChina},
      {"a China cookie that is no sign-in", cookiesWith(chinaDomain, "pref"), std::nullopt, kGlobal,
       std::nullopt},
      {"a global sign-in", cookiesWith(globalDomain, auth), std::nullopt, kGlobal, std::nullopt},
      {"an unreadable store", "[{\"name\":", kChina, kChina, kChina},
      {"no store, a stored host", std::nullopt, kChina, kChina, kChina},
  };
  for (const Row& row : rows) {
    WebHostHarness harness;
    harness.cookiesFile = row.cookies;
    if (row.storedHost) harness.settingsFile = json{{"kumuloHost", *row.storedHost}}.dump();
    std::atomic<bool> intercepted{false};
    ASSERT_TRUE(harness.start(makeRunEventHandler(intercepted, nullptr))) << row.name;
    const std::size_t before = harness.backend->calls().size();
    harness.app->emit(trayshell::TrayAction{"refresh"});
    EXPECT_EQ(harness.backend->calls().at(before), "navigate main https://" + row.homeHost + "/") << row.name;
    auto file = trayshell::parseSettingsText(readFile(harness.settingsPath()).value_or(""));
    ASSERT_TRUE(file) << row.name;
    auto stored = file->extra.find("kumuloHost");
    EXPECT_EQ(stored == file->extra.end() ? std::nullopt : std::optional(stored->second.get<std::string>()),
              row.preference)
        << row.name;
  }
}

TEST_F(Setup, TheWindowIsShownUnlessStartedMinimised) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> settings;
    bool shown;
  };
  const Row rows[] = {
      {"normal start", {"tessaly"}, std::nullopt, true},
      {"--start-minimised", {"tessaly", "--start-minimised"}, std::nullopt, false},
      {"startMinimised stored", {"tessaly"}, R"({"startMinimised":true})", false},
  };
  for (const Row& row : rows) {
    WebHostHarness harness;
    harness.args = row.args;
    harness.settingsFile = row.settings;
    std::atomic<bool> intercepted{false};
    ASSERT_TRUE(harness.start(makeRunEventHandler(intercepted, nullptr)));
    EXPECT_EQ(harness.backend->view("main")->visible, row.shown) << row.name;
    // The start page and then a provider page finish loading: a window that
    // is to stay hidden stays hidden.
    harness.backend->finishLoad("main", shell::assetUrl("index.html"));
    harness.backend->startLoad("main", kMainUrl + "/");
    harness.backend->finishLoad("main", kMainUrl + "/");
    harness.backend->pump();
    EXPECT_EQ(harness.backend->view("main")->visible, row.shown) << row.name;
    // Until the tray icon is clicked.
    harness.backend->trayIconEvent("main-tray", {shell::TrayIconEvent::Kind::Click, shell::MouseButton::Left, true});
    harness.backend->pump();
    EXPECT_TRUE(harness.backend->view("main")->visible) << row.name;
  }
}

TEST_F(Setup, ACloseRequestHidesTheWindowToTheTray) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(backend().view("main")->visible);
  backend().requestClose("main");
  backend().pump();
  ASSERT_TRUE(backend().view("main"));
  EXPECT_FALSE(backend().view("main")->visible);
  EXPECT_TRUE(backend().tray("main-tray"));
  EXPECT_FALSE(backend().ended());
}

TEST_F(Setup, ASecondStartBringsTheWindowForward) {
  harness_.args = {"tessaly", "--start-minimised"};
  ASSERT_TRUE(start());
  ASSERT_FALSE(backend().view("main")->visible);
  backend().secondLaunch({"tessaly"}, "/");
  backend().pump();
  EXPECT_TRUE(backend().view("main")->visible);
  EXPECT_TRUE(backend().view("main")->focused);
}

TEST_F(Setup, TheSecondStartItselfEndsWithZeroBeforeItsSetup) {
  harness_.prepareBackend = [](testing::FakeBackend& fake) { fake.setPrimaryInstance(false); };
  EXPECT_FALSE(start());
  EXPECT_EQ(harness_.secondStartEnded, 0);
  EXPECT_FALSE(std::filesystem::exists(harness_.settingsPath()));
}

TEST_F(Setup, TheOpenerMayHandOnlyTheConfiguredSchemesToTheDesktop) {
  ASSERT_TRUE(start());
  auto opener = app().tryState<shell::Opener>();
  ASSERT_TRUE(opener);
  EXPECT_EQ(opener->allowedSchemes(), std::vector<std::string>{"https"});
}

TEST_F(Setup, QuitFromTheTrayEndsWithZero) {
  ASSERT_TRUE(start());
  backend().chooseTrayItem("main-tray", "quit");
  ASSERT_TRUE(backend().pumpUntil([&] { return backend().ended(); }));
  EXPECT_EQ(backend().exitStatus(), 0);
  EXPECT_FALSE(backend().tray("main-tray"));
  EXPECT_TRUE(backend().labels().empty());
}

// "#f5f5f7" for an opaque colour, as the start page writes its colours.
std::string cssHex(shell::Rgba colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
  return text;
}

TEST_F(Setup, MainWindowParameters) {
  ASSERT_TRUE(start());
  auto view = backend().view("main");
  ASSERT_TRUE(view);
  const shell::WebViewSpec& spec = view->spec;
  EXPECT_EQ(spec.label, "main");
  EXPECT_EQ(spec.url, shell::assetUrl("index.html"));
  EXPECT_EQ(spec.title, "Tessaly");
  EXPECT_EQ(spec.width, 1280);
  EXPECT_EQ(spec.height, 800);
  EXPECT_TRUE(spec.resizable);
  EXPECT_FALSE(spec.visible);
  EXPECT_TRUE(spec.decorations) << "created with the system frame";
  EXPECT_TRUE(spec.shadow);
  EXPECT_EQ(spec.userAgent, buildsettings::provider::kUserAgent);
  EXPECT_EQ(spec.dataDirectory, harness_.appDataDir() / "webview");
  ASSERT_EQ(spec.scripts.size(), 4u);
  EXPECT_EQ(spec.scripts[0].source, fontFixScript());
  EXPECT_EQ(spec.scripts[0].scope, shell::FrameScope::AllFrames);
  EXPECT_EQ(spec.scripts[0].world, shell::ScriptWorld::Page);
  EXPECT_EQ(spec.scripts[1].source, toolbarHiderScript());
  EXPECT_EQ(spec.scripts[1].scope, shell::FrameScope::AllFrames);
  EXPECT_EQ(spec.scripts[1].world, shell::ScriptWorld::Page);
  // The title bar and the offline page's Retry, where the page cannot
  // reach what they post.
  EXPECT_EQ(spec.scripts[2].source, windowChromeScript());
  EXPECT_EQ(spec.scripts[2].scope, shell::FrameScope::MainFrameOnly);
  EXPECT_EQ(spec.scripts[2].world, shell::ScriptWorld::Program);
  EXPECT_EQ(spec.scripts[3].source, offlineRetryScript().source);
  EXPECT_EQ(spec.scripts[3].scope, shell::FrameScope::MainFrameOnly);
  EXPECT_EQ(spec.scripts[3].world, shell::ScriptWorld::Program);
  // The provider's font families stand for the desktop's fonts.
  EXPECT_EQ(spec.fontAliases, fontAliases(testing::kFakeDesktopFonts));
  EXPECT_TRUE(spec.autoplayWithoutGesture);
  EXPECT_EQ(spec.reservedTop, kTitleBarHeight);
  EXPECT_EQ(spec.zoom, 1.0) << "no zoom stored yet";

  // Until the web view paints, the shell draws the start page itself: the
  // same text on the same colours.
  ASSERT_TRUE(spec.placeholder);
  const std::string startPage = readFile(TESSALY_START_PAGE_SOURCE).value_or("");
  EXPECT_NE(startPage.find("<p>" + spec.placeholder->text + "</p>"), std::string::npos);
  EXPECT_NE(startPage.find("background: " + cssHex(spec.placeholder->background) + ";"), std::string::npos);
  EXPECT_NE(startPage.find("color: " + cssHex(spec.placeholder->foreground) + ";"), std::string::npos);
  EXPECT_EQ(spec.placeholder->background.alpha, 255);
  EXPECT_EQ(spec.placeholder->foreground.alpha, 255);

  // After setup: borderless with a shadow, on white, shown by the start-up
  // window state, and still on the start page.
  EXPECT_FALSE(view->decorations);
  EXPECT_TRUE(view->shadow);
  ASSERT_TRUE(view->background);
  EXPECT_EQ(view->background->red, 255);
  EXPECT_EQ(view->background->green, 255);
  EXPECT_EQ(view->background->blue, 255);
  EXPECT_EQ(view->background->alpha, 255);
  EXPECT_TRUE(view->visible);
  EXPECT_EQ(view->url, shell::assetUrl("index.html"));
}

TEST_F(Setup, WithoutAnApplicationDataFolderTheWebViewDataLivesInTheCurrentFolder) {
  harness_.knownFolder = std::nullopt;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(harness_.roaming);
  const auto started = start();
  std::filesystem::current_path(previous);
  ASSERT_TRUE(started);

  auto view = backend().view("main");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->spec.dataDirectory, std::filesystem::path(".") / "webview");
  EXPECT_TRUE(std::filesystem::is_directory(harness_.roaming / "webview"));
}

TEST_F(Setup, StoredPreferenceThatIsNoApplicationHostLeavesTheMainUrl) {
  for (const json& stored : {json(3), json("www.example.test"), json(true)}) {
    WebHostHarness harness;
    harness.settingsFile = json{{"kumuloHost", stored}}.dump();
    std::atomic<bool> intercepted{false};
    ASSERT_TRUE(harness.start(makeRunEventHandler(intercepted, nullptr)));
    const std::size_t before = harness.backend->calls().size();
    harness.app->emit(trayshell::TrayAction{"refresh"});
    EXPECT_EQ(harness.backend->calls().at(before), "navigate main " + kMainUrl + "/")
        << stored.dump();
    EXPECT_EQ(readFile(harness.settingsPath()), *harness.settingsFile) << stored.dump();
  }
}

TEST_F(Setup, TrayActionsOtherThanRefreshAndSignOutDoNothing) {
  ASSERT_TRUE(start());
  const std::size_t before = backend().calls().size();
  for (const char* id : {"quit", "", "Refresh", "Sign Out", "\"refresh\""}) app().emit(trayshell::TrayAction{id});
  backend().pump();
  EXPECT_EQ(callsSince(before), std::vector<std::string>{});
}

// The restore task of start-up: the window keeps the start page until the
// stored sign-in is in its web view, then goes home; the poll follows.
TEST_F(Setup, TheStoredSignInIsInTheWebViewBeforeTheWindowGoesHome) {
  using namespace std::chrono_literals;
  harness_.cookiesFile = cookiesWith("veltra.test", "X-VELTRA-WEBAUTH-TOKEN");
  const std::string goHome = "navigate main " + kMainUrl + "/";
  ASSERT_TRUE(start());

  // The first attempt after 50 ms; applied and checked, then the pause
  // before going home.
  harness_.clock.waitForSleeperUntil(Clock::TimePoint{} + 50ms);
  harness_.clock.advance(50ms);
  ASSERT_TRUE(pumpUntilASleepUntil(350ms));
  const auto jar = backend().cookieJar("main");
  ASSERT_EQ(jar.size(), 1u);
  EXPECT_EQ(jar[0].name, "X-VELTRA-WEBAUTH-TOKEN");
  EXPECT_FALSE(contains(backend().calls(), goHome));

  // Home after the pause, then the poll's first sleep.
  harness_.clock.advance(300ms);
  ASSERT_TRUE(pumpUntilASleepUntil(5350ms));
  // The navigation was queued to the main thread before that sleep.
  EXPECT_TRUE(backend().pumpUntil([&] { return contains(backend().calls(), goHome); }));
}

// Sign Out from the tray: the web view and the file lose the sign-in, the
// preference goes, and the window goes back to the regional site it showed
// and comes forward.
TEST_F(Setup, SignOutFromTheTrayClearsTheSignInAndShowsTheWindowAtHome) {
  using namespace std::chrono_literals;
  harness_.settingsFile = settingsText("  \"kumuloHost\": \"" + kChina + "\"");
  harness_.cookiesFile = cookiesWith(kChina.substr(4), "X-VELTRA-WEBAUTH-TOKEN");
  harness_.args.push_back("--start-minimised");
  const std::string goHome = "navigate main https://" + kChina + "/";
  ASSERT_TRUE(start());
  harness_.clock.waitForSleeperUntil(Clock::TimePoint{} + 50ms);
  harness_.clock.advance(50ms);
  ASSERT_TRUE(pumpUntilASleepUntil(350ms));
  harness_.clock.advance(300ms);
  ASSERT_TRUE(pumpUntilASleepUntil(5350ms));
  ASSERT_TRUE(backend().pumpUntil([&] { return contains(backend().calls(), goHome); }));
  ASSERT_FALSE(backend().cookieJar("main").empty());
  EXPECT_FALSE(backend().view("main")->visible);

  // Cleared on the main thread's turns, then the pause before going home.
  const std::size_t before = backend().calls().size();
  backend().chooseTrayItem("main-tray", "extra:sign-out");
  ASSERT_TRUE(pumpUntilASleepUntil(400ms));
  EXPECT_TRUE(backend().cookieJar("main").empty());
  EXPECT_EQ(readFile(harness_.appDataDir() / "cookies.json"), "[]");
  EXPECT_EQ(readFile(harness_.settingsPath()), settingsText());
  EXPECT_FALSE(contains(callsSince(before), goHome));

  harness_.clock.advance(50ms);
  ASSERT_TRUE(backend().pumpUntil([&] { return contains(callsSince(before), "focus main"); }));
  const auto calls = callsSince(before);
  const auto home = std::find(calls.begin(), calls.end(), goHome);
  ASSERT_NE(home, calls.end());
  EXPECT_LT(home, std::find(calls.begin(), calls.end(), "show main"));
  EXPECT_TRUE(backend().view("main")->visible);
}

TEST_F(Setup, AMainWindowThatCannotBeBuiltEndsStartUp) {
  harness_.prepareBackend = [](testing::FakeBackend& fake) {
    fake.failOperation("createWebView", "no display available");
  };
  CaptureStderr();
  ASSERT_TRUE(start());
  const std::string err = GetCapturedStderr();

  EXPECT_NE(err.find("main window: no display available"), std::string::npos) << err;
  EXPECT_TRUE(backend().ended());
  EXPECT_NE(backend().exitStatus(), std::optional<int>(0));
  // Steps before it had run; no step after it did.
  EXPECT_EQ(readFile(harness_.settingsPath()), settingsText());
  EXPECT_TRUE(std::filesystem::is_directory(harness_.appDataDir() / "webview"));
  EXPECT_EQ(backend().calls(), (Calls{"start", "claimSingleInstance", "createWebView main",
                                      "quit " + std::to_string(*backend().exitStatus())}));
  app().emit(trayshell::TrayAction{"refresh"});
  EXPECT_EQ(backend().calls().size(), 4u);
}

// The tray cannot be made (no session bus, no icon): start-up ends although
// the main window has been built.
TEST_F(Setup, ATrayThatCannotBeCreatedEndsStartUp) {
  struct Row {
    const char* name;
    bool icon;
    std::string error;
  };
  for (const Row& row : {Row{"the desktop refuses", true, "tray: no session bus"},
                         Row{"no product icon", false, "tray: default window icon"}}) {
    WebHostHarness harness;
    if (!row.icon) harness.icon.reset();
    harness.prepareBackend = [](testing::FakeBackend& fake) { fake.failOperation("createTray", "no session bus"); };
    CaptureStderr();
    std::atomic<bool> intercepted{false};
    ASSERT_TRUE(harness.start(makeRunEventHandler(intercepted, nullptr)));
    const std::string err = GetCapturedStderr();
    EXPECT_NE(err.find(row.error), std::string::npos) << row.name << ": " << err;
    EXPECT_TRUE(harness.backend->ended()) << row.name;
    EXPECT_NE(harness.backend->exitStatus(), std::optional<int>(0)) << row.name;
    const Calls calls = harness.backend->calls();
    EXPECT_NE(std::ranges::find(calls, "createWebView main"), calls.end()) << row.name;
    EXPECT_EQ(std::ranges::find(calls, "show main"), calls.end()) << row.name;
  }
}

// A settings file that is there but not UTF-8 stops start-up before anything
// else and is left as it was.
TEST_F(Setup, ASettingsFileThatCannotBeReadEndsStartUpFirst) {
  harness_.settingsFile = "{\"opacity\":0.5,\"k\":\"\xFE\"}";
  CaptureStderr();
  ASSERT_TRUE(start());
  const std::string err = GetCapturedStderr();
  EXPECT_NE(err.find("tray shell: "), std::string::npos) << err;
  EXPECT_NE(err.find(harness_.settingsPath().string()), std::string::npos) << err;
  EXPECT_TRUE(backend().ended());
  EXPECT_TRUE(backend().labels().empty());
  EXPECT_EQ(readFile(harness_.settingsPath()), harness_.settingsFile);
}

TEST_F(Setup, AMainUrlThatDoesNotParseEndsStartUpBeforeAnyWindow) {
  harness_.params.mainUrl = "[not a url";
  CaptureStderr();
  ASSERT_TRUE(start());
  const std::string err = GetCapturedStderr();

  EXPECT_NE(err.find("home URL: main URL: "), std::string::npos) << err;
  EXPECT_TRUE(backend().ended());
  EXPECT_TRUE(backend().labels().empty());
  EXPECT_FALSE(std::filesystem::exists(harness_.appDataDir() / "webview"));
}

}  // namespace
}  // namespace tessaly::webhost
