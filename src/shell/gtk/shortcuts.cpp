// The browser's keys and mouse buttons on a web-view window: print, zoom,
// find in page, fullscreen, back and forward. WebKitGTK binds none of them.
//
// Keys go to the page first. A key the page does not take (no
// preventDefault) comes back from the web process and travels up from the
// web view to the window once more; only then does the window look it up,
// so the page's own handling of any key stays as it is, and a page that
// has its own find or print keeps them. The find bar's entry gets its keys
// the same way: what it does not use reaches the window. Back and forward
// are the exception: the window takes their keys first.
#include <cmath>

#include "shell/browser_keys.h"
#include "shell/gtk/web_engine_impl.h"

namespace tessaly::shell::internal {
namespace {

KeyPress keyPressOf(const GdkEventKey* event) {
  const char* name = gdk_keyval_name(gdk_keyval_to_lower(event->keyval));
  return KeyPress{name != nullptr ? name : "", (event->state & GDK_CONTROL_MASK) != 0,
                  (event->state & GDK_SHIFT_MASK) != 0, (event->state & GDK_MOD1_MASK) != 0};
}

void toggleFullscreen(GtkView& view) {
  if (view.fullscreen) {
    gtk_window_unfullscreen(GTK_WINDOW(view.window));
  } else {
    gtk_window_fullscreen(GTK_WINDOW(view.window));
  }
}

void run(GtkView& view, BrowserCommand command) {
  WebKitWebView* webView = view.webView;
  switch (command) {
    case BrowserCommand::Print:
      openPrintDialog(view);
      return;
    case BrowserCommand::ZoomIn:
    case BrowserCommand::ZoomOut:
      setZoom(view, zoomStep(webkit_web_view_get_zoom_level(webView), command == BrowserCommand::ZoomIn), true);
      return;
    case BrowserCommand::ZoomReset:
      setZoom(view, 1.0, true);
      return;
    case BrowserCommand::Find:
      openFindBar(view);
      return;
    case BrowserCommand::ToggleFullscreen:
      toggleFullscreen(view);
      return;
    case BrowserCommand::Back:
      if (webkit_web_view_can_go_back(webView)) webkit_web_view_go_back(webView);
      return;
    case BrowserCommand::Forward:
      if (webkit_web_view_can_go_forward(webView)) webkit_web_view_go_forward(webView);
      return;
  }
}

// Connected before the window's own handling: the keys the window keeps.
gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto command = commandForKey(keyPressOf(event));
  if (!command || !actsBeforePage(*command)) return FALSE;
  run(*static_cast<GtkView*>(data), *command);
  return TRUE;
}

// Connected after the window's own handling: a key nobody inside took.
gboolean onUnclaimedKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto command = commandForKey(keyPressOf(event));
  if (!command || actsBeforePage(*command)) return FALSE;
  run(*static_cast<GtkView*>(data), *command);
  return TRUE;
}

// The mouse's back and forward buttons, before WebKit sees them.
gboolean onButton(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  auto command = commandForButton(event->button);
  if (!command) return FALSE;
  run(*static_cast<GtkView*>(data), *command);
  return TRUE;
}

// Ctrl+wheel zooms instead of scrolling: one step per notch, or per unit of
// smooth scrolling.
gboolean onScroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
  auto& view = *static_cast<GtkView*>(data);
  if ((event->state & GDK_CONTROL_MASK) == 0) return FALSE;
  int steps = 0;
  switch (event->direction) {
    case GDK_SCROLL_UP:
      steps = 1;
      break;
    case GDK_SCROLL_DOWN:
      steps = -1;
      break;
    case GDK_SCROLL_SMOOTH: {
      gdouble dx = 0;
      gdouble dy = 0;
      gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
      view.wheelZoom -= dy;
      steps = static_cast<int>(std::trunc(view.wheelZoom));
      view.wheelZoom -= steps;
      break;
    }
    default:
      return TRUE;
  }
  double level = webkit_web_view_get_zoom_level(view.webView);
  for (; steps > 0; --steps) level = zoomStep(level, true);
  for (; steps < 0; ++steps) level = zoomStep(level, false);
  setZoom(view, level, true);
  return TRUE;
}

gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto& view = *static_cast<GtkView*>(data);
  view.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

// The operation WebKit offers with the page's request prints while the
// page waits in its print() call; printed later, once the user has chosen,
// it would leave the page in print mode for good. The page is printed by a
// new operation instead, as for the key.
gboolean onPrintRequest(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
  openPrintDialog(*static_cast<GtkView*>(data));
  return TRUE;
}

}  // namespace

void connectBrowserFeatures(GtkView& view, double zoom) {
  g_signal_connect(view.window, "key-press-event", G_CALLBACK(onKey), &view);
  g_signal_connect_after(view.window, "key-press-event", G_CALLBACK(onUnclaimedKey), &view);
  g_signal_connect(view.window, "window-state-event", G_CALLBACK(onWindowState), &view);
  g_signal_connect(view.webView, "button-press-event", G_CALLBACK(onButton), &view);
  gtk_widget_add_events(GTK_WIDGET(view.webView), GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
  g_signal_connect(view.webView, "scroll-event", G_CALLBACK(onScroll), &view);
  // The page's print(): the same dialog as the key, without the loop of
  // its own that WebKit's dialog runs until it closes.
  g_signal_connect(view.webView, "print", G_CALLBACK(onPrintRequest), &view);
  setZoom(view, zoom, false);
}

void forgetBrowserFeatures(GtkView& view) {
  forgetFindBar(view);
  if (view.printDialog != nullptr) gtk_widget_destroy(view.printDialog);
  view.printDialog = nullptr;
  g_clear_object(&view.printSettings);
  g_clear_object(&view.pageSetup);
}

}  // namespace tessaly::shell::internal
