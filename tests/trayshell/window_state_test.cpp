// The main window's state on the in-memory backend: finding it, showing and
// hiding it, its opacity, the start-up state with its watchdog on a virtual
// clock, the page-load rule and the window-event handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "base/stderr_capture.h"
#include "harness.h"
#include "trayshell/window_state.h"

namespace tessaly::trayshell {
namespace {

using std::chrono::milliseconds;
using testing::TrayShellHarness;
using Calls = std::vector<std::string>;

TEST(FindMainWindow, PrefersTheLabelThenTakesTheFirstWindow) {
  // An empty `label` leaves the tray shell out altogether, while an empty `found` stands for a
  // lookup that yields no window.
  struct Row {
    const char* name;
    std::vector<std::string> windows;
    std::optional<std::string> label;  // the configured label; none: no tray shell
    std::optional<std::string> found;
  };
  const Row rows[] = {
      {"no window", {}, "main", std::nullopt},
      {"the main window", {"main"}, "main", "main"},
      {"the main window after another", {"other", "main"}, "main", "main"},
      {"no main window: the first", {"other", "second"}, "main", "other"},
      {"another configured label", {"main", "primary"}, "primary", "primary"},
      {"no tray shell: main", {"other", "main"}, std::nullopt, "main"},
  };
  for (const Row& row : rows) {
    TrayShellHarness::Options options;
    options.windows = row.windows;
    if (row.label) {
      options.trayConfig->mainWindowLabel = *row.label;
    } else {
      // With no tray configuration there is no label to look for, so the lookup falls back to
      // "main": the last row finds it even though "other" comes first in the list.
      options.trayConfig.reset();
    }
    TrayShellHarness h(options);
    auto found = findMainWindow(*h.app);
    // The label is wrapped in an optional so that a failed lookup compares with the row directly
    // and `found` is not read when it is empty.
    EXPECT_EQ(found ? std::optional(found->label()) : std::nullopt, row.found) << row.name;
  }
}

TEST(ShowMainWindow, RestoresShowsAndBringsTheWindowToTheFront) {
  struct Row {
    bool alwaysOnTop;
    Calls calls;
  };
  const Row rows[] = {
      // Raised above everything for a moment, then let down again.
      {false,
       {"unminimize main", "show main", "setAlwaysOnTop main true", "focus main", "setAlwaysOnTop main false",
        "setWindowAlpha main 255"}},
      {true, {"unminimize main", "show main", "focus main", "setWindowAlpha main 255"}},
  };
  for (const Row& row : rows) {
    TrayShellHarness h;
    h.state()->settings.with([&](PersistedSettings& live) { live.alwaysOnTop = row.alwaysOnTop; });
    // Changing the setting alone does not reach the window. With the setting on, the show sends no
    // always-on-top request of its own, so the final `alwaysOnTop` check of that row rests on this
    // call.
    applyAlwaysOnTop(*h.app, row.alwaysOnTop);
    (void)h.app->window("main")->minimize();
    // The preparation is recorded too, so it is dropped here; otherwise its calls would stand in
    // front of the expected ones.
    h.backend->clearCalls();
    showMainWindow(*h.app);

    // The stored opacity is asked for last, as the window's own.
    EXPECT_EQ(h.calls(), row.calls) << row.alwaysOnTop;
    auto view = h.backend->view("main");
    EXPECT_TRUE(view->visible);
    EXPECT_FALSE(view->minimized);
    EXPECT_TRUE(view->focused);
    EXPECT_EQ(view->alwaysOnTop, row.alwaysOnTop);
    // Both flags are set by a show, but they live differently: hiding clears `mainWindowActive`
    // and leaves `mainWindowShownOnce` set, which is what keeps later automatic shows away.
    auto flags = windowFlags(*h.app);
    EXPECT_TRUE(flags->mainWindowActive);
    EXPECT_TRUE(flags->mainWindowShownOnce);
  }
}

TEST(ShowMainWindow, FailedWindowRequestsAreIgnored) {
  TrayShellHarness h;
  // A refused request is still recorded, so the list below is the same as for a show that
  // succeeds. It proves that no step is skipped because an earlier one failed.
  for (const char* op : {"unminimize", "show", "setAlwaysOnTop", "focus"}) h.backend->failOperation(op, "refused");
  showMainWindow(*h.app);
  EXPECT_EQ(h.calls(), (Calls{"unminimize main", "show main", "setAlwaysOnTop main true", "focus main",
                              "setAlwaysOnTop main false", "setWindowAlpha main 255"}));
  // The flag says that a show was carried out, not that the desktop obeyed: it is set although
  // "show" itself was refused.
  EXPECT_TRUE(windowFlags(*h.app)->mainWindowShownOnce);
}

// With no main window the show looks six times, 10 ms apart, and then gives
// up without touching a flag, so that later shows still try.
TEST(ShowMainWindow, LooksSixTimesForAWindowThenGivesUp) {
  TrayShellHarness::Options options;
  options.windows = {};
  TrayShellHarness h(options);
  // The show sleeps on the virtual clock in the test's own thread, so a second thread has to move
  // the time. It waits for the sleeper before each step, because time advanced before the show has
  // gone to sleep would not wake it.
  std::thread clockDriver([&] {
    for (int sleep = 0; sleep < 5; ++sleep) {
      h.clock.waitForSleepers(1);
      h.clock.advance(milliseconds(10));
    }
  });
  showMainWindow(*h.app);
  clockDriver.join();
  // Six looks have five pauses between them, 5 x 10 ms = 50 ms. There is no pause after the last
  // look, which the sleeper count of zero confirms.
  EXPECT_EQ(h.clock.now() - Clock::TimePoint{}, milliseconds(50));
  EXPECT_EQ(h.clock.sleepers(), 0u);
  EXPECT_EQ(h.calls(), Calls{});
  EXPECT_FALSE(windowFlags(*h.app)->mainWindowActive);
  EXPECT_FALSE(windowFlags(*h.app)->mainWindowShownOnce);
}

TEST(HideMainWindow, HidesAndClearsOnlyTheActiveFlag) {
  TrayShellHarness::Options options;
  // With a tray icon the window is really hidden; without one the same call would minimise it to
  // the task bar.
  options.trayIcon = true;
  TrayShellHarness h(options);
  showMainWindow(*h.app);
  h.backend->clearCalls();
  hideMainWindow(*h.app);
  EXPECT_EQ(h.calls(), Calls{"hide main"});
  EXPECT_FALSE(h.backend->view("main")->visible);
  EXPECT_FALSE(h.backend->view("main")->minimized);
  EXPECT_FALSE(windowFlags(*h.app)->mainWindowActive);
  // This flag has to outlive the hide, or the watchdog and page loads would take the window for
  // one never shown and bring it back up.
  EXPECT_TRUE(windowFlags(*h.app)->mainWindowShownOnce);
  EXPECT_FALSE(h.backend->ended());
}

TEST(QueuedWindowOperations, RunOnTheMainThreadOrAtOnceWhenTheyCannotBeQueued) {
  TrayShellHarness::Options options;
  options.trayIcon = true;
  TrayShellHarness h(options);
  // Asked for from another thread, the show must not touch the window there: no call is recorded
  // until the main thread's queue is pumped.
  std::thread worker([&] { queueShowMainWindow(*h.app); });
  worker.join();
  EXPECT_EQ(h.calls(), Calls{});
  h.backend->pump();
  EXPECT_TRUE(h.backend->view("main")->visible);

  // The hide is queued even when the main thread itself asks for it, so the window is still
  // visible until the next pump.
  queueHideMainWindow(*h.app);
  EXPECT_TRUE(h.backend->view("main")->visible);
  h.backend->pump();
  EXPECT_FALSE(h.backend->view("main")->visible);

  // When the backend takes no more posts, the operation runs in the caller before the function
  // returns. That is why no pump stands between the two requests and their checks.
  h.backend->setPostRefused(true);
  queueShowMainWindow(*h.app);
  EXPECT_TRUE(h.backend->view("main")->visible);
  queueHideMainWindow(*h.app);
  EXPECT_FALSE(h.backend->view("main")->visible);
  h.backend->setPostRefused(false);
}

TEST(HideAndAlwaysOnTop, DoNothingWithoutAWindow) {
  // An empty list gives an application with no window at all, so each of the three calls has to
  // cope with a lookup that finds nothing. For the opacity that means neither a native request nor
  // a page script.
  TrayShellHarness::Options options;
  options.windows = {};
  TrayShellHarness h(options);
  hideMainWindow(*h.app);
  applyAlwaysOnTop(*h.app, true);
  applyOpacity(*h.app, 0.5);
  EXPECT_EQ(h.calls(), Calls{});
}

TEST(ApplyAlwaysOnTop, SetsTheMainWindowsState) {
  TrayShellHarness h;
  applyAlwaysOnTop(*h.app, true);
  EXPECT_TRUE(h.backend->view("main")->alwaysOnTop);
  applyAlwaysOnTop(*h.app, false);
  EXPECT_EQ(h.calls(), (Calls{"setAlwaysOnTop main true", "setAlwaysOnTop main false"}));
}

TEST(Opacity, AlphaIsTheValueTimes255RoundedHalfAwayFromZeroAndClamped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // For example 0.5 x 255 = 127.5 goes up to 128, 0.998 x 255 = 254.49 goes down to 254, and
  // 0.0019 x 255 = 0.4845 goes to 0. Values outside 0..1 end at the nearer limit, and NaN counts
  // as fully opaque, so a broken value cannot make the window invisible.
  const std::pair<double, int> rows[] = {
      {1.0, 255}, {0.5, 128}, {0.0, 0},   {0.35, 89},  {0.998, 254}, {0.999, 255}, {1.5, 255},
      {-0.2, 0},  {inf, 255}, {-inf, 0},  {nan, 255},  {0.002, 1},   {0.0019, 0},
  };
  for (auto [value, alpha] : rows) EXPECT_EQ(opacityAlpha(value), alpha) << value;
}

TEST(Opacity, PageScriptWritesTheShortestDecimalForm) {
  // The number is the shortest text that reads back as the same double: 1.0 loses its fraction,
  // while 0.1 + 0.2 needs all 17 digits because it is not the double nearest to 0.3.
  const std::pair<double, const char*> rows[] = {
      {1.0, "document.documentElement.style.opacity = '1';"},
      {0.5, "document.documentElement.style.opacity = '0.5';"},
      {0.0, "document.documentElement.style.opacity = '0';"},
      {0.35, "document.documentElement.style.opacity = '0.35';"},
      {0.1 + 0.2, "document.documentElement.style.opacity = '0.30000000000000004';"},
  };
  for (auto [value, script] : rows) EXPECT_EQ(pageOpacityScript(value), script) << value;
}

// The window's own opacity when the desktop can show it, with a fade the
// page was given before cleared; otherwise the page is faded, clamped to
// 0..1. A page that was never faded gets no script for full opacity.
TEST(Opacity, NativeWhenTheDesktopCanElseThePageIsFaded) {
  struct Row {
    double value;
    bool nativeFails;
    bool fadedBefore;  // an earlier call faded the page
    std::vector<std::string> scripts;
    bool fadedAfter;
  };
  const std::string cleared(kClearPageOpacityScript);
  // The rows with 1.7 show that clamping comes before the choice of script: 1.7 becomes 1, which
  // needs no script on an untouched page, but does need one, and clears the flag, on a page faded
  // before.
  const Row rows[] = {
      {1.0, false, false, {}, false},
      {0.5, false, false, {}, false},
      {0.0, false, false, {}, false},
      {1.0, false, true, {cleared}, false},
      {0.5, false, true, {cleared}, false},
      {0.5, true, false, {"document.documentElement.style.opacity = '0.5';"}, true},
      {-3.0, true, false, {"document.documentElement.style.opacity = '0';"}, true},
      {0.5, true, true, {"document.documentElement.style.opacity = '0.5';"}, true},
      {1.7, true, false, {}, false},
      {1.0, true, false, {}, false},
      {1.7, true, true, {"document.documentElement.style.opacity = '1';"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.value << (row.nativeFails ? ", no native opacity" : "")
                                      << (row.fadedBefore ? ", faded before" : ""));
    TrayShellHarness h;
    if (row.nativeFails) h.backend->failOperation("setWindowAlpha", "opacity: the screen has no compositing manager");
    // The flag is set by hand instead of through an earlier call, so the page's list of evaluated
    // scripts holds only what this one call sends.
    windowFlags(*h.app)->pageFaded = row.fadedBefore;
    h.backend->clearCalls();
    applyOpacity(*h.app, row.value);
    // The native request is made first in every row, even where it fails, since its failure is
    // what leads to the page being faded instead.
    Calls calls{"setWindowAlpha main " + std::to_string(opacityAlpha(row.value))};
    if (!row.scripts.empty()) calls.push_back("evaluateScript main");
    EXPECT_EQ(h.calls(), calls);
    EXPECT_EQ(h.backend->view("main")->evaluated, row.scripts);
    EXPECT_EQ(windowFlags(*h.app)->pageFaded, row.fadedAfter);
    // The result says whether the window took the opacity itself. The call comes after the checks
    // above because it is a further request to the backend.
    EXPECT_EQ(applyNativeOpacity(*h.app->window("main"), row.value), !row.nativeFails);
  }
}

// The start-up's two calls where the window has no opacity of its own: the
// stored fade, then full opacity once, and no script after that.
TEST(Opacity, AFadedPageIsMadeOpaqueOnce) {
  TrayShellHarness h;
  h.backend->failOperation("setWindowAlpha", "opacity: the screen has no compositing manager");
  applyOpacity(*h.app, 0.5);
  applyOpacity(*h.app, 1.0);
  // The second call cleared `pageFaded` along with the fade, so this one finds nothing left to
  // undo and sends no script.
  applyOpacity(*h.app, 1.0);
  EXPECT_EQ(h.backend->view("main")->evaluated,
            (std::vector<std::string>{"document.documentElement.style.opacity = '0.5';",
                                      "document.documentElement.style.opacity = '1';"}));
}

// --- start-up -----------------------------------------------------------------

// Lets the start-up watchdog, asleep until its first look, find the window
// shown and end.
void endWatchdog(TrayShellHarness& h) {
  // The watchdog must be asleep before the time moves, or the step would pass it by and it would
  // sleep on. Two seconds go past its last retry at 1750 ms, so one step is enough.
  h.clock.waitForSleepers(1);
  h.clock.advance(std::chrono::seconds(2));
}

// A desktop that keeps no window above the others (Wayland): the user who
// asks for it is told once per request; the show's brief raise, which the
// user never asked for, and turning it off say nothing.
TEST(ApplyAlwaysOnTop, ADesktopWithoutItSaysSoInOneLineAndGoesOn) {
  const std::string refusal = "always on top: the Wayland compositor lets no program keep its window above the others";
  TrayShellHarness::Options options;
  options.settingsFile = R"({"alwaysOnTop":true})";
  TrayShellHarness h(options);
  h.backend->failOperation("setAlwaysOnTop", refusal);
  // The capture has to begin before the start-up state is applied, because the stored setting
  // counts as a request and is reported from there.
  test_support::StderrCapture captured;
  applyStartupWindowState(*h.app);
  h.backend->pump();
  EXPECT_TRUE(h.backend->view("main")->visible) << "the show goes on";
  EXPECT_EQ(captured.text(), "[tray] " + refusal + "\n");
  applyAlwaysOnTop(*h.app, false);
  showMainWindow(*h.app);
  // The captured text accumulates, so an unchanged text means that neither of the last two calls
  // wrote a line. The request that follows then adds a second copy of it.
  EXPECT_EQ(captured.text(), "[tray] " + refusal + "\n");
  applyAlwaysOnTop(*h.app, true);
  EXPECT_EQ(captured.text(), "[tray] " + refusal + "\n[tray] " + refusal + "\n");
  endWatchdog(h);
}

TEST(StartupWindowState, ShowsUnlessTheWindowIsToStayHidden) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string settings;
    bool autoShow;
    bool shown;
  };
  // The switch is compared as a whole and with its case, at any position among the arguments:
  // "--start-minimised=1" and "--Start-Minimised" both leave the window to be shown.
  const Row rows[] = {
      {"normal start", {"tessaly"}, "{}", true, true},
      {"--start-minimised", {"tessaly", "--start-minimised"}, "{}", true, false},
      {"--start-minimised anywhere", {"tessaly", "x", "--start-minimised", "y"}, "{}", true, false},
      {"only the exact switch counts", {"tessaly", "--start-minimised=1", "--Start-Minimised"}, "{}", true, true},
      {"startMinimised stored", {"tessaly"}, R"({"startMinimised":true})", true, false},
      {"automatic showing off", {"tessaly"}, "{}", false, false},
  };
  for (const Row& row : rows) {
    TrayShellHarness::Options options;
    options.args = row.args;
    options.settingsFile = row.settings;
    options.trayConfig->autoShowMainWindow = row.autoShow;
    // The tray icon matters for the rows that stay hidden: without it, they would start minimised
    // in the task bar and count as visible.
    options.trayIcon = true;
    TrayShellHarness h(options);
    // The show is only queued here. The calls are therefore compared before the pump, when just
    // the two stored settings have reached the window.
    applyStartupWindowState(*h.app);
    // The stored state is applied before anything is shown.
    EXPECT_EQ(h.calls(), (Calls{"setAlwaysOnTop main false", "setWindowAlpha main 255"})) << row.name;
    h.backend->pump();
    EXPECT_EQ(h.backend->view("main")->visible, row.shown) << row.name;

    // Page loads keep a window that stays hidden hidden too.
    h.backend->startLoad("main", "https://example.test/");
    h.backend->finishLoad("main", "https://example.test/");
    h.backend->pump();
    EXPECT_EQ(h.backend->view("main")->visible, row.shown) << row.name;
    // Only a start that shows the window leaves a watchdog asleep; in the other rows there is no
    // sleeper to wait for.
    if (row.shown) endWatchdog(h);
  }
}

TEST(StartupWindowState, AppliesTheStoredAlwaysOnTopAndOpacity) {
  TrayShellHarness::Options options;
  options.settingsFile = R"({"alwaysOnTop":true,"opacity":0.5})";
  TrayShellHarness h(options);
  applyStartupWindowState(*h.app);
  // The view is taken before the pump, so these values come from the stored state being applied
  // and not from the queued show. The stored 0.5 gives alpha 128, as 127.5 is rounded up.
  auto view = h.backend->view("main");
  EXPECT_TRUE(view->alwaysOnTop);
  EXPECT_EQ(view->alpha, 128);
  EXPECT_TRUE(view->evaluated.empty()) << "a page never faded is sent no script";
  h.backend->pump();
  // A show normally raises the window for a moment and lets it down again. With the setting on it
  // leaves that pair out, since letting it down would undo what the user stored.
  EXPECT_TRUE(h.backend->view("main")->alwaysOnTop) << "showing keeps it on top";
  endWatchdog(h);
}

TEST(StartupWindowState, RunsItsShowOnlyOnce) {
  TrayShellHarness::Options options;
  options.trayIcon = true;
  TrayShellHarness h(options);
  applyStartupWindowState(*h.app);
  h.backend->pump();
  hideMainWindow(*h.app);
  h.backend->clearCalls();
  // The stored state is applied again, but no second show is queued: even after the pump there is
  // no "show main", and the window hidden above stays hidden.
  applyStartupWindowState(*h.app);
  h.backend->pump();
  EXPECT_EQ(h.calls(), (Calls{"setAlwaysOnTop main false", "setWindowAlpha main 255"}));
  EXPECT_FALSE(h.backend->view("main")->visible);
  // The watchdog of the first start is still asleep. It ends on waking although the window is
  // hidden now, because hiding left `mainWindowShownOnce` set.
  endWatchdog(h);
}

TEST(StartupWindowState, WithoutTheTrayShellDoesNothing) {
  TrayShellHarness::Options options;
  options.trayConfig.reset();
  TrayShellHarness h(options);
  applyStartupWindowState(*h.app);
  h.backend->pump();
  EXPECT_EQ(h.calls(), Calls{});
  // No sleeper means that no watchdog was started either.
  EXPECT_EQ(h.clock.sleepers(), 0u);
}

// The first show is queued at once; when the window has still been neither
// active nor shown, the watchdog queues more about 150 ms, 550 ms and 1.75 s
// after it.
TEST(StartupWatchdog, TriesAgainAt150And550And1750MillisecondsWhileNeverShown) {
  // Nothing is pumped until the end, so the queued shows never run and the watchdog keeps finding
  // a window that was neither shown nor active.
  TrayShellHarness h;
  applyStartupWindowState(*h.app);
  // Each step is added to the time before it: 149 + 1 = 150, then 399 + 1 = 550, then 1199 + 1 =
  // 1750. The millisecond before each retry is checked as well, so one that came early would be
  // noticed.
  const std::pair<milliseconds, std::size_t> steps[] = {
      {milliseconds(149), 1}, {milliseconds(1), 2},    {milliseconds(399), 2},
      {milliseconds(1), 3},   {milliseconds(1199), 3}, {milliseconds(1), 4},
  };
  h.clock.waitForSleepers(1);
  for (auto [step, posts] : steps) {
    h.clock.advance(step);
    h.backend->waitForPosts(posts);
    // The watchdog runs in its own thread, so the test waits for it to be asleep again before
    // moving the clock. After the fourth post it is finished and sleeps no more, and waiting for
    // it then would be in vain.
    if (posts < 4) h.clock.waitForSleepers(1);
    EXPECT_EQ(h.backend->postTimes().size(), posts);
  }
  // Ten more seconds show that no fifth attempt follows.
  h.clock.advance(std::chrono::seconds(10));
  EXPECT_EQ(h.backend->postTimes(),
            (std::vector<milliseconds>{milliseconds(0), milliseconds(150), milliseconds(550), milliseconds(1750)}));
  EXPECT_FALSE(h.backend->view("main")->visible);
  h.backend->pump();
  EXPECT_TRUE(h.backend->view("main")->visible);
}

TEST(StartupWatchdog, StopsOnceTheWindowWasShownOrActiveOrIsToStayHidden) {
  enum class Then { Shown, Focused, StartMinimisedStored };
  struct Row {
    const char* name;
    Then what;
    milliseconds at;  // when it happens
    std::vector<milliseconds> posts;
  };
  const Row rows[] = {
      {"shown at once", Then::Shown, milliseconds(0), {milliseconds(0)}},
      {"shown after the first retry", Then::Shown, milliseconds(150), {milliseconds(0), milliseconds(150)}},
      {"focused after the second retry", Then::Focused, milliseconds(550),
       {milliseconds(0), milliseconds(150), milliseconds(550)}},
      {"switched to start minimised", Then::StartMinimisedStored, milliseconds(150),
       {milliseconds(0), milliseconds(150)}},
  };
  for (const Row& row : rows) {
    TrayShellHarness::Options options;
    // The focus row needs this handler: it is what turns the backend's focus event into
    // `mainWindowActive`, the flag the watchdog looks at.
    options.prepare = [](shell::Builder& builder) { builder.onWindowEvent(onWindowEvent); };
    TrayShellHarness h(options);
    applyStartupWindowState(*h.app);
    h.clock.waitForSleepers(1);
    milliseconds now{0};
    for (milliseconds next : {milliseconds(150), milliseconds(550), milliseconds(1750)}) {
      // The event takes place after the post made at this time and before the clock moves on, so
      // the next look is the first that can see it. "Shown after the first retry" thus still has
      // its post at 150 ms but none at 550 ms.
      if (now == row.at) {
        switch (row.what) {
          case Then::Shown:
            h.backend->pump();
            break;
          case Then::Focused:
            h.backend->setFocus("main", true);
            break;
          case Then::StartMinimisedStored:
            // The live record is changed after the start-up has already decided to show the
            // window, so the watchdog has to read the setting anew at each look.
            h.state()->settings.with([](PersistedSettings& live) { live.startMinimised = true; });
            break;
        }
      }
      h.clock.advance(next - now);
      now = next;
      // A watchdog that goes on posts now and, before its last post, sleeps
      // again; one that stops does neither.
      const auto postsSoFar = static_cast<std::size_t>(std::ranges::count_if(row.posts, [&](milliseconds at) { return at <= now; }));
      // Goes on to the next time when no post is due now. In the focus row at 1750 ms three posts
      // are counted and the last is at 550 ms, so there is nothing to wait for.
      if (postsSoFar == 0 || row.posts[postsSoFar - 1] != now) continue;
      h.backend->waitForPosts(postsSoFar);
      if (now < milliseconds(1750)) h.clock.waitForSleepers(1);
    }
    // Gives a watchdog that should have stopped time for a late post, which would then show up in
    // the list compared below.
    h.clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(h.backend->postTimes(), row.posts) << row.name;
  }
}

TEST(AutoShowOnPageLoad, ShowsAWindowNeverShownOnceAPageHasLoadedInIt) {
  struct Row {
    const char* name;
    shell::PageLoadEvent event;
    std::string window;
    std::vector<std::string> args;
    bool startMinimised;
    bool autoShow;
    bool shownBefore;
    bool tray;  // the tray shell is initialised
    bool queued;
  };
  const auto finished = shell::PageLoadEvent::Finished;
  // Without a tray shell nothing is configured or stored that could forbid the show, so the last
  // row expects the window to appear.
  const Row rows[] = {
      {"finished load in the main window", finished, "main", {"tessaly"}, false, true, false, true, true},
      {"a started load", shell::PageLoadEvent::Started, "main", {"tessaly"}, false, true, false, true, false},
      {"another window", finished, "other", {"tessaly"}, false, true, false, true, false},
      {"--start-minimised", finished, "main", {"tessaly", "--start-minimised"}, false, true, false, true, false},
      {"startMinimised stored", finished, "main", {"tessaly"}, true, true, false, true, false},
      {"automatic showing off", finished, "main", {"tessaly"}, false, false, false, true, false},
      {"shown before", finished, "main", {"tessaly"}, false, true, true, true, false},
      {"no tray shell", finished, "main", {"tessaly"}, false, true, false, false, true},
  };
  for (const Row& row : rows) {
    TrayShellHarness::Options options;
    options.args = row.args;
    options.windows = {"main", "other"};
    options.trayConfig->autoShowMainWindow = row.autoShow;
    // The reset has to follow the line above, which writes through the optional and needs it to
    // hold a value.
    if (!row.tray) options.trayConfig.reset();
    TrayShellHarness h(options);
    // The settings record belongs to the tray shell, so it can be reached only in rows that have
    // one.
    if (row.tray) h.state()->settings.with([&](PersistedSettings& live) { live.startMinimised = row.startMinimised; });
    // Only the flag is set and no show is made, so the window is still hidden and its visibility
    // at the end tells whether this page load queued a show.
    windowFlags(*h.app)->mainWindowShownOnce.store(row.shownBefore);
    onPageLoadShow(*h.app->window(row.window), row.event);
    h.backend->pump();
    // The main window is looked at in every row, also when the load was in "other": a load there
    // must not bring up the main window.
    EXPECT_EQ(h.backend->view("main")->visible, row.queued) << row.name;
  }
}

TEST(WindowEvents, CloseRequestOfTheMainWindowHidesItUnlessQuitting) {
  TrayShellHarness::Options options;
  options.trayIcon = true;
  options.windows = {"main", "other"};
  options.prepare = [](shell::Builder& builder) { builder.onWindowEvent(onWindowEvent); };
  TrayShellHarness h(options);
  showMainWindow(*h.app);

  h.backend->requestClose("main");
  h.backend->pump();
  // The close request was turned down: the window is hidden but still in the backend's list, so a
  // later show can bring the same window back.
  EXPECT_EQ(h.backend->labels(), (std::vector<std::string>{"main", "other"}));
  EXPECT_FALSE(h.backend->view("main")->visible);
  EXPECT_FALSE(windowFlags(*h.app)->mainWindowActive);
  EXPECT_FALSE(h.backend->ended());

  // Any other window closes as usual.
  h.backend->requestClose("other");
  EXPECT_EQ(h.backend->labels(), std::vector<std::string>{"main"});

  // While quitting, the handler lets the close request through. Otherwise the main window would
  // only be hidden and would never go away.
  setQuitting(*h.app, true);
  h.backend->requestClose("main");
  EXPECT_EQ(h.backend->labels(), std::vector<std::string>{});
}

TEST(WindowEvents, FocusOfTheMainWindowIsTracked) {
  TrayShellHarness::Options options;
  options.windows = {"main", "other"};
  options.prepare = [](shell::Builder& builder) { builder.onWindowEvent(onWindowEvent); };
  TrayShellHarness h(options);
  auto flags = windowFlags(*h.app);
  h.backend->setFocus("main", true);
  EXPECT_TRUE(flags->mainWindowActive);
  // Another window losing the focus must leave the flag alone, as it speaks for the main window
  // only.
  h.backend->setFocus("other", false);
  EXPECT_TRUE(flags->mainWindowActive);
  h.backend->setFocus("main", false);
  EXPECT_FALSE(flags->mainWindowActive);
  // Gaining the focus marks the window active but not shown. The two flags are separate, which is
  // why the watchdog's rule names both.
  EXPECT_FALSE(flags->mainWindowShownOnce);
}

// Without a tray host nothing on the screen leads back to a hidden window,
// so every way of hiding it (a close request, the page's close button, the
// tray's Hide) minimises it to the task bar instead.
TEST(WithoutATrayHost, HidingMinimisesTheWindowInstead) {
  struct Row {
    const char* name;
    bool trayIcon;
    bool host;
    bool hidden;
  };
  const Row rows[] = {
      {"a tray host shows the icon", true, true, true},
      {"a tray icon that no host shows", true, false, false},
      {"no tray icon", false, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TrayShellHarness::Options options;
    options.trayIcon = row.trayIcon;
    options.prepare = [](shell::Builder& builder) { builder.onWindowEvent(onWindowEvent); };
    TrayShellHarness h(options);
    h.backend->setTrayHost(row.host);
    // It takes both an icon and a host that shows it; a host is of no use to a program without an
    // icon.
    EXPECT_EQ(trayHostAvailable(*h.app), row.trayIcon && row.host);

    showMainWindow(*h.app);
    h.backend->requestClose("main");
    h.backend->pump();
    EXPECT_EQ(h.backend->labels(), std::vector<std::string>{"main"});
    // A minimised window still counts as visible for the backend, so both values are the opposite
    // of `hidden`.
    EXPECT_EQ(h.backend->view("main")->visible, !row.hidden);
    EXPECT_EQ(h.backend->view("main")->minimized, !row.hidden);
    EXPECT_FALSE(windowFlags(*h.app)->mainWindowActive);

    showMainWindow(*h.app);
    EXPECT_TRUE(h.backend->view("main")->visible);
    EXPECT_FALSE(h.backend->view("main")->minimized);
    // The same rule by the second way in, without a close request: the choice between hiding and
    // minimising has to be the same for both.
    queueHideMainWindow(*h.app);
    h.backend->pump();
    EXPECT_EQ(h.backend->view("main")->visible, !row.hidden);
    EXPECT_EQ(h.backend->view("main")->minimized, !row.hidden);
  }
}

TEST(WithoutATrayHost, AHostThatComesLaterTakesTheWindowToTheTrayFromThenOn) {
  TrayShellHarness::Options options;
  options.trayIcon = true;
  options.prepare = [](shell::Builder& builder) { builder.onWindowEvent(onWindowEvent); };
  TrayShellHarness h(options);
  h.backend->setTrayHost(false);
  showMainWindow(*h.app);
  h.backend->requestClose("main");
  h.backend->pump();
  EXPECT_TRUE(h.backend->view("main")->minimized);

  h.backend->setTrayHost(true);
  h.backend->pump();
  // The host's coming changes nothing on the screen by itself.
  EXPECT_TRUE(h.backend->view("main")->visible);
  EXPECT_TRUE(h.backend->view("main")->minimized);
  // The window left in the task bar is not moved to the tray when the host comes. Only the next
  // hide, after this show, finds the host and really hides the window.
  showMainWindow(*h.app);
  h.backend->requestClose("main");
  h.backend->pump();
  EXPECT_FALSE(h.backend->view("main")->visible);
  EXPECT_FALSE(h.backend->view("main")->minimized);
}

// A host that goes while the window is in the tray would strand it there:
// the window comes back, minimised, to the task bar. A shown window, or a
// program that is quitting, is left alone.
TEST(WithoutATrayHost, AHostThatGoesBringsAHiddenWindowBackMinimised) {
  struct Row {
    const char* name;
    bool shown;
    bool quitting;
    bool visibleAfter;
    bool minimizedAfter;
  };
  const Row rows[] = {
      {"hidden in the tray", false, false, true, true},
      {"shown", true, false, true, false},
      {"hidden while quitting", false, true, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TrayShellHarness::Options options;
    options.trayIcon = true;
    TrayShellHarness h(options);
    // The harness starts with the window hidden, so the rows that are not shown need no hide
    // first.
    if (row.shown) showMainWindow(*h.app);
    // Set before the host goes, since that is when the window would be brought back.
    if (row.quitting) setQuitting(*h.app, true);
    h.backend->setTrayHost(false);
    h.backend->pump();
    EXPECT_EQ(h.backend->view("main")->visible, row.visibleAfter);
    EXPECT_EQ(h.backend->view("main")->minimized, row.minimizedAfter);
  }
}

// Started minimised with no tray host, the window starts minimised in the
// task bar rather than hidden; a second launch (the show operation) brings
// it forward as from the tray.
TEST(WithoutATrayHost, StartingMinimisedStartsInTheTaskBar) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string settings;
    bool host;
    bool visible;
  };
  const Row rows[] = {
      {"--start-minimised, no host", {"tessaly", "--start-minimised"}, "{}", false, true},
      {"startMinimised stored, no host", {"tessaly"}, R"({"startMinimised":true})", false, true},
      {"--start-minimised, a host", {"tessaly", "--start-minimised"}, "{}", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TrayShellHarness::Options options;
    options.args = row.args;
    options.settingsFile = row.settings;
    options.trayIcon = true;
    TrayShellHarness h(options);
    // The host is settled before the start-up state is applied, because that step chooses between
    // staying hidden and starting minimised.
    h.backend->setTrayHost(row.host);
    h.backend->clearCalls();
    applyStartupWindowState(*h.app);
    h.backend->pump();
    EXPECT_EQ(h.backend->view("main")->visible, row.visible);
    EXPECT_EQ(h.backend->view("main")->minimized, row.visible);
    if (row.visible) {
      // Minimised first, so that it is mapped minimised and never flashes up.
      const Calls calls = h.calls();
      auto minimize = std::ranges::find(calls, "minimize main");
      auto show = std::ranges::find(calls, "show main");
      // A call that is missing is found at the end of the list. The two conditions together
      // therefore demand that both calls were made, and in this order: a missing "minimize main"
      // could not come before anything.
      EXPECT_TRUE(minimize < show && show != calls.end()) << ::testing::PrintToString(calls);
    }
    // Page loads do not bring it up.
    h.backend->startLoad("main", "https://example.test/");
    h.backend->finishLoad("main", "https://example.test/");
    h.backend->pump();
    EXPECT_EQ(h.backend->view("main")->minimized, row.visible);
    // Starting minimised does not count as having been shown; the flag waits for a real show such
    // as the one below.
    EXPECT_FALSE(windowFlags(*h.app)->mainWindowShownOnce);

    showMainWindow(*h.app);
    EXPECT_TRUE(h.backend->view("main")->visible);
    EXPECT_FALSE(h.backend->view("main")->minimized);
  }
}

}  // namespace
}  // namespace tessaly::trayshell
