// Web-view windows in real WebKitGTK: pages from the asset scheme, window
// frames as the X server and the window manager see them, page scripts per
// frame, navigation and new-window decisions, close requests.
#include <algorithm>
#include <cstdio>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine.h"

namespace tessaly::shell::enginetest {
namespace {

using ::testing::HasSubstr;

// Folds both outcomes into one string, so that a failed evaluation turns up in the EXPECT_EQ
// message with its reason, where dereferencing the result would lose it.
std::string text(const Result<std::string>& result) { return result ? *result : "error: " + result.error(); }

// Success gives the empty string, so comparing with an expected message also fails when a call
// that should have been refused went through.
template <class T>
std::string errorOf(const Result<T>& result) {
  return result ? std::string() : result.error();
}

// A failed lookup is recorded but does not end the test: the caller gets a default-constructed
// state, and its own checks go on from there.
GtkWindowState stateOf(WebViewId id) {
  auto state = engine().probe.windowState(id);
  EXPECT_TRUE(state) << state.error();
  return state.value_or(GtkWindowState{});
}

// Error output is merged into the answer, so that what xprop complains about appears in the text
// the matchers print. A property that is not set comes back as a message without a value, not as
// an empty string.
std::string xprop(std::uint64_t window, const std::string& property) {
  return commandOutput("xprop -id " + std::to_string(window) + " " + property + " 2>&1");
}

// Callers search this text for the map state, the size and the position.
std::string xwininfo(std::uint64_t window) {
  return commandOutput("xwininfo -id " + std::to_string(window) + " 2>&1");
}

TEST(WebView, LoadsAnAssetPageIntoAHiddenRealizedWindow) {
  TestView view(pageSpec("/index.html"));
  std::string url = assetUrl("/index.html");

  EXPECT_EQ(text(view.evaluate("document.body.innerText")), "Loading Tessaly\xE2\x80\xA6");
  EXPECT_EQ(text(view.evaluate("innerWidth + 'x' + innerHeight")), "640x480");
  // front() and back() below need a non-empty list, and a start and a finish are two separate
  // entries, hence at least two.
  ASSERT_GE(view.record().loads.size(), 2u);
  EXPECT_EQ(view.record().loads.front(), std::make_pair(PageLoadEvent::Started, url));
  EXPECT_EQ(view.record().loads.back(), std::make_pair(PageLoadEvent::Finished, url));

  GtkWindowState state = stateOf(view.id());
  EXPECT_EQ(state.title, "Engine test");
  EXPECT_EQ(state.width, 640);
  EXPECT_EQ(state.height, 480);
  EXPECT_FALSE(state.visible);
  // Fatal, because the queries below need a real window id and zero stands for none.
  ASSERT_NE(state.x11Window, 0u);
  // The X server already has the window, unmapped, with its title and size.
  std::string info = xwininfo(state.x11Window);
  EXPECT_THAT(info, HasSubstr("Width: 640"));
  EXPECT_THAT(info, HasSubstr("Height: 480"));
  EXPECT_THAT(info, HasSubstr("Map State: IsUnMapped"));
  EXPECT_THAT(xprop(state.x11Window, "_NET_WM_NAME"), HasSubstr("\"Engine test\""));
}

// The first two flags are what a test asks for and the last two what it then expects. The
// creation, change and shown-window tests all walk the same table, so a new row has to hold for
// each of them.
struct FrameCase {
  const char* name;
  bool decorations;
  bool shadow;
  bool windowManagerFrame;  // the window manager draws a title bar and borders
  bool clientSide;          // GTK draws the frame (and its shadow)
};

// All four combinations of the two flags. The expected columns follow the decorations flag alone:
// the shadow flag changes nothing in these rows.
const FrameCase kFrameCases[] = {
    {"system frame", true, true, true, false},
    {"system frame without shadow", true, false, true, false},
    {"bare", false, false, false, false},
    // No compositor runs here, so there is no shadow to draw and GTK does
    // not draw the frame (the Opacity suite has the compositor's side).
    {"borderless with shadow", false, true, false, false},
};

// The Motif hint that tells the window manager to leave a window
// undecorated: flags say "decorations", the decorations are none.
bool asksForNoDecorations(const std::string& hints) {
  // Only the first three fields are compared (flags, functions, decorations) and whatever follows
  // them is ignored. A window without the property gives false, which the callers count as a
  // window that the window manager may decorate.
  return hints.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0") != std::string::npos;
}

TEST(WebView, FrameModesAtCreation) {
  for (const FrameCase& row : kFrameCases) {
    SCOPED_TRACE(row.name);
    WebViewSpec spec = pageSpec("/plain.html");
    spec.decorations = row.decorations;
    spec.shadow = row.shadow;
    TestView view(spec);
    GtkWindowState state = stateOf(view.id());
    EXPECT_EQ(state.decorated, row.windowManagerFrame);
    EXPECT_EQ(state.clientDecorated, row.clientSide);
    // An equality, so it tests both directions: an undecorated window must carry the hint and a
    // decorated one must not.
    EXPECT_EQ(asksForNoDecorations(xprop(state.x11Window, "_MOTIF_WM_HINTS")), !row.windowManagerFrame);
    // The frame never takes room from the page.
    EXPECT_EQ(text(view.evaluate("innerWidth + 'x' + innerHeight")), "640x480");
  }
}

TEST(WebView, FrameModesChangedAfterCreation) {
  // The main window's path: created with the system frame, then made
  // borderless with a shadow, then asked the same again.
  for (const FrameCase& row : kFrameCases) {
    SCOPED_TRACE(row.name);
    TestView view(pageSpec("/plain.html"));
    auto& backend = *engine().backend;
    // The checks come only after the second round, so they see the result of repeating settings
    // that are already in force.
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(backend.setDecorations(view.id(), row.decorations));
      ASSERT_TRUE(backend.setShadow(view.id(), row.shadow));
    }
    // Read after the changes and not before the loop: re-creating the window can give it another X
    // id, and the xprop and xwininfo queries below must ask about the current one.
    GtkWindowState state = stateOf(view.id());
    EXPECT_EQ(state.decorated, row.windowManagerFrame);
    EXPECT_EQ(state.clientDecorated, row.clientSide);
    EXPECT_FALSE(state.visible);
    EXPECT_EQ(state.title, "Engine test");
    ASSERT_NE(state.x11Window, 0u);
    EXPECT_EQ(asksForNoDecorations(xprop(state.x11Window, "_MOTIF_WM_HINTS")), !row.windowManagerFrame);
    EXPECT_THAT(xwininfo(state.x11Window), HasSubstr("Map State: IsUnMapped"));
    // The page survived the window's re-creation.
    EXPECT_EQ(text(view.evaluate("document.body.innerText")), "plain");
  }
}

// Left, right, top, bottom of the frame the window manager put around a
// shown window; empty until it has.
std::vector<long> frameExtents(std::uint64_t window) {
  // An answer such as "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 20, 1" becomes {1, 1, 20, 1}.
  std::string line = xprop(window, "_NET_FRAME_EXTENTS");
  auto equals = line.find(" = ");
  // The type tag tells a real value from the message xprop prints while the property is missing,
  // and the empty result lets the caller poll again.
  if (line.find("_NET_FRAME_EXTENTS(CARDINAL)") == std::string::npos || equals == std::string::npos) return {};
  std::vector<long> values;
  std::string rest = line.substr(equals + 3);
  for (char& c : rest) {
    if (c == ',') c = ' ';
  }
  // stol skips leading blanks and counts them in used, so each step lands just behind a number.
  // With "1  1  20  1" and a line end, at goes 0, 1, 4, 8, 11.
  size_t at = 0;
  while (at < rest.size()) {
    size_t used = 0;
    try {
      values.push_back(std::stol(rest.substr(at), &used));
    } catch (...) {
      // The normal way out when only the line end is left, since stol throws if it finds no
      // digits. The numbers read so far are kept, and the caller checks that there are four.
      break;
    }
    at += used;
  }
  return values;
}

TEST(WebView, ShownWindowIsFramedByTheWindowManagerOnlyWhenDecorated) {
  for (const FrameCase& row : kFrameCases) {
    SCOPED_TRACE(row.name);
    WebViewSpec spec = pageSpec("/plain.html");
    spec.decorations = row.decorations;
    spec.shadow = row.shadow;
    spec.visible = true;
    TestView view(spec);
    std::uint64_t window = stateOf(view.id()).x11Window;
    std::vector<long> extents;
    // The lambda assigns extents on every try, so after the wait it holds the four values that
    // ended it. An undecorated window has to get the property as well, with zeros; without it the
    // wait would fail.
    ASSERT_TRUE(pollFor([&] { return (extents = frameExtents(window)).size() == 4; }))
        << xprop(window, "_NET_FRAME_EXTENTS");
    // Only the top is checked, and only for being there: how thick the frame is depends on the
    // window manager.
    if (row.windowManagerFrame) {
      EXPECT_GT(extents[2], 0) << "a title bar on top";
    } else {
      EXPECT_EQ(extents, (std::vector<long>{0, 0, 0, 0}));
    }
  }
}

// A window starts at the zoom it is given, within the zoom range; that is
// no change of the user's, and is not reported as one.
TEST(WebView, StartsAtTheZoomItIsGivenWithinTheZoomRange) {
  struct Case {
    double given;
    double shown;
  };
  // A value outside the range is not moved to the nearest limit but replaced by 1.0: 9.0 and 0.0
  // both end there, while 0.5 and 1.5 are kept.
  for (const Case& c : {Case{1.5, 1.5}, Case{0.5, 0.5}, Case{1.0, 1.0}, Case{9.0, 1.0}, Case{0.0, 1.0}}) {
    SCOPED_TRACE(c.given);
    WebViewSpec spec = pageSpec("/plain.html");
    spec.zoom = c.given;
    TestView view(spec);
    // An error becomes -1, which matches no case. The exact comparison of doubles works because
    // 0.5, 1.0 and 1.5 have exact binary forms.
    EXPECT_EQ(engine().probe.zoomLevel(view.id()).value_or(-1), c.shown);
    // The page is laid out at that zoom: 640 window pixels across, to a
    // CSS pixel.
    const std::string zoomed = "innerWidth * " + std::to_string(c.shown);
    // innerWidth is a whole number, so the product can miss 640 by up to one CSS pixel's worth of
    // window pixels. At 1.5 the exact width would be 426.67: 426 gives 639 and 427 gives 640.5,
    // both within 1.5.
    EXPECT_EQ(text(view.evaluate("Math.abs(" + zoomed + " - 640) <= " + std::to_string(c.shown))), "true")
        << text(view.evaluate("innerWidth"));
    EXPECT_TRUE(view.record().zoomChanges.empty());
  }
}

TEST(WebView, ScriptsRunAtDocumentStartInTheirFramesInOrder) {
  WebViewSpec spec = pageSpec("/frames.html");
  // Both scripts append to the same array and either can create it, so the joined text shows the
  // order they ran in and not merely that they ran.
  spec.scripts = {
      {"(window.seen = window.seen || []).push('first'); window.inAll = document.readyState;",
       FrameScope::AllFrames},
      {"(window.seen = window.seen || []).push('second'); window.inTop = true;", FrameScope::MainFrameOnly},
  };
  TestView view(spec);
  // Document start: the scripts ran before any of the document was parsed.
  EXPECT_EQ(text(view.evaluate("[seen.join(','), inAll, String(inTop)].join('|')")), "first,second|loading|true");
  // The inner frame must have had the first script and not the second. String() is needed because
  // join would turn an undefined inTop into an empty string instead of the word.
  EXPECT_EQ(text(view.evaluate(
                "const f = document.getElementById('inner').contentWindow;"
                "[String(f.seen), f.inAll, String(f.inTop), f.document.body.innerText].join('|')")),
            "first|loading|undefined|inner");
}

TEST(WebView, NavigationCallbackDecidesWhetherTheTopFrameMoves) {
  const std::string links = assetUrl("/links.html");
  const std::string target = assetUrl("/target.html");
  for (bool allow : {true, false}) {
    SCOPED_TRACE(allow ? "allowed" : "refused");
    WebViewSpec spec = pageSpec("/links.html");
    TestView view(spec);
    // The first page was asked about too.
    ASSERT_FALSE(view.record().navigations.empty());
    EXPECT_EQ(view.record().navigations.front(), links);
    // Set only once the first page has loaded, so that it decides about the click alone. It
    // refuses the target address and nothing else.
    view.record().allowNavigation = [allow, target](const std::string& url) { return allow || url != target; };

    ASSERT_TRUE(view.evaluate("document.getElementById('same').click()"));
    // A reference, not a copy: the wait below has to see the entries that arrive after the click.
    // Counting to exactly one also fails a navigation that is asked about twice.
    auto& asked = view.record().navigations;
    ASSERT_TRUE(waitFor([&] { return std::count(asked.begin(), asked.end(), target) == 1; }));
    if (allow) {
      ASSERT_TRUE(waitFor([&] { return view.record().finished(target); }));
      EXPECT_EQ(text(view.evaluate("location.href")), target);
    } else {
      // The refusal was given before anything was loaded.
      EXPECT_EQ(text(view.evaluate("location.href")), links);
      EXPECT_FALSE(view.record().finished(target));
    }
  }
}

struct NewWindowCase {
  const char* name;
  const char* script;
  std::string expected;
};

// Each script must lead to one report with the resolved address, while the page stays where it is
// and no toplevel window is added.
TEST(WebView, NewWindowRequestsAreReportedOnceAndOpenNothing) {
  const NewWindowCase cases[] = {
      {"link with target _blank", "document.getElementById('blank').click()", assetUrl("/target.html")},
      {"window.open with an address", "window.open('/target.html')", assetUrl("/target.html")},
      {"window.open without an address", "window.open()", "about:blank"},
      {"window.open without a click", "setTimeout(() => window.open('/target.html'), 0)",
       assetUrl("/target.html")},
  };
  for (const NewWindowCase& row : cases) {
    SCOPED_TRACE(row.name);
    TestView view(pageSpec("/links.html"));
    // Both counts are taken after the view has loaded, so its own window and first navigation are
    // already in them and any increase comes from the script.
    std::size_t windowsBefore = engine().probe.toplevelWindowCount();
    std::size_t navigationsBefore = view.record().navigations.size();

    ASSERT_TRUE(view.evaluate(row.script));
    ASSERT_TRUE(waitFor([&] { return !view.record().newWindows.empty(); }));
    // A round trip to the page: whatever it sent before has been handled.
    EXPECT_EQ(text(view.evaluate("location.href")), assetUrl("/links.html"));

    // Compares the whole list, so a second report of the same request fails here too.
    EXPECT_EQ(view.record().newWindows, std::vector<std::string>{row.expected});
    EXPECT_EQ(engine().probe.toplevelWindowCount(), windowsBefore);
    EXPECT_EQ(view.record().navigations.size(), navigationsBefore) << "nothing loaded in this window";
  }
}

// The X server's position of a window's top-left corner.
std::pair<int, int> screenOrigin(std::uint64_t window) {
  std::string info = xwininfo(window);
  // stoi skips the blanks between the label and the number. A missing label gives -1.
  auto number = [&](const std::string& label) {
    auto at = info.find(label);
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + label.size()));
  };
  return {number("Absolute upper-left X:"), number("Absolute upper-left Y:")};
}

TEST(WebView, LinksClickedWithAModifierAskForANewWindow) {
  struct Row {
    const char* name;
    const char* clicks;  // xdotool commands at the link
    bool newWindow;
  };
  const Row rows[] = {
      {"plain click", "click 1", false},
      {"Ctrl held", "keydown ctrl click 1 keyup ctrl", true},
      {"Shift held", "keydown shift click 1 keyup shift", true},
      {"middle button", "click 2", true},
  };
  const std::string target = assetUrl("/target.html");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Shown, because real pointer input needs a mapped window, and without a frame, so that the
    // page starts at the window's top-left corner.
    WebViewSpec spec = pageSpec("/links.html");
    spec.visible = true;
    spec.decorations = false;
    spec.shadow = false;
    TestView view(spec);
    std::uint64_t window = stateOf(view.id()).x11Window;
    // The position is read and the pointer sent only once the X server has the window mapped;
    // before that the clicks could not reach it.
    ASSERT_TRUE(pollFor([&] { return xwininfo(window).find("IsViewable") != std::string::npos; }));
    // The braces keep r out of the page's globals, and the value of the last expression is the
    // result, the link's centre as "x y" in whole pixels.
    std::string link = text(view.evaluate(
        "{ const r = document.getElementById('same').getBoundingClientRect();"
        "  Math.round(r.left + r.width / 2) + ' ' + Math.round(r.top + r.height / 2) }"));
    auto [left, top] = screenOrigin(window);
    int x = 0;
    int y = 0;
    // An evaluation error would arrive here as text starting with "error: ", which yields no
    // numbers and stops the row before it clicks at a wrong place.
    ASSERT_EQ(std::sscanf(link.c_str(), "%d %d", &x, &y), 2) << link;
    // The X server takes the move and the clicks in order, so the clicks
    // land on the link.
    std::string command = "xdotool mousemove " + std::to_string(left + x) + " " + std::to_string(top + y) +
                          " " + row.clicks + " 2>&1";
    // xdotool prints nothing when it succeeds, so any output is a failure. With the window at
    // 100,50 and the link's centre at 30,12 the pointer goes to 130,62. The modifier rows release
    // their key in the same command, since a key left down would alter the rows after them.
    EXPECT_EQ(commandOutput(command), "");

    // With a modifier the page must stay and the address be reported; a plain click must load it
    // here and report nothing.
    if (row.newWindow) {
      ASSERT_TRUE(waitFor([&] { return !view.record().newWindows.empty(); }));
      EXPECT_EQ(text(view.evaluate("location.href")), assetUrl("/links.html"));
      EXPECT_EQ(view.record().newWindows, std::vector<std::string>{target});
    } else {
      ASSERT_TRUE(waitFor([&] { return view.record().finished(target); }));
      EXPECT_TRUE(view.record().newWindows.empty());
    }
  }
}

TEST(WebView, WindowOpenGivesThePageNoWindow) {
  TestView view(pageSpec("/links.html"));
  EXPECT_EQ(text(view.evaluate("String(window.open('/target.html'))")), "null");
}

TEST(WebView, MediaPlaysWithoutAGestureOnlyWhenAllowed) {
  // The page's outcome reaches the test as the address of a new-window request. This one means the
  // autoplay rule refused playback; with autoplay allowed, any other address passes.
  const std::string blocked = assetUrl("/refused/NotAllowedError");
  for (bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "allowed" : "engine default");
    WebViewSpec spec = pageSpec("/autoplay.html");
    spec.autoplayWithoutGesture = allowed;
    TestView view(spec);
    ASSERT_TRUE(waitFor([&] { return !view.record().newWindows.empty(); }));
    ASSERT_EQ(view.record().newWindows.size(), 1u);
    // Allowed, playing may still fail for want of a sound device on the test
    // machine; what matters is that the autoplay rule did not stop it.
    EXPECT_EQ(view.record().newWindows.front() == blocked, !allowed) << view.record().newWindows.front();
  }
}

TEST(WebView, CloseRequestClosesUnlessPrevented) {
  for (bool prevent : {true, false}) {
    SCOPED_TRACE(prevent ? "prevented" : "let go");
    TestView view(pageSpec("/plain.html"));
    // Has to be set before the close is requested, because the answer is taken while the request
    // is being handled.
    view.record().preventClose = prevent;
    ASSERT_TRUE(engine().backend->show(view.id()));
    ASSERT_TRUE(engine().probe.requestClose(view.id()));
    ASSERT_TRUE(waitFor([&] { return view.record().hasWindowEvent(WindowEvent::Kind::CloseRequested); }));
    if (prevent) {
      // Another round trip through the loop: the window is still there.
      EXPECT_EQ(text(view.evaluate("document.body.innerText")), "plain");
      EXPECT_EQ(engine().backend->isVisible(view.id()), Result<bool>(true));
      EXPECT_FALSE(view.record().hasWindowEvent(WindowEvent::Kind::Destroyed));
    } else {
      // Not waited for separately: the window's end must already be recorded when the wait for the
      // close request returns.
      EXPECT_TRUE(view.record().hasWindowEvent(WindowEvent::Kind::Destroyed));
      EXPECT_EQ(errorOf(engine().backend->isVisible(view.id())), "no such web view");
    }
  }
}

TEST(WebView, DestroyReportsDestroyedAndForgetsTheView) {
  TestView view(pageSpec("/plain.html"));
  engine().backend->destroyWebView(view.id());
  // Checked straight after the call without a wait, so the event has to be delivered before
  // destroyWebView returns. The window was never shown, and no other event may be in the list.
  ASSERT_EQ(view.record().windowEvents.size(), 1u);
  EXPECT_EQ(view.record().windowEvents.front().kind, WindowEvent::Kind::Destroyed);
  EXPECT_EQ(errorOf(engine().backend->show(view.id())), "no such web view");
  // A second destroy of the same id is nothing at all.
  engine().backend->destroyWebView(view.id());
  EXPECT_EQ(view.record().windowEvents.size(), 1u);
}

TEST(WebView, EveryOperationOnAnUnknownViewIsAnError) {
  Backend& backend = *engine().backend;
  // Must be an id that no view of this test program has been given.
  const WebViewId unknown = 424242;
  // Closures returning text let operations with different result types share one table. An
  // operation added to the backend needs its own row here to be covered.
  const std::pair<const char*, std::function<std::string()>> operations[] = {
      {"navigate", [&] { return errorOf(backend.navigate(unknown, "about:blank")); }},
      {"evaluateScript", [&] { return errorOf(backend.evaluateScript(unknown, "1", ScriptWorld::Page)); }},
      {"show", [&] { return errorOf(backend.show(unknown)); }},
      {"hide", [&] { return errorOf(backend.hide(unknown)); }},
      {"focus", [&] { return errorOf(backend.focus(unknown, "")); }},
      {"minimize", [&] { return errorOf(backend.minimize(unknown)); }},
      {"unminimize", [&] { return errorOf(backend.unminimize(unknown)); }},
      {"maximize", [&] { return errorOf(backend.maximize(unknown)); }},
      {"unmaximize", [&] { return errorOf(backend.unmaximize(unknown)); }},
      {"isMaximized", [&] { return errorOf(backend.isMaximized(unknown)); }},
      {"isVisible", [&] { return errorOf(backend.isVisible(unknown)); }},
      {"setAlwaysOnTop", [&] { return errorOf(backend.setAlwaysOnTop(unknown, true)); }},
      {"setDecorations", [&] { return errorOf(backend.setDecorations(unknown, false)); }},
      {"setShadow", [&] { return errorOf(backend.setShadow(unknown, false)); }},
      {"setBackgroundColor", [&] { return errorOf(backend.setBackgroundColor(unknown, Rgba{})); }},
  };
  for (const auto& [name, call] : operations) EXPECT_EQ(call(), "no such web view") << name;
}

TEST(WebView, AssetSchemeAnswersWithTypeOrNotFound) {
  TestView view(pageSpec("/index.html"));
  const std::pair<const char*, const char*> cases[] = {
      {"/data.json", "200 application/json {\"answer\":42}"},
      {"/missing.txt", "404 text/plain not found: /missing.txt"},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    // The request is synchronous (the false passed to open), so status, type and body are there
    // when the script's last expression is evaluated.
    std::string script = std::string("const r = new XMLHttpRequest(); r.open('GET', '") + path +
                         "', false); r.send();"
                         "[r.status, r.getResponseHeader('Content-Type'), r.responseText].join(' ')";
    // Both cases run in the same page; the braces give each its own scope, as a second const r at
    // the top level would be a redeclaration error.
    EXPECT_EQ(text(view.evaluate("{" + script + "}")), expected);
  }
}

TEST(WebView, MissingAssetPageLoadsTheNotFoundAnswer) {
  TestView view(pageSpec("/missing.html"));
  // The body of the 404 answer becomes the document, so the load ends in a page that can be
  // evaluated and not in an error.
  EXPECT_EQ(text(view.evaluate("document.body.innerText")), "not found: /missing.html");
}

// One window goes through the operations in sequence, each step starting from the state the one
// before left. Waiting for every change to take effect keeps a request from overtaking the
// previous one.
TEST(WebView, WindowOperationsReachTheWindowManager) {
  Backend& backend = *engine().backend;
  TestView view(pageSpec("/plain.html"));
  WebViewId id = view.id();
  std::uint64_t window = stateOf(id).x11Window;

  ASSERT_TRUE(backend.show(id));
  EXPECT_EQ(backend.isVisible(id), Result<bool>(true));
  ASSERT_TRUE(pollFor([&] { return xwininfo(window).find("IsViewable") != std::string::npos; }));

  ASSERT_TRUE(backend.focus(id, ""));
  ASSERT_TRUE(waitFor([&] {
    auto& events = view.record().windowEvents;
    return std::any_of(events.begin(), events.end(), [](const WindowEvent& event) {
      return event.kind == WindowEvent::Kind::Focused && event.focused;
    });
  }));

  ASSERT_TRUE(backend.maximize(id));
  // The fallbacks differ on purpose: false here and true after unmaximize, so that an error never
  // counts as having reached the wanted state.
  EXPECT_TRUE(pollFor([&] { return backend.isMaximized(id).value_or(false); }));
  ASSERT_TRUE(backend.unmaximize(id));
  EXPECT_TRUE(pollFor([&] { return !backend.isMaximized(id).value_or(true); }));

  ASSERT_TRUE(backend.setAlwaysOnTop(id, true));
  EXPECT_TRUE(pollFor([&] { return stateOf(id).keepAbove; }));
  ASSERT_TRUE(backend.setAlwaysOnTop(id, false));
  EXPECT_TRUE(pollFor([&] { return !stateOf(id).keepAbove; }));

  ASSERT_TRUE(backend.minimize(id));
  // Asks the X server for the state the window manager has set, as a minimised window is known by
  // that and not by isVisible.
  EXPECT_TRUE(pollFor([&] { return xprop(window, "_NET_WM_STATE").find("_NET_WM_STATE_HIDDEN") != std::string::npos; }));
  ASSERT_TRUE(backend.unminimize(id));
  EXPECT_TRUE(pollFor([&] { return xwininfo(window).find("IsViewable") != std::string::npos; }));

  ASSERT_TRUE(backend.hide(id));
  // The backend's own answer must change at once, while the X server's map state may follow later
  // and is polled.
  EXPECT_EQ(backend.isVisible(id), Result<bool>(false));
  EXPECT_TRUE(pollFor([&] { return xwininfo(window).find("IsUnMapped") != std::string::npos; }));
}

// Alpha is left out of the comparison. A pixel that cannot be read counts as a mismatch, so a poll
// simply tries again.
bool sameColour(const Result<Rgba>& seen, Rgba wanted) {
  return seen && seen->red == wanted.red && seen->green == wanted.green && seen->blue == wanted.blue;
}

TEST(WebView, BackgroundColourShowsBehindATransparentPage) {
  Backend& backend = *engine().backend;
  WebViewSpec spec = pageSpec("/transparent.html");
  spec.visible = true;
  spec.decorations = false;
  TestView view(spec);
  // The second colour goes to the same view, which shows that a later change replaces the one
  // already painted.
  for (Rgba colour : {Rgba{0, 128, 255, 255}, Rgba{255, 255, 255, 255}}) {
    SCOPED_TRACE(std::to_string(colour.red) + "," + std::to_string(colour.green) + "," +
                 std::to_string(colour.blue));
    ASSERT_TRUE(backend.setBackgroundColor(view.id(), colour));
    // The middle of the 640x480 page. It is polled because the new colour shows only after the
    // next painting.
    EXPECT_TRUE(pollFor([&] { return sameColour(engine().probe.pixel(view.id(), 320, 240), colour); }));
  }
}

TEST(WebView, NavigateAndEvaluateScript) {
  Backend& backend = *engine().backend;
  TestView view(pageSpec("/plain.html"));
  ASSERT_TRUE(backend.evaluateScript(view.id(), "document.body.dataset.mark = 'set'", ScriptWorld::Page));
  EXPECT_EQ(text(view.evaluate("document.body.dataset.mark")), "set");
  ASSERT_TRUE(backend.navigate(view.id(), assetUrl("/target.html")));
  // Until the new page has finished, an evaluation could still be answered by the old document.
  ASSERT_TRUE(waitFor([&] { return view.record().finished(assetUrl("/target.html")); }));
  EXPECT_EQ(text(view.evaluate("document.body.innerText")), "target");
}

}  // namespace
}  // namespace tessaly::shell::enginetest
