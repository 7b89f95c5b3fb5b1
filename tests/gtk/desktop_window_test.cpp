// Native opacity and bringing a window to the front, as the X server and the
// window manager (openbox) see them.
#include <gtk/gtk.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "child.h"
#include "engine.h"

namespace tessaly::shell::enginetest {
namespace {

using ::testing::HasSubstr;

std::uint64_t x11WindowOf(WebViewId id) {
  auto state = engine().probe.windowState(id);
  EXPECT_TRUE(state) << state.error();
  return state ? state->x11Window : 0;
}

std::string opacityProperty(WebViewId id) {
  return commandOutput("xprop -id " + std::to_string(x11WindowOf(id)) + " _NET_WM_WINDOW_OPACITY 2>&1");
}

WebViewSpec shownSpec() {
  WebViewSpec spec = pageSpec("/index.html");
  spec.visible = true;
  return spec;
}

// The plain X session of the tests runs no compositing manager, so a
// translucent window cannot be shown: the backend says so and the window
// stays opaque, which lets the caller fade the page instead.
TEST(Opacity, WithoutACompositingManagerItIsRefusedAndTheWindowStaysOpaque) {
  engine();
  ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default()));
  TestView view(shownSpec());
  auto refused = engine().backend->setWindowAlpha(view.id(), 128);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "opacity: the screen has no compositing manager");
  EXPECT_THAT(opacityProperty(view.id()), HasSubstr("not found"));
  EXPECT_TRUE(engine().backend->setWindowAlpha(view.id(), 255));
  EXPECT_THAT(opacityProperty(view.id()), HasSubstr("not found"));
}

// A borderless window with a shadow gets GTK's own frame (which draws the
// shadow) while a compositing manager runs, and is a bare rectangle while
// none does; it follows the compositor coming and going, and keeps its page.
TEST(Opacity, ABorderlessShadowedWindowHasGtksFrameOnlyWhileACompositorRuns) {
  WebViewSpec spec = pageSpec("/plain.html");
  spec.visible = true;
  spec.decorations = false;
  spec.shadow = true;
  TestView view(spec);
  auto clientDecorated = [&] {
    auto state = engine().probe.windowState(view.id());
    return state && state->clientDecorated;
  };
  EXPECT_FALSE(clientDecorated());

  GtkWidget* owner = gtk_invisible_new();
  gtk_widget_realize(owner);
  ASSERT_TRUE(gdk_selection_owner_set(gtk_widget_get_window(owner), gdk_atom_intern_static_string("_NET_WM_CM_S0"),
                                      GDK_CURRENT_TIME, FALSE));
  ASSERT_TRUE(waitFor([] { return gdk_screen_is_composited(gdk_screen_get_default()) != FALSE; }));
  EXPECT_TRUE(waitFor(clientDecorated));
  auto state = engine().probe.windowState(view.id());
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->visible);
  EXPECT_FALSE(state->decorated);

  gtk_widget_destroy(owner);
  ASSERT_TRUE(waitFor([] { return gdk_screen_is_composited(gdk_screen_get_default()) == FALSE; }));
  EXPECT_TRUE(waitFor([&] { return !clientDecorated(); }));
  EXPECT_EQ(view.evaluate("document.body.innerText").value_or("?"), "plain");
}

// With a compositing manager (the test takes its selection, which is how
// programs learn that one runs) the window carries the opacity a compositor
// applies. Runs after the test above: from here on the process believes in
// a compositor.
TEST(Opacity, WithACompositingManagerTheWindowCarriesItsOpacity) {
  GtkWidget* owner = gtk_invisible_new();
  gtk_widget_realize(owner);
  ASSERT_TRUE(gdk_selection_owner_set(gtk_widget_get_window(owner), gdk_atom_intern_static_string("_NET_WM_CM_S0"),
                                      GDK_CURRENT_TIME, FALSE));
  ASSERT_TRUE(waitFor([] { return gdk_screen_is_composited(gdk_screen_get_default()) != FALSE; }));

  TestView view(shownSpec());
  struct Row {
    std::uint8_t alpha;
    const char* property;
  };
  for (Row row : {Row{128, "= 2155905152"}, Row{0, "= 0"}, Row{255, "not found"}, Row{64, "= 1077952576"}}) {
    SCOPED_TRACE(static_cast<int>(row.alpha));
    ASSERT_TRUE(engine().backend->setWindowAlpha(view.id(), row.alpha));
    EXPECT_TRUE(pollFor([&] { return opacityProperty(view.id()).find(row.property) != std::string::npos; }))
        << opacityProperty(view.id());
  }
  gtk_widget_destroy(owner);
}

std::string activeWindow() {
  std::string out = commandOutput("xdotool getactivewindow 2>/dev/null");
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The X window id of a window, found by its title.
std::string windowNamed(const std::string& title) {
  std::string out = commandOutput("xdotool search --name '^" + title + "$' 2>/dev/null");
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

void clickInto(const std::string& window) {
  std::string info = commandOutput("xwininfo -id " + window);
  auto number = [&](const std::string& label) {
    auto at = info.find(label);
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + label.size()));
  };
  const int x = number("Absolute upper-left X:") + 50;
  const int y = number("Absolute upper-left Y:") + 50;
  EXPECT_EQ(commandOutput("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1 2>&1"), "");
}

// The user works in another program's window; our window, hidden, shown
// again and given the focus, comes to the front all the same, as it does
// from behind that window and after being minimised. (Openbox grants an
// application's activation request whatever its time stamp, so this cannot
// tell a fresh time stamp from a stale one; window managers that weigh it
// get the X server's time.)
TEST(WindowFocus, AWindowHiddenAndShownAgainComesToTheFront) {
  Backend& backend = *engine().backend;
  TestView ours(shownSpec());
  const std::string oursId = std::to_string(x11WindowOf(ours.id()));
  Child::Options options;
  options.argv = {"/usr/bin/python3", "-c",
                  "import gi\n"
                  "gi.require_version('Gtk', '3.0')\n"
                  "from gi.repository import Gtk\n"
                  "w = Gtk.Window(title='Other program')\n"
                  "w.set_default_size(300, 200)\n"
                  "w.connect('map-event', lambda *a: print('mapped', flush=True))\n"
                  "w.show_all()\n"
                  "Gtk.main()\n"};
  Child other(options);
  ASSERT_EQ(other.readLine(kLimit), "mapped") << other.errors();
  const std::string otherId = windowNamed("Other program");
  ASSERT_FALSE(otherId.empty());
  ASSERT_TRUE(pollFor([&] { return activeWindow() == otherId; })) << activeWindow();
  clickInto(otherId);

  ASSERT_TRUE(backend.hide(ours.id()));
  ASSERT_TRUE(backend.show(ours.id()));
  ASSERT_TRUE(backend.focus(ours.id(), ""));
  EXPECT_TRUE(pollFor([&] { return activeWindow() == oursId; })) << activeWindow();

  clickInto(otherId);
  ASSERT_TRUE(pollFor([&] { return activeWindow() == otherId; })) << activeWindow();
  ASSERT_TRUE(backend.focus(ours.id(), ""));
  EXPECT_TRUE(pollFor([&] { return activeWindow() == oursId; })) << activeWindow();

  ASSERT_TRUE(backend.minimize(ours.id()));
  ASSERT_TRUE(pollFor([&] { return activeWindow() != oursId; }));
  ASSERT_TRUE(backend.unminimize(ours.id()));
  ASSERT_TRUE(backend.show(ours.id()));
  ASSERT_TRUE(backend.focus(ours.id(), ""));
  EXPECT_TRUE(pollFor([&] { return activeWindow() == oursId; })) << activeWindow();
}

// A launcher's startup id, handed over by a second start, reaches the window
// manager with the window it brings forward: it ends the launcher's busy
// cursor and dates the user's action.
TEST(WindowFocus, TheLaunchersStartupIdReachesTheWindowManager) {
  TestView ours(shownSpec());
  ASSERT_TRUE(engine().backend->focus(ours.id(), "tessaly-launch-4711"));
  const std::string property = "xprop -id " + std::to_string(x11WindowOf(ours.id())) + " _NET_STARTUP_ID 2>&1";
  EXPECT_TRUE(pollFor([&] { return commandOutput(property).find("\"tessaly-launch-4711\"") != std::string::npos; }))
      << commandOutput(property);
}

}  // namespace
}  // namespace tessaly::shell::enginetest
