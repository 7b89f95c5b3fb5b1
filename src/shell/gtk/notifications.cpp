// Desktop notifications through the freedesktop notification service, by
// libnotify.
#include <libnotify/notify.h>

#include "shell/gtk/gtk_backend_impl.h"

namespace tessaly::shell::internal {

Result<void> GtkBackend::showNotification(const std::string& title, const std::string& body) {
  if (!notify_is_initted()) {
    const std::string& name = setup_.productName.empty() ? setup_.identifier : setup_.productName;
    if (!notify_init(name.c_str())) return fail("notify init: failed");
  }
  NotifyNotification* notification = notify_notification_new(title.c_str(), body.c_str(), nullptr);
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
