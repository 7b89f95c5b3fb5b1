// Native opacity and bringing a window to the front, as the X server and the
// window manager (openbox) see them.
#include <gtk/gtk.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

TEST(WindowFocus, AWindowHiddenAndShownAgainComesToTheFront) {
  Backend& backend = *engine().backend;
  TestView first(shownSpec());
  TestView second(shownSpec());
  const std::string firstId = std::to_string(x11WindowOf(first.id()));
  const std::string secondId = std::to_string(x11WindowOf(second.id()));

  ASSERT_TRUE(backend.focus(second.id()));
  ASSERT_TRUE(pollFor([&] { return activeWindow() == secondId; })) << activeWindow();

  ASSERT_TRUE(backend.hide(first.id()));
  ASSERT_TRUE(backend.show(first.id()));
  ASSERT_TRUE(backend.focus(first.id()));
  EXPECT_TRUE(pollFor([&] { return activeWindow() == firstId; })) << activeWindow();

  // Again while it is merely behind the other one.
  ASSERT_TRUE(backend.focus(second.id()));
  ASSERT_TRUE(pollFor([&] { return activeWindow() == secondId; }));
  ASSERT_TRUE(backend.focus(first.id()));
  EXPECT_TRUE(pollFor([&] { return activeWindow() == firstId; })) << activeWindow();

  // And after it was minimised.
  ASSERT_TRUE(backend.minimize(first.id()));
  ASSERT_TRUE(pollFor([&] { return activeWindow() != firstId; }));
  ASSERT_TRUE(backend.unminimize(first.id()));
  ASSERT_TRUE(backend.show(first.id()));
  ASSERT_TRUE(backend.focus(first.id()));
  EXPECT_TRUE(pollFor([&] { return activeWindow() == firstId; })) << activeWindow();
}

}  // namespace
}  // namespace tessaly::shell::enginetest
