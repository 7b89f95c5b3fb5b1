// The window-system facts the backend needs, kept apart because the X11
// headers define macros (None, Status, Bool) that collide with ordinary
// names. Everything X11 here is asked only of an X11 display; on Wayland
// each has its Wayland form or nothing.
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <cstdlib>

#include "shell/gtk/gtk_backend_impl.h"

namespace tessaly::shell::internal {

bool onX11(GtkWidget* window) {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(gtk_widget_get_display(window));
#else
  (void)window;
  return false;
#endif
}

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

std::string takeLaunchActivationToken() {
  // A Wayland launcher passes XDG_ACTIVATION_TOKEN, an X11 one
  // DESKTOP_STARTUP_ID (some pass both, with one value). GTK 3 reads the
  // X11 one itself at its start and takes it out of the environment, so
  // both are read before GTK starts. The Wayland token is taken out here:
  // it is this start's alone, and programs started from this one must not
  // present it again.
  const char* wayland = std::getenv("XDG_ACTIVATION_TOKEN");
  std::string token = wayland != nullptr ? wayland : "";
  if (wayland != nullptr) ::unsetenv("XDG_ACTIVATION_TOKEN");
  if (token.empty()) {
    const char* x11 = std::getenv("DESKTOP_STARTUP_ID");
    token = x11 != nullptr ? x11 : "";
  }
  return token;
}

void useLaunchActivationToken(const std::string& token) {
#ifdef GDK_WINDOWING_WAYLAND
  // GTK 3 does not read the Wayland token of its own start; handed to the
  // display, it goes with the first window that asks for the focus.
  GdkDisplay* display = gdk_display_get_default();
  if (!token.empty() && display != nullptr && GDK_IS_WAYLAND_DISPLAY(display)) {
    gdk_wayland_display_set_startup_notification_id(display, token.c_str());
  }
#else
  (void)token;
#endif
}

void presentWindow(GtkWidget* window, const std::string& activationToken) {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gtk_widget_get_display(window);
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    // The compositor raises and focuses a window only for a token of the
    // user's action (xdg-activation); GDK activates the window with the
    // display's token when it is asked with no time. Without a token GDK
    // asks for one of its own, which compositors grant only while the
    // program has the focus already.
    if (!activationToken.empty()) gdk_wayland_display_set_startup_notification_id(display, activationToken.c_str());
    gtk_window_present_with_time(GTK_WINDOW(window), GDK_CURRENT_TIME);
    return;
  }
#endif
  // On X11 the token is a startup id: the window names it to the window
  // manager, which ends the launcher's busy cursor with it and takes the
  // time it holds as the user's action.
  if (!activationToken.empty()) gtk_window_set_startup_id(GTK_WINDOW(window), activationToken.c_str());
  gtk_window_present_with_time(GTK_WINDOW(window), userTimestamp(window));
}

}  // namespace tessaly::shell::internal
