// The window operations as a Wayland compositor (headless weston, no X
// server in the session) sees them: the program is a native Wayland client,
// the compositor reports maximising, the window hides and comes back
// activated, and what Wayland does not offer (always on top, a window's own
// opacity) is refused with a reason so that the caller can say so or fade
// the page instead.
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "engine.h"

namespace tessaly::shell::enginetest {
namespace {

GtkWindowState stateOf(WebViewId id) {
  auto state = engine().probe.windowState(id);
  EXPECT_TRUE(state) << state.error();
  return state.value_or(GtkWindowState{});
}

WebViewSpec shownBorderless() {
  WebViewSpec spec = pageSpec("/index.html");
  spec.visible = true;
  spec.decorations = false;
  spec.shadow = true;
  return spec;
}

class WaylandWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    engine();
#ifdef GDK_WINDOWING_WAYLAND
    if (!GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) GTEST_SKIP() << "not a Wayland session";
#else
    GTEST_SKIP() << "GTK without its Wayland backend";
#endif
  }
};

TEST_F(WaylandWindow, TheProgramIsANativeWaylandClientWithNoX11Anywhere) {
  EXPECT_EQ(std::getenv("DISPLAY"), nullptr);
  TestView view(shownBorderless());
  GtkWindowState state = stateOf(view.id());
  EXPECT_EQ(state.x11Window, 0u);
  EXPECT_TRUE(state.visible);
  // A Wayland desktop always composites: the borderless window gets GTK's
  // own frame with its shadow and resize borders.
  EXPECT_TRUE(state.clientDecorated);
  EXPECT_FALSE(state.decorated);
}

TEST_F(WaylandWindow, MaximiseAndRestoreAreWhatTheCompositorReports) {
  Backend& backend = *engine().backend;
  TestView view(shownBorderless());
  // Mapped first: a state asked for before the compositor has configured
  // the window is not the test's subject.
  ASSERT_TRUE(waitFor([&] { return stateOf(view.id()).activations >= 1; })) << "never mapped";
  // The compositor's configure reaches GDK's state first and the window's
  // own answer with the state event after it; both are waited for.
  ASSERT_TRUE(backend.maximize(view.id()));
  EXPECT_TRUE(waitFor([&] { return stateOf(view.id()).maximized && *backend.isMaximized(view.id()); }))
      << "the compositor never maximised it";
  // weston answers a restore only once the maximised frame has been
  // committed, and drops one that comes sooner (its state is then still the
  // committed one); a user is never that quick, so the request is repeated
  // until it is answered.
  EXPECT_TRUE(waitFor([&] {
    if (stateOf(view.id()).maximized) (void)backend.unmaximize(view.id());
    return !stateOf(view.id()).maximized && !*backend.isMaximized(view.id());
  })) << "the compositor never restored it";
}

// Hidden to the tray and shown again with the user's activation token, the
// window is mapped anew and the compositor activates it. (weston 10 has no
// xdg-activation, so the token itself goes nowhere there; compositors that
// have it activate an already mapped window with it too.)
TEST_F(WaylandWindow, AWindowHiddenAndShownAgainIsActivatedByTheCompositor) {
  Backend& backend = *engine().backend;
  TestView view(shownBorderless());
  ASSERT_TRUE(waitFor([&] { return stateOf(view.id()).activations >= 1; })) << "never activated when first shown";
  ASSERT_TRUE(backend.hide(view.id()));
  EXPECT_TRUE(waitFor([&] { return !stateOf(view.id()).visible; }));
  const int before = stateOf(view.id()).activations;
  ASSERT_TRUE(backend.unminimize(view.id()));
  ASSERT_TRUE(backend.show(view.id()));
  ASSERT_TRUE(backend.focus(view.id(), "launcher-token"));
  EXPECT_TRUE(waitFor([&] { return stateOf(view.id()).activations > before; })) << "not activated when shown again";
  EXPECT_TRUE(stateOf(view.id()).visible);
  // Minimising is a request the compositor may carry out or not; it never
  // tells the window, and the window stays the program's to show again.
  ASSERT_TRUE(backend.minimize(view.id()));
  EXPECT_TRUE(*backend.isVisible(view.id()));
}

TEST_F(WaylandWindow, AlwaysOnTopIsRefusedWithItsReasonAndOffIsAccepted) {
  Backend& backend = *engine().backend;
  TestView view(shownBorderless());
  auto on = backend.setAlwaysOnTop(view.id(), true);
  ASSERT_FALSE(on);
  EXPECT_EQ(on.error(), "always on top: the Wayland compositor lets no program keep its window above the others");
  EXPECT_TRUE(backend.setAlwaysOnTop(view.id(), false));
  EXPECT_FALSE(stateOf(view.id()).keepAbove);
}

// The caller fades the page instead, as it does on an X11 desktop without a
// compositing manager; the window itself stays opaque, so that the two never
// add up.
TEST_F(WaylandWindow, AWindowOpacityIsRefusedAndTheWindowStaysOpaque) {
  Backend& backend = *engine().backend;
  TestView view(shownBorderless());
  auto refused = backend.setWindowAlpha(view.id(), 128);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "opacity: a Wayland window has no opacity of its own");
  EXPECT_EQ(stateOf(view.id()).opacity, 1.0);
  EXPECT_TRUE(backend.setWindowAlpha(view.id(), 255));
}

}  // namespace
}  // namespace tessaly::shell::enginetest
