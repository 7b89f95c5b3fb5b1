// The tray icon and its menu on the in-memory backend: the menu model, the
// icon and menu handlers with their events, the toggles and their file, and
// the quit sequence with the before-quit hook on a virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "harness.h"
#include "shell/facilities/autostart.h"
#include "trayshell/tray.h"
#include "trayshell/window_state.h"

namespace tessaly::trayshell {
namespace {

using nlohmann::json;
using shell::MenuItem;
using testing::readFile;
using testing::TrayShellHarness;
using Calls = std::vector<std::string>;

// A menu written one entry per line: "show|Show Tessaly", "---",
// "[x] start-minimised|Start Minimised", "(disabled) version|Version 2.0.6".
std::vector<std::string> describe(const shell::Menu& menu) {
  std::vector<std::string> lines;
  for (const MenuItem& item : menu) {
    // A separator is written as a bare mark, without the id and label that other entries show.
    if (item.kind == MenuItem::Kind::Separator) {
      lines.push_back("---");
      continue;
    }
    std::string line;
    // An unchecked entry gets "[ ] " and an ordinary one gets nothing, so a check item that turns
    // into a plain item changes the text. The check mark comes before "(disabled) ".
    if (item.kind == MenuItem::Kind::Check) line += item.checked ? "[x] " : "[ ] ";
    if (!item.enabled) line += "(disabled) ";
    lines.push_back(line + item.id + "|" + item.label);
  }
  return lines;
}

// What a test compares of each event: the item id, a mark, the settings
// snapshot's JSON text.
std::string eventText(const TrayAction& event) { return event.itemId; }
// The event carries no data, so a fixed mark stands for it and the length of the list tells how
// often it came.
std::string eventText(const CheckUpdates&) { return "(check)"; }
// The whole snapshot is compared as JSON text, whose keys are sorted: alwaysOnTop, opacity,
// startMinimised.
std::string eventText(const SettingsChanged& event) { return settingsSnapshot(event.settings).dump(); }

// Records every event of one type, as eventText gives it.
template <shell::Event E>
struct EventLog {
  // Guards payloads, so that an event may arrive on another thread while the test reads the list.
  std::mutex mutex;
  std::vector<std::string> payloads;

  void listen(const shell::App& app) {
    // The listener captures this and is not removed again, so no event of this type may be emitted
    // once the log is gone.
    app.listen<E>([this](const E& event) {
      std::lock_guard lock(mutex);
      payloads.push_back(eventText(event));
    });
  }
  std::vector<std::string> get() {
    // The copy is made under the lock, so the caller compares a list that no later event changes.
    std::lock_guard lock(mutex);
    return payloads;
  }
};

TEST(TrayMenu, ForTheWebHostsConfiguration) {
  TrayShellHarness h;
  auto menu = buildTrayMenu(*h.app);
  ASSERT_TRUE(menu) << menu.error();
  // The host's ids get the prefix "extra:", which keeps them apart from the menu's own: a host
  // item with the id "quit" would become "extra:quit". The host configuration turns off the hide
  // and always-on-top entries, so neither appears.
  EXPECT_EQ(describe(*menu), (std::vector<std::string>{
                                 "show|Show Tessaly",
                                 "---",
                                 "[ ] start-minimised|Start Minimised",
                                 "---",
                                 "extra:refresh|Refresh",
                                 "extra:sign-out|Sign Out",
                                 "---",
                                 "check-updates|Check for Updates",
                                 "(disabled) version|Version 2.0.6",
                                 "quit|Quit",
                             }));
}

TEST(TrayMenu, OtherConfigurationsAndCheckMarks) {
  struct Row {
    const char* name;
    bool hide, onTop, alwaysOnTop, startMinimised;
    std::vector<ExtraMenuItem> extras;
    std::vector<std::string> menu;
  };
  // Without extra items their group goes together with its separator, so two separators never
  // meet. An extra item with an empty id still counts as an item and gets the id "extra:".
  const Row rows[] = {
      {"no extra items: one separator before the update item",
       false, false, false, false, {},
       {"show|Show App", "---", "[ ] start-minimised|Start Minimised", "---", "check-updates|Check for Updates",
        "(disabled) version|Version 2.0.6", "quit|Quit"}},
      {"hide and always on top, both switches on",
       true, true, true, true, {},
       {"show|Show App", "hide|Hide App", "---", "[x] always-on-top|Always on Top",
        "[x] start-minimised|Start Minimised", "---", "check-updates|Check for Updates",
        "(disabled) version|Version 2.0.6", "quit|Quit"}},
      {"an extra item with the empty id",
       false, true, false, true, {{"", "Nothing"}},
       {"show|Show App", "---", "[ ] always-on-top|Always on Top", "[x] start-minimised|Start Minimised", "---",
        "extra:|Nothing", "---", "check-updates|Check for Updates", "(disabled) version|Version 2.0.6",
        "quit|Quit"}},
  };
  for (const Row& row : rows) {
    // A bare state without an application is enough here: trayMenu takes all it needs as
    // arguments.
    TrayBaseState state;
    state.appName = "App";
    state.showHideItem = row.hide;
    state.showAlwaysOnTopItem = row.onTop;
    state.extraMenuItems.with([&](std::vector<ExtraMenuItem>& items) { items = row.extras; });
    // The check marks come from this record and not from the settings inside state, which keep
    // their defaults in these rows.
    PersistedSettings record;
    record.alwaysOnTop = row.alwaysOnTop;
    record.startMinimised = row.startMinimised;
    EXPECT_EQ(describe(trayMenu(state, record, "2.0.6")), row.menu) << row.name;
  }
}

TEST(CreateTray, TheIconWithItsMenuTooltipAndHandlers) {
  struct Row {
    std::optional<std::string> tooltip;
    std::string shown;
  };
  // Without a tooltip of its own the icon shows "Tessaly"; one that is passed replaces it.
  for (const Row& row : {Row{std::nullopt, "Tessaly"}, Row{"Tessaly (tooltip)", "Tessaly (tooltip)"}}) {
    TrayShellHarness h;
    ASSERT_TRUE(createTray(*h.app, row.tooltip));
    auto tray = h.backend->tray("main-tray");
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->spec.icon.png, testing::testIcon().png);
    EXPECT_EQ(tray->spec.tooltip, row.shown);
    // The left click is taken for showing the window, so it must not open the menu as well.
    EXPECT_FALSE(tray->spec.menuOnLeftClick);
    // The icon starts with the menu that buildTrayMenu gives for the same application; both are
    // compared in their text form.
    EXPECT_EQ(describe(tray->spec.menu), describe(*buildTrayMenu(*h.app)));
    EXPECT_TRUE(tray->visible);
    EXPECT_TRUE(h.app->trayById("main-tray"));
  }
}

TEST(CreateTray, Failures) {
  struct Row {
    const char* name;
    bool tray;
    bool icon;
    bool backendFails;
    std::string error;
  };
  // Each row takes away one thing that createTray needs: the tray state, the icon, or the
  // backend's consent. The backend's message has to arrive unaltered.
  const Row rows[] = {
      {"before initTrayShell", false, true, false, "tray shell: not initialised"},
      {"no default window icon", true, false, false, "default window icon"},
      {"the desktop refuses", true, true, true, "no session bus"},
  };
  for (const Row& row : rows) {
    TrayShellHarness::Options options;
    // Clearing the configuration gives an application on which initTrayShell has not run.
    if (!row.tray) options.trayConfig.reset();
    if (!row.icon) options.icon.reset();
    TrayShellHarness h(options);
    if (row.backendFails) h.backend->failOperation("createTray", "no session bus");
    auto created = createTray(*h.app);
    ASSERT_FALSE(created) << row.name;
    EXPECT_EQ(created.error(), row.error) << row.name;
    // A failed creation leaves no tray registered under the id, so the application does not hand
    // out one that does not exist.
    EXPECT_FALSE(h.app->trayById("main-tray")) << row.name;
  }
}

TEST(RefreshTrayMenu, InstallsTheMenuOfTheRecordAndNeedsNoTray) {
  TrayShellHarness h;
  // With no tray there is no menu to replace. That counts as success, and the backend is not
  // called.
  EXPECT_TRUE(refreshTrayMenu(*h.app));
  EXPECT_EQ(h.calls(), Calls{});
  ASSERT_TRUE(createTray(*h.app));
  // Changing the record does not touch the installed menu; the refresh has to build a new one from
  // it and install that.
  h.state()->settings.with([](PersistedSettings& live) { live.startMinimised = true; });
  ASSERT_TRUE(refreshTrayMenu(*h.app));
  // Entry 2 follows "show" and the first separator, since the always-on-top entry is off in this
  // configuration.
  EXPECT_EQ(describe(h.backend->tray("main-tray")->spec.menu).at(2), "[x] start-minimised|Start Minimised");
}

TEST(TrayIcon, LeftClickReleaseAndDoubleClickShowTheWindow) {
  using Kind = shell::TrayIconEvent::Kind;
  using shell::MouseButton;
  struct Row {
    const char* name;
    shell::TrayIconEvent event;
    bool shows;
  };
  // The third field of the event is true for a release and false for a press. A click shows the
  // window on release of the left button; a left double click does too, and pointer movement does
  // not.
  const Row rows[] = {
      {"left release", {Kind::Click, MouseButton::Left, true}, true},
      {"left press", {Kind::Click, MouseButton::Left, false}, false},
      {"left double click", {Kind::DoubleClick, MouseButton::Left, true}, true},
      {"right release", {Kind::Click, MouseButton::Right, true}, false},
      {"right double click", {Kind::DoubleClick, MouseButton::Right, true}, false},
      {"middle release", {Kind::Click, MouseButton::Middle, true}, false},
      {"pointer enters", {Kind::Enter, MouseButton::Left, true}, false},
      {"pointer moves", {Kind::Move, MouseButton::Left, true}, false},
      {"pointer leaves", {Kind::Leave, MouseButton::Left, true}, false},
  };
  for (const Row& row : rows) {
    TrayShellHarness h;
    ASSERT_TRUE(createTray(*h.app));
    h.backend->trayIconEvent("main-tray", row.event);
    EXPECT_FALSE(h.backend->view("main")->visible) << row.name << ": queued, not done in the handler";
    // The window is checked on both sides of this call, which shows that the handler queued the
    // work and the main loop carried it out.
    h.backend->pump();
    EXPECT_EQ(h.backend->view("main")->visible, row.shows) << row.name;
  }
}

// A Wayland panel's token for the click is what the window takes the focus
// with; the next click without one asks without it.
TEST(TrayIcon, AClickBringsTheWindowForwardWithThePanelsActivationToken) {
  TrayShellHarness h;
  ASSERT_TRUE(createTray(*h.app));
  using Kind = shell::TrayIconEvent::Kind;
  // The fourth field is the token. The second click below leaves it out, which gives an empty one.
  h.backend->trayIconEvent("main-tray", {Kind::Click, shell::MouseButton::Left, true, "panel-token"});
  h.backend->pump();
  h.backend->trayIconEvent("main-tray", {Kind::Click, shell::MouseButton::Left, true});
  h.backend->pump();
  EXPECT_TRUE(h.backend->view("main")->visible);
  // One entry for each request, in order. The empty second entry shows that the token of the first
  // click is not kept and used again.
  EXPECT_EQ(h.backend->view("main")->focusTokens, (std::vector<std::string>{"panel-token", ""}));
}

// A click while the window is shown brings it to the front; a double click
// (two releases and the double click) leaves it shown and in front.
TEST(TrayIcon, NeverHidesTheWindow) {
  TrayShellHarness h;
  ASSERT_TRUE(createTray(*h.app));
  showMainWindow(*h.app);
  // Takes the focus away from the shown window, so that the clicks have something to restore.
  h.backend->setFocus("main", false);
  h.backend->clearCalls();
  using Kind = shell::TrayIconEvent::Kind;
  // The events of a real double click in their order: two releases, then the double click itself.
  for (Kind kind : {Kind::Click, Kind::Click, Kind::DoubleClick}) {
    h.backend->trayIconEvent("main-tray", {kind, shell::MouseButton::Left, true});
  }
  h.backend->pump();
  // Turning always-on-top on and off again lifts the window over the others without pinning it
  // there; the last value is false because the record's switch is off. The alpha of 255 is fully
  // opaque, which matches the stored opacity of 1.0.
  const Calls once{"unminimize main", "show main", "setAlwaysOnTop main true", "focus main",
                   "setAlwaysOnTop main false", "setWindowAlpha main 255"};
  Calls thrice;
  // The three events are not merged: each runs the full sequence of six calls, so 18 are expected.
  for (int i = 0; i < 3; ++i) thrice.insert(thrice.end(), once.begin(), once.end());
  EXPECT_EQ(h.calls(), thrice);
  EXPECT_TRUE(h.backend->view("main")->visible);
  EXPECT_TRUE(h.backend->view("main")->focused);
}

TEST(TrayMenuItems, EachIdsEffectAndEvent) {
  struct Row {
    std::string id;
    bool shownAfter;      // the window starts shown for "hide", hidden otherwise
    std::string event;    // the event emitted, if any
    std::string payload;  // as eventText gives it
  };
  // Ids are matched whole and with their case, so "Show" and "quit-now" do nothing. Just the first
  // "extra:" is taken off: "extra:extra:x" gives "extra:x", and "extra:" alone still emits an
  // event, with an empty id.
  const Row rows[] = {
      {"show", true, "", ""},
      {"hide", false, "", ""},
      {"check-updates", false, "tray:check-updates", "(check)"},
      {"extra:refresh", false, "tray:action", "refresh"},
      {"extra:sign-out", false, "tray:action", "sign-out"},
      {"extra:", false, "tray:action", ""},
      {"extra:extra:x", false, "tray:action", "extra:x"},
      {"version", false, "", ""},
      {"Show", false, "", ""},
      {"quit-now", false, "", ""},
      {"", false, "", ""},
  };
  for (const Row& row : rows) {
    TrayShellHarness h;
    ASSERT_TRUE(createTray(*h.app));
    // The window starts hidden, so "hide" would prove nothing unless it is shown first.
    if (row.id == "hide") showMainWindow(*h.app);
    EventLog<TrayAction> action;
    EventLog<CheckUpdates> check;
    EventLog<SettingsChanged> changed;
    action.listen(*h.app);
    check.listen(*h.app);
    changed.listen(*h.app);
    // Read before the choice, so that the comparison below catches a write by an item that has no
    // business with the settings.
    const std::string before = readFile(h.settingsPath()).value_or("");

    h.backend->chooseTrayItem("main-tray", row.id);
    h.backend->pump();

    EXPECT_EQ(h.backend->view("main")->visible, row.shownAfter) << row.id;
    // Gives one payload for the event that the row names and an empty list for the others, so each
    // row also checks that the other event stays silent and that none is emitted twice.
    const auto expect = [&](std::string_view event) {
      return row.event == event ? std::vector<std::string>{row.payload} : std::vector<std::string>{};
    };
    EXPECT_EQ(action.get(), expect(TrayAction::kName)) << row.id;
    EXPECT_EQ(check.get(), expect(CheckUpdates::kName)) << row.id;
    // None of these items is a switch, so no change of the settings may be announced.
    EXPECT_EQ(changed.get(), std::vector<std::string>{}) << row.id;
    EXPECT_EQ(readFile(h.settingsPath()).value_or(""), before) << row.id;
    EXPECT_FALSE(isQuitting(*h.app)) << row.id;
    EXPECT_FALSE(h.backend->ended()) << row.id;
  }
}

struct Toggles : ::testing::Test {
  TrayShellHarness::Options options() {
    TrayShellHarness::Options o;
    // The host's configuration leaves this entry out, and these tests need it in the menu.
    o.trayConfig->showAlwaysOnTopItem = true;
    // Start at login goes through this facility, which has to be added before the application is
    // built.
    o.prepare = [](shell::Builder& builder) { builder.facility(std::make_unique<shell::AutostartFacility>()); };
    return o;
  }
};

TEST_F(Toggles, AlwaysOnTopFlipsSavesAppliesEmitsAndRefreshesTheMenu) {
  TrayShellHarness h(options());
  ASSERT_TRUE(createTray(*h.app));
  EventLog<SettingsChanged> changed;
  changed.listen(*h.app);
  h.backend->clearCalls();

  // No pump follows: the record, file, window, event and menu are all checked as soon as the
  // choice returns.
  h.backend->chooseTrayItem("main-tray", "always-on-top");
  EXPECT_TRUE(h.record().alwaysOnTop);
  EXPECT_EQ(readFile(h.settingsPath()),
            "{\n  \"opacity\": 1.0,\n  \"alwaysOnTop\": true,\n  \"startMinimised\": false\n}");
  // The window gets the new value before the menu is replaced, and the list has no other backend
  // call.
  EXPECT_EQ(h.calls(), (Calls{"setAlwaysOnTop main true", "setTrayMenu"}));
  EXPECT_TRUE(h.backend->view("main")->alwaysOnTop);
  EXPECT_EQ(changed.get(),
            std::vector<std::string>{R"({"alwaysOnTop":true,"opacity":1.0,"startMinimised":false})"});
  // The entry sits at index 2, after "show" and the separator.
  EXPECT_EQ(describe(h.backend->tray("main-tray")->spec.menu).at(2), "[x] always-on-top|Always on Top");

  // The same item chosen again turns the switch back off, so the effect depends on the record's
  // current value.
  h.backend->chooseTrayItem("main-tray", "always-on-top");
  EXPECT_FALSE(h.record().alwaysOnTop);
  EXPECT_FALSE(h.backend->view("main")->alwaysOnTop);
  EXPECT_EQ(changed.get().back(), R"({"alwaysOnTop":false,"opacity":1.0,"startMinimised":false})");
  EXPECT_EQ(describe(h.backend->tray("main-tray")->spec.menu).at(2), "[ ] always-on-top|Always on Top");
  EXPECT_FALSE(h.backend->view("main")->visible) << "the toggle does not show the window";
}

TEST_F(Toggles, StartMinimisedRegistersStartAtLoginAndShowsTheWindowWhenTurnedOff) {
  TrayShellHarness h(options());
  ASSERT_TRUE(createTray(*h.app));
  EventLog<SettingsChanged> changed;
  changed.listen(*h.app);
  h.backend->clearCalls();

  // On: registered to start at login, with no arguments; the hidden window
  // stays hidden.
  h.backend->chooseTrayItem("main-tray", "start-minimised");
  h.backend->pump();
  EXPECT_TRUE(h.record().startMinimised);
  EXPECT_TRUE(h.backend->autostartEnabled());
  // No call shows or hides the window here, so turning the switch on leaves the window as it was.
  EXPECT_EQ(h.calls(), (Calls{"setAutostart true", "setTrayMenu"}));
  EXPECT_FALSE(h.backend->view("main")->visible);
  EXPECT_EQ(readFile(h.settingsPath()),
            "{\n  \"opacity\": 1.0,\n  \"alwaysOnTop\": false,\n  \"startMinimised\": true\n}");
  EXPECT_EQ(changed.get(),
            std::vector<std::string>{R"({"alwaysOnTop":false,"opacity":1.0,"startMinimised":true})"});
  // Index 3 and not 2, because the always-on-top entry stands before it in this configuration.
  EXPECT_EQ(describe(h.backend->tray("main-tray")->spec.menu).at(3), "[x] start-minimised|Start Minimised");

  // Off: the registration goes and the window is shown.
  h.backend->chooseTrayItem("main-tray", "start-minimised");
  // The pump carries out queued work, so the window's visibility is checked after it.
  h.backend->pump();
  EXPECT_FALSE(h.record().startMinimised);
  EXPECT_FALSE(h.backend->autostartEnabled());
  EXPECT_TRUE(h.backend->view("main")->visible);
  EXPECT_EQ(changed.get().back(), R"({"alwaysOnTop":false,"opacity":1.0,"startMinimised":false})");
  EXPECT_EQ(describe(h.backend->tray("main-tray")->spec.menu).at(3), "[ ] start-minimised|Start Minimised");
}

// Neither a settings file that cannot be written nor a start-at-login
// registration that fails keeps the switch from flipping in memory, in the
// menu and in the event.
TEST_F(Toggles, FailuresToSaveOrRegisterStillFlipTheSwitch) {
  TrayShellHarness h(options());
  ASSERT_TRUE(createTray(*h.app));
  EventLog<SettingsChanged> changed;
  changed.listen(*h.app);
  const auto before = readFile(h.settingsPath());
  // A folder where the temporary file would go makes every save fail.
  std::filesystem::create_directories(h.dataDir() / ("settings.tmp." + std::to_string(::getpid())) / "x");
  // Set up after createTray, so the tray and its first menu exist and just the later calls fail.
  h.backend->failOperation("setAutostart", "read-only autostart folder");
  h.backend->failOperation("setTrayMenu", "panel gone");

  // The switches are turned on one after the other in the same record, so the second event carries
  // both as true even though the first save failed.
  for (const char* id : {"start-minimised", "always-on-top"}) h.backend->chooseTrayItem("main-tray", id);
  h.backend->pump();
  EXPECT_TRUE(h.record().startMinimised);
  EXPECT_TRUE(h.record().alwaysOnTop);
  EXPECT_EQ(readFile(h.settingsPath()), before);
  // The window follows the switch although neither the file nor the menu could be updated.
  EXPECT_TRUE(h.backend->view("main")->alwaysOnTop);
  EXPECT_EQ(changed.get(), (std::vector<std::string>{
                               R"({"alwaysOnTop":false,"opacity":1.0,"startMinimised":true})",
                               R"({"alwaysOnTop":true,"opacity":1.0,"startMinimised":true})",
                           }));

  // The next save that works writes both.
  std::filesystem::remove_all(h.dataDir() / ("settings.tmp." + std::to_string(::getpid())));
  // Turns always-on-top off again. The save writes the whole record, so the startMinimised value
  // of true that failed to reach the file earlier gets there now.
  h.backend->chooseTrayItem("main-tray", "always-on-top");
  EXPECT_EQ(readFile(h.settingsPath()),
            "{\n  \"opacity\": 1.0,\n  \"alwaysOnTop\": false,\n  \"startMinimised\": true\n}");
}

// --- quitting -----------------------------------------------------------------

// Pumps the main thread until the application has ended.
void pumpUntilEnded(TrayShellHarness& h) { ASSERT_TRUE(h.backend->pumpUntil([&] { return h.backend->ended(); })); }

TEST(Quit, SavesThroughTheHookThenDestroysTheWindowHidesTheIconAndExitsWithZero) {
  TrayShellHarness::Options options;
  // Installs the tray shell's own window handler, so the destruction of the window passes through
  // it during the quit.
  options.prepare = [](shell::Builder& builder) { builder.onWindowEvent(onWindowEvent); };
  TrayShellHarness h(options);
  ASSERT_TRUE(createTray(*h.app));
  // The hook runs on another thread. It writes the two plain variables below before it raises this
  // atomic counter, and the test reads the counter first, so once it sees 1 it also sees both
  // values.
  std::atomic<int> runs{0};
  std::string hookThread;
  bool quittingInHook = false;
  setBeforeQuitHook(*h.app, [&](const shell::App& app) {
    hookThread = testing::threadName();
    quittingInHook = isQuitting(app);
    runs += 1;
  });
  h.backend->clearCalls();

  h.backend->chooseTrayItem("main-tray", "quit");
  // Checked before any pump: the flag is already set when the menu choice returns, and so the hook
  // finds it set too.
  EXPECT_TRUE(isQuitting(*h.app)) << "set before anything else";
  // A fatal assertion inside this helper leaves the helper alone, so the test goes on to its own
  // checks even if the application has not ended.
  pumpUntilEnded(h);

  EXPECT_EQ(runs, 1);
  // The hook gets a thread of its own with this name, so it does not hold up the main thread.
  EXPECT_EQ(hookThread, "before-quit");
  EXPECT_TRUE(quittingInHook);
  EXPECT_EQ(h.backend->exitStatus(), 0);
  // Destroying the last window already ends the application, and the tray
  // icon goes with it.
  const Calls calls = h.calls();
  ASSERT_FALSE(calls.empty());
  // Just the first and last calls are fixed: the window goes first and the exit comes last.
  EXPECT_EQ(calls.front(), "destroy main");
  EXPECT_EQ(calls.back(), "quit 0");
  auto tray = h.backend->tray("main-tray");
  // The icon may be gone altogether or still known but hidden; both are accepted.
  EXPECT_TRUE(!tray || !tray->visible);
}

TEST(Quit, WithoutAMainWindowStillHidesTheIconAndExitsWithZero) {
  TrayShellHarness::Options options;
  // No window at all, so nothing can end the application by being destroyed and the quit has to
  // reach the exit by itself.
  options.windows = {};
  TrayShellHarness h(options);
  ASSERT_TRUE(createTray(*h.app));
  h.backend->clearCalls();
  EXPECT_TRUE(quitApplication(*h.app));
  pumpUntilEnded(h);
  EXPECT_EQ(h.backend->exitStatus(), 0);
  // With no window to destroy, the sequence begins at the icon: it is hidden, then removed, and
  // then the exit follows.
  EXPECT_EQ(h.calls(), (Calls{"setTrayVisible false", "destroyTray", "quit 0"}));
}

// The quit thread waits for the hook on the application's clock for at most
// 5 seconds; a hook that blocks for 10 goes on by itself.
TEST(Quit, AHookThatBlocksTenSecondsDelaysTheExitByFive) {
  TrayShellHarness h;
  ASSERT_TRUE(createTray(*h.app));
  // Shared with the hook, which outlives the wait and may outlive the test.
  auto hookDone = std::make_shared<std::atomic<bool>>(false);
  // hookDone is captured as a shared pointer by value, so the flag lives as long as the hook needs
  // it. The clock is captured by reference and has to be there until the hook's sleep is over.
  setBeforeQuitHook(*h.app, [&clock = h.clock, hookDone](const shell::App&) {
    clock.sleepFor(std::chrono::seconds(10));
    *hookDone = true;
  });
  EXPECT_TRUE(quitApplication(*h.app));
  // Both threads have to be waiting before time moves. If the clock advanced earlier, a thread
  // that arrives late would count its time from a later moment and the limits below would not
  // hold.
  h.clock.waitForSleepers(2);  // the hook's sleep and the quit thread's wait

  // One millisecond short of the limit: nothing may be queued for the main thread yet.
  h.clock.advance(std::chrono::milliseconds(4999));
  EXPECT_EQ(h.backend->pump(), 0);
  EXPECT_FALSE(h.backend->ended());

  // 4999 + 1 = 5000 milliseconds, so the quit thread's wait ends. That thread still needs real
  // time to go on, hence the pumping until the end and not a single pump.
  h.clock.advance(std::chrono::milliseconds(1));
  pumpUntilEnded(h);
  EXPECT_EQ(h.backend->exitStatus(), 0);
  EXPECT_FALSE(*hookDone);
  // The sleeper that is left is the hook, with 5 of its 10 seconds to go.
  EXPECT_EQ(h.clock.sleepers(), 1u);
  // 5 + 5 = 10 seconds: this wakes the hook, which would otherwise stay blocked on the virtual
  // clock.
  h.clock.advance(std::chrono::seconds(5));
}

// A second Quit while the first still waits for the hook changes nothing:
// the program ends only after the hook's wait, once.
TEST(Quit, ASecondQuitDoesNotCutTheFirstOneShort) {
  TrayShellHarness h;
  ASSERT_TRUE(createTray(*h.app));
  std::atomic<int> runs{0};
  setBeforeQuitHook(*h.app, [&clock = h.clock, &runs](const shell::App&) {
    runs += 1;
    clock.sleepFor(std::chrono::seconds(2));
  });
  // The result says whether this call started the quit: true for the first, false for the one
  // below that finds it under way.
  EXPECT_TRUE(quitApplication(*h.app));
  h.clock.waitForSleepers(2);  // the hook's sleep and the quit thread's wait
  EXPECT_FALSE(quitApplication(*h.app));
  // The menu's own item goes the same way, and choosing it during the wait must not start a second
  // sequence either.
  h.backend->chooseTrayItem("main-tray", "quit");
  EXPECT_TRUE(isQuitting(*h.app));
  // Neither of the later requests has queued anything for the main thread.
  EXPECT_EQ(h.backend->pump(), 0);
  EXPECT_FALSE(h.backend->ended());

  // The hook ends after 2 seconds, below the limit of 5, so the quit goes on as soon as the hook
  // is done and does not use up the rest.
  h.clock.advance(std::chrono::seconds(2));
  pumpUntilEnded(h);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(h.backend->exitStatus(), 0);
}

TEST(BeforeQuitHook, RunsOnceWhenConsumedAndStaysOtherwise) {
  TrayShellHarness h;
  std::atomic<int> runs{0};
  setBeforeQuitHook(*h.app, [&](const shell::App&) { runs += 1; });
  // The second argument says whether the hook is used up. With false it stays in place, so two
  // calls run it twice.
  runBeforeQuitHook(*h.app, false);
  runBeforeQuitHook(*h.app, false);
  // The count can be read at once, since runBeforeQuitHook returns after the hook has finished.
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(beforeQuitHook(*h.state()));
  // Takes the hook out of the state and runs it a third time. The same call further down finds
  // none, and the count stays at 3.
  runBeforeQuitHook(*h.app, true);
  EXPECT_EQ(runs, 3);
  EXPECT_FALSE(beforeQuitHook(*h.state()));
  runBeforeQuitHook(*h.app, true);
  EXPECT_EQ(runs, 3);
}

TEST(BeforeQuitHook, AHookThatThrowsEndsTheWaitAtOnce) {
  TrayShellHarness h;
  // An exception that escaped the hook's thread would end the whole process, so it has to be
  // caught there and still count as the end of the hook.
  setBeforeQuitHook(*h.app, [](const shell::App&) { throw std::runtime_error("disk on fire"); });
  ::testing::internal::CaptureStderr();
  runBeforeQuitHook(*h.app, true);
  (void)::testing::internal::GetCapturedStderr();
  // The virtual clock still stands at its start, so the call came back because the hook ended and
  // not because the time limit passed.
  EXPECT_EQ(h.clock.now(), Clock::TimePoint{});
}

TEST(BeforeQuitHook, NothingWithoutTheTrayShell) {
  TrayShellHarness::Options options;
  options.trayConfig.reset();
  TrayShellHarness h(options);
  // No state means no hook to look up, so the call returns at once and leaves nobody waiting on
  // the clock.
  runBeforeQuitHook(*h.app, true);
  EXPECT_EQ(h.clock.sleepers(), 0u);
}

}  // namespace
}  // namespace tessaly::trayshell
