// Desktop notifications through the freedesktop notification service, by
// libnotify. Each names the program (its product name and desktop entry) and
// shows its icon: the theme's icon of that name once the program is
// installed, otherwise the product icon itself.
#include <libnotify/notify.h>

#include "shell/gtk/gtk_backend_impl.h"

namespace tessaly::shell::internal {

Result<void> GtkBackend::showNotification(const std::string& title, const std::string& body) {
  if (!notify_is_initted()) {
    const std::string& name = setup_.productName.empty() ? setup_.identifier : setup_.productName;
    if (!notify_init(name.c_str())) return fail("notify init: failed");
  }
  const bool themed = gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), setup_.identifier.c_str()) != FALSE;
  NotifyNotification* notification =
      notify_notification_new(title.c_str(), body.c_str(), themed ? setup_.identifier.c_str() : nullptr);
  notify_notification_set_hint_string(notification, "desktop-entry", setup_.identifier.c_str());
  if (!themed && icon_ != nullptr) notify_notification_set_image_from_pixbuf(notification, icon_);
  GError* error = nullptr;
  const bool shown = notify_notification_show(notification, &error) != FALSE;
  g_object_unref(notification);
  if (!shown) {
    std::string message = error != nullptr ? error->message : "not shown";
    g_clear_error(&error);
    return fail("notify: " + message);
  }
  return {};
}

}  // namespace tessaly::shell::internal
