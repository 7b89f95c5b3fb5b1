// Addresses go to the desktop's default handler for their scheme, as the
// user's desktop settings (mimeapps.list) choose it.
#include "shell/gtk/gtk_backend_impl.h"

namespace tessaly::shell::internal {

Result<void> GtkBackend::openUrl(const std::string& url) {
  // A launch context from the display lets the handler appear on this
  // display and take the focus (startup notification).
  GdkDisplay* display = gdk_display_get_default();
  ObjectPtr<GAppLaunchContext> context(
      display != nullptr ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr);
  OwnedError error;
  if (!g_app_info_launch_default_for_uri(url.c_str(), context.get(), error.out()))
    return fail(error.text("no handler"));
  return {};
}

}  // namespace tessaly::shell::internal
