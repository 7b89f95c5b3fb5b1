// Native opacity: the toplevel's opacity, which only an X11 compositing
// manager can show. Without one, and on Wayland, where GDK 3 gives a
// window no opacity of its own, the request is refused, so that the caller
// fades the page instead.
#include "shell/gtk/gtk_backend_impl.h"

namespace tessaly::shell::internal {

Result<void> GtkBackend::setWindowAlpha(WebViewId id, std::uint8_t alpha) {
  return withView(id, [alpha](GtkView& view) -> Result<void> {
    GtkWidget* window = view.window;
    if (alpha == 255) {
      gtk_widget_set_opacity(window, 1.0);
      return {};
    }
    if (!onX11(window)) {
      gtk_widget_set_opacity(window, 1.0);
      return fail("opacity: a Wayland window has no opacity of its own");
    }
    if (!gdk_screen_is_composited(gtk_widget_get_screen(window))) {
      // Left opaque: should a compositor start later, the window must not
      // turn translucent on top of a page that has been faded already.
      gtk_widget_set_opacity(window, 1.0);
      return fail("opacity: the screen has no compositing manager");
    }
    gtk_widget_set_opacity(window, alpha / 255.0);
    return {};
  });
}

}  // namespace tessaly::shell::internal
