// Resizing a window that has no frame, with the real pointer: the test
// session runs no compositing manager, so a borderless window is a bare
// rectangle, and only its own edges let the user resize it.
#include <gtk/gtk.h>

#include <string>

#include <gtest/gtest.h>

#include "engine.h"

namespace tessaly::shell::enginetest {
namespace {

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
  return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

Geometry geometryOf(std::uint64_t window) {
  std::string info = commandOutput("xwininfo -id " + std::to_string(window));
  auto number = [&](const std::string& label) {
    auto at = info.find(label);
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + label.size()));
  };
  return {number("Absolute upper-left X:"), number("Absolute upper-left Y:"), number("Width:"), number("Height:")};
}

// Runs the loop until every event the X server has sent so far is handled.
void drainEvents() {
  gdk_display_sync(gdk_display_get_default());
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// True while another client (the window manager, during a resize) holds
// the pointer: this process cannot grab it. `probe` is a small window of
// this process, shown, that the grab is tried for.
bool pointerHeldElsewhere(GtkWidget* probe) {
  GdkWindow* window = gtk_widget_get_window(probe);
  GdkDisplay* display = gdk_window_get_display(window);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkGrabStatus status =
      gdk_seat_grab(seat, window, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr, nullptr);
  if (status == GDK_GRAB_SUCCESS) {
    gdk_seat_ungrab(seat);
    gdk_display_flush(display);
  }
  return status == GDK_GRAB_ALREADY_GRABBED;
}

void pointer(const std::string& actions) { ASSERT_EQ(commandOutput("xdotool " + actions + " 2>&1"), ""); }

std::string at(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

TEST(ResizeEdges, ABorderlessWindowWithoutACompositorIsResizedFromItsEdges) {
  engine();
  ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default()));
  WebViewSpec spec = pageSpec("/plain.html");
  spec.visible = true;
  spec.decorations = false;
  spec.shadow = true;
  spec.width = 700;
  spec.height = 500;
  TestView view(spec);
  auto state = engine().probe.windowState(view.id());
  ASSERT_TRUE(state);
  ASSERT_FALSE(state->decorated);
  ASSERT_FALSE(state->clientDecorated);
  const std::uint64_t window = state->x11Window;
  ASSERT_TRUE(pollFor([&] { return commandOutput("xwininfo -id " + std::to_string(window)).find("IsViewable") !=
                                   std::string::npos; }));
  // A corner of the screen away from the window, for the grab test.
  GtkWidget* probe = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_move(GTK_WINDOW(probe), 0, 0);
  gtk_window_resize(GTK_WINDOW(probe), 4, 4);
  gtk_widget_show(probe);
  ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(probe) != FALSE; }));
  auto heldElsewhere = [probe] { return pointerHeldElsewhere(probe); };

  // Away from the screen's edges, so that every drag has room.
  pointer("windowmove " + std::to_string(window) + " 500 300");
  ASSERT_TRUE(pollFor([&] { return geometryOf(window).x == 500 && geometryOf(window).y == 300; }))
      << geometryOf(window);

  // Where the press is (from the window's right or bottom side when
  // negative), how far the pointer goes, and what that does to the window.
  struct Drag {
    const char* where;
    int pressX, pressY;
    int moveX, moveY;
    Geometry change;  // x, y, width, height added
  };
  const Drag drags[] = {
      {"bottom-right corner", -2, -2, 120, 80, {0, 0, 120, 80}},
      {"right edge", -2, 200, 100, 50, {0, 0, 100, 0}},
      {"left edge", 2, 200, -90, 30, {-90, 0, 90, 0}},
      {"top edge", 300, 1, 40, -60, {0, -60, 0, 60}},
      {"top-left corner, along the top", 10, 1, 30, 20, {30, 20, -30, -20}},
      {"bottom edge, near the left corner", 3, -1, -20, 40, {-20, 0, 20, 40}},
  };
  for (const Drag& drag : drags) {
    SCOPED_TRACE(drag.where);
    const Geometry before = geometryOf(window);
    const int x = before.x + (drag.pressX < 0 ? before.width + drag.pressX : drag.pressX);
    const int y = before.y + (drag.pressY < 0 ? before.height + drag.pressY : drag.pressY);
    pointer("mousemove " + at(x, y) + " mousedown 1");
    drainEvents();
    // The window manager takes the pointer once it has the request: go to
    // the end point, then nudge there until the window has followed.
    pointer("mousemove " + at(x + drag.moveX, y + drag.moveY));
    const Geometry wanted{before.x + drag.change.x, before.y + drag.change.y, before.width + drag.change.width,
                          before.height + drag.change.height};
    EXPECT_TRUE(pollFor([&] {
      pointer("mousemove_relative -- 1 0 mousemove_relative -- -1 0");
      return geometryOf(window) == wanted;
    })) << geometryOf(window) << " not " << wanted;
    pointer("mouseup 1");
    // Let go by the window manager, and the window told its new size,
    // before the next press.
    ASSERT_TRUE(pollFor([&] { return !heldElsewhere(); }));
    ASSERT_TRUE(pollFor([&] {
      auto now = engine().probe.windowState(view.id());
      const Geometry seen = geometryOf(window);
      return now && now->width == seen.width && now->height == seen.height;
    }));
  }

  // A press inside the page is the page's: the window keeps its size.
  const Geometry before = geometryOf(window);
  pointer("mousemove " + at(before.x + before.width / 2, before.y + before.height / 2) + " mousedown 1");
  drainEvents();
  pointer("mousemove " + at(before.x + before.width / 2 + 50, before.y + before.height / 2 + 50) + " mouseup 1");
  drainEvents();
  EXPECT_EQ(geometryOf(window), before);
  gtk_widget_destroy(probe);
}

}  // namespace
}  // namespace tessaly::shell::enginetest
