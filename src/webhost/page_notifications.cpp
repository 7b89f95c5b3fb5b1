#include "webhost/page_notifications.h"

#include "shell/facilities/notifier.h"
#include "trayshell/window_state.h"
#include "webhost/site_permissions.h"

namespace tessaly::webhost {

void onPageNotification(const shell::App& app, shell::PageNotification notification) {
  auto permissions = app.tryState<SitePermissions>();
  auto notifier = app.tryState<shell::Notifier>();
  // The engine keeps a site's grant until the program ends; an answer
  // forgotten at sign-out stops the notifications at once.
  if (!permissions || !notifier || !permissions->notificationsAllowed(originOf(notification.pageUrl))) return;

  shell::NotificationActions actions;
  // The backend keeps the actions while the notification is up; they hold
  // the application weakly.
  actions.activated = [weak = app.weak(), click = notification.click](const std::string& activationToken) {
    if (auto live = weak.lock()) trayshell::showMainWindow(*live, activationToken);
    if (click) click();
  };
  auto shown = notifier->showActionable(notification.title, notification.body, std::move(actions));
  if (!shown || !notification.onClose) return;
  notification.onClose([notifier, id = *shown] { notifier->close(id); });
}

}  // namespace tessaly::webhost
