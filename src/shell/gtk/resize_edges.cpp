// Resize edges for a window that has no frame at all. A borderless window
// gets GTK's own frame (with its resize borders in the shadow) only while a
// compositing manager runs; without one it is a bare rectangle that neither
// the window manager nor GTK lets the user resize. Four thin input-only
// strips along its border, above the page, show the resize cursor of the
// edge or corner under the pointer and hand a press there to the window
// manager as a resize from that edge.
#include <algorithm>
#include <optional>

#include "shell/gtk/gtk_backend_impl.h"

namespace tessaly::shell::internal {
namespace {

// How far from the border a press resizes, and how far along the border a
// corner reaches.
constexpr int kBorder = 5;
constexpr int kCorner = 16;

enum Strip { Top, Bottom, Left, Right, kStrips };

struct Edges {
  GtkWidget* window = nullptr;
  GdkWindow* strips[kStrips] = {};
};

constexpr const char* kDataKey = "tessaly-resize-edges";

// The strip's place in a window of the given size.
GdkRectangle stripArea(int strip, int width, int height) {
  switch (strip) {
    case Top:
      return {0, 0, width, kBorder};
    case Bottom:
      return {0, height - kBorder, width, kBorder};
    case Left:
      return {0, kBorder, kBorder, height - 2 * kBorder};
    default:
      return {width - kBorder, kBorder, kBorder, height - 2 * kBorder};
  }
}

const char* cursorName(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    case GDK_WINDOW_EDGE_EAST:
      return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
  }
  return "default";
}

// Whether the window needs edges of its own: it is resizable, shown as a
// bare rectangle (neither the window manager's frame nor GTK's), and
// neither maximised, tiled nor full screen, where a resize means nothing.
bool wantsEdges(GtkWidget* widget) {
  auto* window = GTK_WINDOW(widget);
  GdkWindow* native = gtk_widget_get_window(widget);
  if (native == nullptr || !gtk_widget_get_realized(widget)) return false;
  if (gtk_window_get_decorated(window) || !gtk_window_get_resizable(window)) return false;
  const GdkWindowState state = gdk_window_get_state(native);
  return (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED)) == 0;
}

void dropStrips(Edges& edges) {
  for (GdkWindow*& strip : edges.strips) {
    if (strip == nullptr) continue;
    gtk_widget_unregister_window(edges.window, strip);
    gdk_window_destroy(strip);
    strip = nullptr;
  }
}

// Creates, places and stacks the strips, or hides them when the window does
// not need them.
void update(Edges& edges) {
  GtkWidget* widget = edges.window;
  if (!wantsEdges(widget)) {
    for (GdkWindow* strip : edges.strips) {
      if (strip != nullptr) gdk_window_hide(strip);
    }
    return;
  }
  // The size the window system gave the window: it is known as soon as it
  // changes, a moment before the widgets are laid out again.
  GdkWindow* parent = gtk_widget_get_window(widget);
  const int width = gdk_window_get_width(parent);
  const int height = gdk_window_get_height(parent);
  for (int strip = 0; strip < kStrips; ++strip) {
    const GdkRectangle area = stripArea(strip, width, height);
    GdkWindow*& window = edges.strips[strip];
    if (window == nullptr) {
      GdkWindowAttr attributes{};
      attributes.window_type = GDK_WINDOW_CHILD;
      attributes.wclass = GDK_INPUT_ONLY;
      attributes.x = area.x;
      attributes.y = area.y;
      attributes.width = std::max(1, area.width);
      attributes.height = std::max(1, area.height);
      attributes.event_mask = GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK;
      window = gdk_window_new(parent, &attributes, GDK_WA_X | GDK_WA_Y);
      gtk_widget_register_window(widget, window);
    }
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    gdk_window_get_geometry(window, &x, &y, &w, &h);
    if (x != area.x || y != area.y || w != std::max(1, area.width) || h != std::max(1, area.height)) {
      gdk_window_move_resize(window, area.x, area.y, std::max(1, area.width), std::max(1, area.height));
    }
    if (!gdk_window_is_visible(window)) gdk_window_show(window);
    // Above the web view's own window, which is made after these.
    gdk_window_raise(window);
  }
}

// Which edge a point of the strip's window is on, in the window's
// coordinates.
std::optional<GdkWindowEdge> edgeAt(const Edges& edges, GdkWindow* strip, double x, double y) {
  int position = -1;
  for (int i = 0; i < kStrips; ++i) {
    if (edges.strips[i] == strip) position = i;
  }
  if (position < 0) return std::nullopt;
  int left = 0;
  int top = 0;
  gdk_window_get_position(strip, &left, &top);
  GdkWindow* parent = gtk_widget_get_window(edges.window);
  const int width = gdk_window_get_width(parent);
  const int height = gdk_window_get_height(parent);
  const double wx = x + left;
  const double wy = y + top;
  const bool west = wx < kCorner;
  const bool east = wx >= width - kCorner;
  const bool north = wy < kCorner;
  const bool south = wy >= height - kCorner;
  switch (position) {
    case Top:
      return west ? GDK_WINDOW_EDGE_NORTH_WEST : east ? GDK_WINDOW_EDGE_NORTH_EAST : GDK_WINDOW_EDGE_NORTH;
    case Bottom:
      return west ? GDK_WINDOW_EDGE_SOUTH_WEST : east ? GDK_WINDOW_EDGE_SOUTH_EAST : GDK_WINDOW_EDGE_SOUTH;
    case Left:
      return north ? GDK_WINDOW_EDGE_NORTH_WEST : south ? GDK_WINDOW_EDGE_SOUTH_WEST : GDK_WINDOW_EDGE_WEST;
    default:
      return north ? GDK_WINDOW_EDGE_NORTH_EAST : south ? GDK_WINDOW_EDGE_SOUTH_EAST : GDK_WINDOW_EDGE_EAST;
  }
}

void setCursor(GdkWindow* strip, GdkWindowEdge edge) {
  GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(strip), cursorName(edge));
  gdk_window_set_cursor(strip, cursor);
  if (cursor != nullptr) g_object_unref(cursor);
}

gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* edges = static_cast<Edges*>(data);
  auto edge = edgeAt(*edges, event->window, event->x, event->y);
  if (!edge) return FALSE;
  setCursor(event->window, *edge);
  return TRUE;
}

gboolean onCrossing(GtkWidget*, GdkEventCrossing* event, gpointer data) {
  auto* edges = static_cast<Edges*>(data);
  auto edge = edgeAt(*edges, event->window, event->x, event->y);
  if (edge) setCursor(event->window, *edge);
  return FALSE;
}

gboolean onPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* edges = static_cast<Edges*>(data);
  auto edge = edgeAt(*edges, event->window, event->x, event->y);
  if (!edge) return FALSE;
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return TRUE;
  gtk_window_begin_resize_drag(GTK_WINDOW(widget), *edge, static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

void onChange(GtkWidget*, gpointer data) { update(*static_cast<Edges*>(data)); }
void onAllocate(GtkWidget*, GdkRectangle*, gpointer data) { update(*static_cast<Edges*>(data)); }
void onNotify(GObject*, GParamSpec*, gpointer data) { update(*static_cast<Edges*>(data)); }
gboolean onConfigure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  // The strips' own configure events come here too once the web view has
  // made them native windows; placing them again would answer each with
  // another.
  if (event->window == gtk_widget_get_window(widget)) update(*static_cast<Edges*>(data));
  return FALSE;
}
gboolean onState(GtkWidget*, GdkEventWindowState*, gpointer data) {
  update(*static_cast<Edges*>(data));
  return FALSE;
}
void onUnrealize(GtkWidget*, gpointer data) { dropStrips(*static_cast<Edges*>(data)); }

}  // namespace

void addResizeEdges(GtkWidget* window) {
  auto* edges = new Edges{window, {}};
  g_object_set_data_full(G_OBJECT(window), kDataKey, edges, [](gpointer data) { delete static_cast<Edges*>(data); });
  g_signal_connect_after(window, "realize", G_CALLBACK(onChange), edges);
  g_signal_connect_after(window, "map", G_CALLBACK(onChange), edges);
  g_signal_connect_after(window, "size-allocate", G_CALLBACK(onAllocate), edges);
  g_signal_connect(window, "unrealize", G_CALLBACK(onUnrealize), edges);
  g_signal_connect(window, "configure-event", G_CALLBACK(onConfigure), edges);
  g_signal_connect(window, "window-state-event", G_CALLBACK(onState), edges);
  g_signal_connect(window, "notify::decorated", G_CALLBACK(onNotify), edges);
  g_signal_connect(window, "notify::resizable", G_CALLBACK(onNotify), edges);
  g_signal_connect(window, "button-press-event", G_CALLBACK(onPress), edges);
  g_signal_connect(window, "motion-notify-event", G_CALLBACK(onMotion), edges);
  g_signal_connect(window, "enter-notify-event", G_CALLBACK(onCrossing), edges);
}

}  // namespace tessaly::shell::internal
