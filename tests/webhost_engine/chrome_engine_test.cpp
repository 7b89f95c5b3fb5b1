// The title bar's buttons pressed with the real pointer (xdotool) in real
// WebKitGTK: one press, one action; the 250 ms rule; only the primary
// button; and what each action does to the window. Also the new-window
// requests of a page: an outside link goes to the desktop's handler and no
// window opens.
#include <gtest/gtest.h>

#include <algorithm>

#include "buildsettings/build_settings.h"
#include "harness.h"
#include "webhost/offline.h"

namespace tessaly::webhost::enginetest {
namespace {

bool asked(const std::vector<std::string>& all, const std::string& url) {
  return std::find(all.begin(), all.end(), url) != all.end();
}

std::string button(const std::string& action) { return "#kumulo-win-chrome [data-action=\"" + action + "\"]"; }

int blankRequests() {
  const auto& all = harness().record.newWindows;
  return static_cast<int>(std::count_if(all.begin(), all.end(), [](const std::string& url) {
    return url.rfind("about:blank", 0) == 0;
  }));
}

// Every action navigation the page has started by now has reached the
// handler: the page asks for a blank window a moment later (a request the
// handler ignores), and requests reach the handler in order.
bool settle() {
  const int before = blankRequests();
  if (!evaluate("setTimeout(() => window.open('about:blank#settled'), 100); 'ok'")) return false;
  return waitFor([&] { return blankRequests() > before; });
}

// The 250 ms rule is reckoned from the page's last action.
void pause() { waitFor([] { return false; }, std::chrono::milliseconds(300)); }

std::string diagnose() {
  std::string text = "events " + evaluate("JSON.stringify(window.__events)").value_or("?") + "\nmessages:";
  for (const auto& message : harness().record.messages) text += " " + message;
  text += "\nnavigations:";
  for (const auto& url : harness().record.navigations) text += " " + url;
  text += "\nnow " + evaluate("String(Date.now())").value_or("?") + " href " + evaluate("location.href").value_or("?");
  return text;
}

bool serverSawAnActionPath() {
  for (const auto& line : lines(harness().requestLog)) {
    if (line.find("__kumulo_win_chrome__") != std::string::npos) return true;
  }
  return false;
}

class ChromeClicks : public ::testing::Test {
 protected:
  void SetUp() override {
    harness().record.countActionsOnly = true;
    ASSERT_TRUE(load("/page.html"));
  }
  void TearDown() override { harness().record.countActionsOnly = false; }
};

TEST_F(ChromeClicks, OnePressOnEachButtonIsOneAction) {
  for (const std::string action : {"refresh", "minimize", "maximize", "close"}) {
    SCOPED_TRACE(action);
    pause();
    const int before = harness().record.actions(action);
    ASSERT_TRUE(clickElement(button(action)));
    ASSERT_TRUE(settle());
    EXPECT_EQ(harness().record.actions(action), before + 1);
    EXPECT_EQ(harness().record.messages.back(), action);
  }
  EXPECT_FALSE(serverSawAnActionPath()) << "no action goes through the address";
}

TEST_F(ChromeClicks, TwoPressesCountAsTwoOnlyAQuarterSecondApart) {
  pause();
  int before = harness().record.actions("maximize");
  ASSERT_TRUE(clickElement(button("maximize"), 1, 2, 400));
  ASSERT_TRUE(settle());
  EXPECT_EQ(harness().record.actions("maximize"), before + 2);

  pause();
  before = harness().record.actions("maximize");
  ASSERT_TRUE(clickElement(button("maximize"), 1, 2, 100));
  ASSERT_TRUE(settle());
  EXPECT_EQ(harness().record.actions("maximize"), before + 1);
}

TEST_F(ChromeClicks, SecondaryAndMiddleButtonsDoNothing) {
  pause();
  const int before = harness().record.actions("close");
  ASSERT_TRUE(clickElement(button("close"), 3));
  ASSERT_TRUE(clickElement(button("close"), 2));
  ASSERT_TRUE(settle());
  EXPECT_EQ(harness().record.actions("close"), before);
}

// The title bar's clock is the program world's own: it is set by hand
// there, one event per evaluation, so that each accepted event's message
// is posted on its own.
Result<std::string> inTitleBarWorld(const std::string& script) { return evaluate(script, shell::ScriptWorld::Program); }

TEST_F(ChromeClicks, TheQuarterSecondRuleAtItsEdge) {
  ASSERT_TRUE(inTitleBarWorld("window.__realNow = Date.now; window.__t = Date.now() + 100000;"
                              "Date.now = () => window.__t; 'ok'"));
  struct Step {
    int advanceMs;
    std::string event;
    bool acts;
  };
  const Step steps[] = {
      {0, "new MouseEvent('click', {bubbles: true, cancelable: true, button: 0})", true},
      {249, "new MouseEvent('click', {bubbles: true, cancelable: true, button: 0})", false},
      {1, "new MouseEvent('click', {bubbles: true, cancelable: true, button: 0})", true},
      // A click without a button value is accepted.
      {250, "new Event('click', {bubbles: true, cancelable: true})", true},
      {1000, "new MouseEvent('click', {bubbles: true, cancelable: true, button: 1})", false},
      {1000, "new PointerEvent('pointerdown', {bubbles: true, cancelable: true, button: 2})", false},
      {1000, "new PointerEvent('pointerdown', {bubbles: true, cancelable: true, button: 0})", true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.event + " after " + std::to_string(step.advanceMs) + " ms");
    const int before = harness().record.actions("refresh");
    ASSERT_TRUE(inTitleBarWorld("window.__t += " + std::to_string(step.advanceMs) + ";"
                                "document.querySelector('" + button("refresh") + " svg').dispatchEvent(" +
                                step.event + "); 'ok'"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(harness().record.actions("refresh"), before + (step.acts ? 1 : 0));
  }
  ASSERT_TRUE(inTitleBarWorld("Date.now = window.__realNow; 'ok'"));
}

const std::string kFiller = "#kumulo-win-chrome .kumulo-win-chrome-drag";

TEST_F(ChromeClicks, APrimaryPressOnTheFillerAsksForAMove) {
  pause();
  const int before = harness().record.actions("drag");
  const auto messagesBefore = harness().record.messages.size();
  ASSERT_TRUE(clickElement(kFiller));
  ASSERT_TRUE(settle());
  EXPECT_EQ(harness().record.actions("drag"), before + 1) << diagnose();
  EXPECT_EQ(harness().record.messages.back(), "drag");
  // The press alone asks; its release and click ask for nothing more.
  EXPECT_EQ(harness().record.messages.size(), messagesBefore + 1) << diagnose();

  ASSERT_TRUE(clickElement(kFiller, 3));
  ASSERT_TRUE(clickElement(kFiller, 2));
  ASSERT_TRUE(settle());
  EXPECT_EQ(harness().record.actions("drag"), before + 1) << "only the primary button moves the window";
  EXPECT_FALSE(serverSawAnActionPath());
}

TEST_F(ChromeClicks, AMovePressKeepsOutOfTheButtonsQuarterSecondRule) {
  // The page's clock by hand, as above: a press on the filler is never
  // held back by a button's action, and does not restart its 250 ms.
  ASSERT_TRUE(inTitleBarWorld("window.__realNow = Date.now; window.__t = Date.now() + 100000;"
                              "Date.now = () => window.__t; 'ok'"));
  const std::string filler = "document.querySelector('" + kFiller + "')";
  const std::string refresh = "document.querySelector('" + button("refresh") + " svg')";
  struct Step {
    int advanceMs;
    std::string target;
    std::string event;
    int refreshes;
    int drags;
  };
  const std::string primaryDown = "new PointerEvent('pointerdown', {bubbles: true, cancelable: true, button: 0})";
  const Step steps[] = {
      {0, refresh, primaryDown, 1, 0},
      {10, filler, primaryDown, 0, 1},
      {10, filler, primaryDown, 0, 1},
      {220, refresh, primaryDown, 0, 0},  // 240 ms after the refresh
      {20, refresh, primaryDown, 1, 0},   // 260 ms after it, 240 ms after a move press
      {1000, filler, "new PointerEvent('pointerdown', {bubbles: true, cancelable: true, button: 2})", 0, 0},
      {1000, filler, "new PointerEvent('pointerdown', {bubbles: true, cancelable: true, button: 1})", 0, 0},
      {1000, filler, "new MouseEvent('click', {bubbles: true, cancelable: true, button: 0})", 0, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.target + " " + step.event + " after " + std::to_string(step.advanceMs) + " ms");
    const int refreshes = harness().record.actions("refresh");
    const int drags = harness().record.actions("drag");
    ASSERT_TRUE(inTitleBarWorld("window.__t += " + std::to_string(step.advanceMs) + ";" + step.target +
                                ".dispatchEvent(" + step.event + "); 'ok'"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(harness().record.actions("refresh"), refreshes + step.refreshes);
    EXPECT_EQ(harness().record.actions("drag"), drags + step.drags);
  }
  ASSERT_TRUE(inTitleBarWorld("Date.now = window.__realNow; 'ok'"));
}

// The actions carried out: the window as the window manager sees it.
class ChromeEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(load("/page.html"));
    // The window at its own size again, not on its way back from a
    // maximised or iconified state, before the pointer aims at a button.
    ASSERT_TRUE(maximized(false));
    ASSERT_TRUE(waitForPage("window.innerWidth === 1280 && window.innerHeight === 800"));
  }
  void TearDown() override {
    harness().record.countActionsOnly = false;
    const shell::Window window = harness().window();
    (void)window.unmaximize();
    (void)window.unminimize();
    (void)window.show();
  }
  bool maximized(bool expected) {
    return waitFor(
        [&] {
          auto now = harness().window().isMaximized();
          return now && *now == expected;
        },
        kLimit, true);
  }
};

TEST_F(ChromeEffects, MaximizeTogglesTheWindow) {
  ASSERT_TRUE(maximized(false));
  ASSERT_TRUE(clickElement(button("maximize")));
  EXPECT_TRUE(maximized(true));
  pause();
  ASSERT_TRUE(clickElement(button("maximize")));
  EXPECT_TRUE(maximized(false));
}

TEST_F(ChromeEffects, MinimizeIconifiesTheWindow) {
  const std::string window = std::to_string(harness().x11Window());
  const int before = harness().record.actions("minimize");
  ASSERT_TRUE(clickElement(button("minimize")));
  ASSERT_TRUE(waitFor([&] { return harness().record.actions("minimize") == before + 1; }, 5s)) << diagnose();
  EXPECT_TRUE(waitFor(
      [&] {
        return commandOutput("xprop -id " + window + " _NET_WM_STATE").find("_NET_WM_STATE_HIDDEN") !=
               std::string::npos;
      },
      kLimit, true))
      << commandOutput("xprop -id " + window + " _NET_WM_STATE WM_STATE; xprop -id " +
                       std::to_string(harness().x11Window()) + " _NET_WM_STATE WM_STATE");
}

// The program here has no tray icon, as on a desktop without a tray host:
// the page's Close minimises the window, since nothing would lead back to
// it hidden, and the program stays. (With a tray host it hides the window
// to the tray: tests/e2e/title_bar_test.sh.)
TEST_F(ChromeEffects, CloseWithoutATrayHostMinimisesTheWindowAndTheProgramStays) {
  const std::string window = std::to_string(harness().x11Window());
  ASSERT_TRUE(clickElement(button("close")));
  EXPECT_TRUE(waitFor(
      [&] {
        return commandOutput("xprop -id " + window + " _NET_WM_STATE").find("_NET_WM_STATE_HIDDEN") !=
               std::string::npos;
      },
      kLimit, true))
      << commandOutput("xprop -id " + window + " _NET_WM_STATE WM_STATE");
  EXPECT_EQ(harness().window().isVisible().value_or(false), true);
  // Still there, and it comes back on the page it was on.
  ASSERT_TRUE(harness().window().unminimize());
  ASSERT_TRUE(showWindow());
  EXPECT_EQ(evaluate("location.pathname"), "/page.html");
}

// Pressed on the filler, moved and released with the real pointer, the
// window goes where the pointer took it; its buttons answer afterwards.
TEST_F(ChromeEffects, DraggingTheFillerMovesTheWindow) {
  ASSERT_TRUE(windowAtRest());
  const auto start = windowPosition();
  ASSERT_TRUE(start);
  // Towards the middle of the 1920x1080 screen, clear of the edges where
  // the window manager holds a window back.
  const int kDx = start->first + 1280 / 2 < 1920 / 2 ? 140 : -140;
  const int kDy = start->second + 800 / 2 < 1080 / 2 ? 80 : -80;
  const int drags = harness().record.actions("drag");
  ASSERT_TRUE(pressOnElement(kFiller));
  ASSERT_TRUE(waitFor([&] { return harness().record.actions("drag") == drags + 1; }, 5s)) << diagnose();
  // The window manager takes the pointer once it has the request: move in
  // four steps (the distances divide by four) to the end point, then nudge
  // there until the window has followed.
  for (int step = 1; step <= 4; ++step) {
    ASSERT_TRUE(pointerCommand("mousemove_relative -- " + std::to_string(kDx / 4) + " " + std::to_string(kDy / 4)));
  }
  const bool followed = waitFor(
      [&] {
        (void)pointerCommand("mousemove_relative -- 1 0 mousemove_relative -- -1 0");
        const auto now = windowPosition();
        return now && *now == std::pair{start->first + kDx, start->second + kDy};
      },
      10s, true);
  ASSERT_TRUE(pointerCommand("mouseup 1"));
  EXPECT_TRUE(followed) << "window at " << commandOutput("xdotool getwindowgeometry " +
                                                         std::to_string(harness().x11Window()));
  // Released, the window stays where it was taken.
  ASSERT_TRUE(pointerCommand("mousemove_relative -- 60 40"));
  ASSERT_TRUE(windowAtRest());
  const auto end = windowPosition();
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, (std::pair{start->first + kDx, start->second + kDy}));

  pause();
  ASSERT_TRUE(clickElement(button("maximize")));
  EXPECT_TRUE(maximized(true));
}

TEST_F(ChromeEffects, NoMoveBeginsOnceThePressIsOver) {
  // A press whose release has already come: asked afterwards, the window
  // refuses to follow the pointer, and it stays where it is.
  harness().record.countActionsOnly = true;
  const int drags = harness().record.actions("drag");
  ASSERT_TRUE(clickElement(kFiller));
  ASSERT_TRUE(waitFor([&] { return harness().record.actions("drag") == drags + 1; }, 5s)) << diagnose();
  const auto before = windowPosition();
  auto moved = harness().window().beginMoveDrag();
  ASSERT_FALSE(moved);
  EXPECT_NE(moved.error().find("not held"), std::string::npos) << moved.error();
  ASSERT_TRUE(pointerCommand("mousemove_relative -- 80 60"));
  ASSERT_TRUE(windowAtRest());
  EXPECT_EQ(windowPosition(), before);
}

TEST_F(ChromeEffects, NoMoveBeginsWhenTheReleaseIsStillOnItsWay) {
  // The release has reached the display server but not yet the program
  // (the loop does not run while xdotool releases the button): the window
  // still refuses to follow the pointer.
  harness().record.countActionsOnly = true;
  const int drags = harness().record.actions("drag");
  ASSERT_TRUE(pressOnElement(kFiller));
  ASSERT_TRUE(waitFor([&] { return harness().record.actions("drag") == drags + 1; }, 5s)) << diagnose();
  (void)commandOutput("xdotool mouseup 1");
  const auto before = windowPosition();
  auto moved = harness().window().beginMoveDrag();
  ASSERT_FALSE(moved);
  EXPECT_NE(moved.error().find("released"), std::string::npos) << moved.error();
  ASSERT_TRUE(pointerCommand("mousemove_relative -- 80 60"));
  ASSERT_TRUE(windowAtRest());
  EXPECT_EQ(windowPosition(), before);
}

TEST_F(ChromeEffects, RefreshLoadsTheHomePageNotTheCurrentOne) {
  ASSERT_TRUE(load("/other.html"));
  harness().record.loads.clear();
  ASSERT_TRUE(clickElement(button("refresh")));
  EXPECT_TRUE(waitFor([] { return harness().record.finished(harness().url("/home.html")); }, 5s)) << diagnose();
  EXPECT_FALSE(harness().record.finished(harness().url("/other.html")));
  EXPECT_FALSE(serverSawAnActionPath());
}

// A frame of another site inside the page tries what only the page's own
// title bar and the top frame's loads may do: it navigates to the
// chrome-action path and asks for it in a new window, calls the program's
// message channel, and goes to the root of the other region's application
// host. None of it reaches the window or the region; the title bar still
// works, and the top frame's own load does move the region.
class Frames : public ChromeEffects {};

bool xHidden() {
  return commandOutput("xprop -id " + std::to_string(harness().x11Window()) + " _NET_WM_STATE")
             .find("_NET_WM_STATE_HIDDEN") != std::string::npos;
}

TEST_F(Frames, AFrameOfAnotherSiteActsNeitherOnTheWindowNorOnTheRegion) {
  Harness& h = harness();
  const std::string home = h.home->get().href();
  const std::string china(buildsettings::provider::kChinaAppHost);
  const std::string chinaRoot = "http://" + china + ":" + std::to_string(h.port) + "/";
  const auto messagesBefore = h.record.messages.size();
  ASSERT_TRUE(load("/framed.html?" + china));
  ASSERT_TRUE(waitFor([&] { return asked(h.record.navigations, chinaRoot); })) << diagnose();
  ASSERT_TRUE(settle());
  const std::string actionPath = "http://localhost:" + std::to_string(h.port) + "/__kumulo_win_chrome__/";
  EXPECT_TRUE(asked(h.record.navigations, actionPath + "close"));
  EXPECT_TRUE(asked(h.record.newWindows, actionPath + "maximize"));
  // Neither the page nor its frame has the program's channel.
  EXPECT_EQ(evaluate("window.__pageSees"), "undefined,undefined");
  EXPECT_EQ(evaluate("window.__frameSays.join(' ')"), "post:ReferenceError handler:TypeError open:went done");

  EXPECT_EQ(h.record.messages.size(), messagesBefore);
  EXPECT_EQ(h.home->get().href(), home) << "the region stays";
  EXPECT_FALSE(serverSawAnActionPath());
  const shell::Window window = h.window();
  EXPECT_EQ(window.isVisible().value_or(false), true);
  EXPECT_EQ(window.isMaximized().value_or(true), false);
  EXPECT_FALSE(xHidden());
  EXPECT_EQ(evaluate("location.pathname"), "/framed.html");

  // The page's own title bar still acts.
  ASSERT_TRUE(clickElement(button("maximize")));
  EXPECT_TRUE(maximized(true));
  EXPECT_EQ(h.record.messages.size(), messagesBefore + 1);
}

TEST_F(Frames, TheTopFramesOwnLoadMovesTheRegion) {
  Harness& h = harness();
  const Url before = h.home->get();
  const std::string china(buildsettings::provider::kChinaAppHost);
  // The host does not resolve here: the load starts and fails, and its
  // start is what counts.
  const std::string target = "http://" + china + ":" + std::to_string(h.port) + "/app";
  h.record.loads.clear();
  ASSERT_TRUE(h.window().navigate(target));
  EXPECT_TRUE(waitFor([&] { return h.home->get().host() == std::optional<std::string_view>(china); }))
      << h.home->get().href();
  // The engine's error page for the failed load ends it; a load the next
  // test starts before that would be replaced by the error page.
  EXPECT_TRUE(waitFor([&] { return h.record.finished(target); }));
  ASSERT_TRUE(h.home->moveToHost(*before.host()));
  EXPECT_EQ(h.home->get().href(), before.href());
}

// The offline page's Retry asks for the title bar's refresh from the
// program's world, where the page's own script could not.
TEST_F(Frames, TheOfflinePagesRetryLoadsTheHomePage) {
  Harness& h = harness();
  const std::string offline = shell::assetUrl(kOfflinePage);
  h.record.loads.clear();
  ASSERT_TRUE(h.window().navigate(offline));
  ASSERT_TRUE(waitFor([&] { return h.record.finished(offline); }));
  ASSERT_TRUE(waitForPage("document.getElementById('kumulo-win-chrome') && document.getElementById('retry')"));
  h.record.loads.clear();
  ASSERT_TRUE(clickElement("#retry"));
  EXPECT_TRUE(waitFor([&] { return h.record.finished(h.home->get().href()); })) << diagnose();
  EXPECT_EQ(h.record.messages.back(), "refresh");
}

TEST(NewWindows, AnOutsideLinkGoesToTheDesktopsHandlerAndNoWindowOpens) {
  ASSERT_TRUE(load("/page.html"));
  const auto windowsBefore = harness().probe->toplevelWindowCount();
  ASSERT_TRUE(clickElement("#outside"));
  const std::string expected = "http://localhost:" + std::to_string(harness().port) + "/outside.html";
  EXPECT_TRUE(waitFor(
      [&] {
        const auto opened = lines(harness().openedLog);
        return std::find(opened.begin(), opened.end(), expected) != opened.end();
      },
      kLimit, true));
  EXPECT_EQ(harness().record.newWindows.back(), expected);
  EXPECT_EQ(harness().probe->toplevelWindowCount(), windowsBefore);
  EXPECT_EQ(evaluate("location.pathname"), "/page.html");
}

TEST(NewWindows, AFileAddressOnAProviderHostIsRefusedFromThePageAndFromItsFrames) {
  ASSERT_TRUE(load("/page.html"));
  const std::string file = "file://www.veltracloud.test/etc/passwd";
  const std::string fromFrame = "file://signin.veltra.test/etc/passwd";
  ASSERT_TRUE(evaluate("window.open('" + file + "');"
                       "const f = document.createElement('iframe');"
                       "f.srcdoc = \"<script>window.open('" + fromFrame + "')</scr\" + \"ipt>\";"
                       "document.body.appendChild(f); 'ok'"));
  ASSERT_TRUE(waitFor([&] { return asked(harness().record.newWindows, fromFrame); }));
  EXPECT_TRUE(asked(harness().record.newWindows, file));
  // A load that finishes after both requests: the main window was never
  // sent to either address, and nothing went to the desktop.
  ASSERT_TRUE(load("/other.html"));
  for (const auto& url : harness().record.navigations) EXPECT_NE(url.rfind("file:", 0), 0u) << url;
  for (const auto& url : lines(harness().openedLog)) EXPECT_NE(url.rfind("file:", 0), 0u) << url;
  EXPECT_EQ(evaluate("location.pathname"), "/other.html");
}

TEST(NewWindows, WithoutAClickOneAddressReachesTheDesktopAndAMailAddressKeepsOnlyItsMessage) {
  ASSERT_TRUE(load("/page.html"));
  const auto openedBefore = lines(harness().openedLog).size();
  // The page asks for a mail address and ten pages as it loads: no user
  // has clicked anything.
  ASSERT_TRUE(load("/unasked.html"));
  const std::string lastUnasked = "http://localhost:" + std::to_string(harness().port) + "/outside.html?unasked=9";
  ASSERT_TRUE(waitFor([&] { return asked(harness().record.newWindows, lastUnasked); }));
  // A click of the user's still opens its page.
  ASSERT_TRUE(load("/page.html"));
  ASSERT_TRUE(clickElement("#outside"));
  const std::string clicked = "http://localhost:" + std::to_string(harness().port) + "/outside.html";
  std::vector<std::string> opened;
  ASSERT_TRUE(waitFor(
      [&] {
        const auto all = lines(harness().openedLog);
        opened.assign(all.begin() + static_cast<std::ptrdiff_t>(openedBefore), all.end());
        return asked(opened, clicked);
      },
      kLimit, true));
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{clicked, "mailto:someone@elsewhere.test?subject=Hello"}));
}

TEST(NewWindows, AProviderPageOpensInTheMainWindowItself) {
  ASSERT_TRUE(load("/page.html"));
  const auto windowsBefore = harness().probe->toplevelWindowCount();
  // The host does not resolve here: what counts is where it is asked for.
  const std::string provider = "https://www.veltracloud.test/docs/shared";
  ASSERT_TRUE(evaluate("window.open('" + provider + "'); 'ok'"));
  EXPECT_TRUE(waitFor([&] {
    const auto& asked = harness().record.navigations;
    return std::find(asked.begin(), asked.end(), provider) != asked.end();
  }));
  EXPECT_EQ(harness().record.newWindows.back(), provider);
  EXPECT_EQ(harness().probe->toplevelWindowCount(), windowsBefore);
  const auto opened = lines(harness().openedLog);
  EXPECT_EQ(std::find(opened.begin(), opened.end(), provider), opened.end()) << "not the desktop's handler";
}

}  // namespace
}  // namespace tessaly::webhost::enginetest
