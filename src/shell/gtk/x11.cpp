// The two X11 facts the backend needs, kept apart because the X11 headers
// define macros (None, Status, Bool) that collide with ordinary names.
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "shell/gtk/gtk_backend_impl.h"

namespace tessaly::shell::internal {

guint32 userTimestamp(GtkWidget* window) {
  guint32 now = gtk_get_current_event_time();
  if (now != GDK_CURRENT_TIME) return now;
#ifdef GDK_WINDOWING_X11
  // Window managers refuse to raise a window for a request without a time
  // (focus-stealing prevention); the server's time counts as a fresh one.
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  if (gdkWindow != nullptr && GDK_IS_X11_WINDOW(gdkWindow)) return gdk_x11_get_server_time(gdkWindow);
#endif
  return GDK_CURRENT_TIME;
}

std::uint64_t x11WindowId(GtkWidget* window) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  if (gdkWindow != nullptr && GDK_IS_X11_WINDOW(gdkWindow)) return gdk_x11_window_get_xid(gdkWindow);
#endif
  (void)window;
  return 0;
}

}  // namespace tessaly::shell::internal
