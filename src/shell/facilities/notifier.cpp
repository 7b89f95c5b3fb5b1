#include "shell/facilities/notifier.h"

#include <memory>

namespace tessaly::shell {

Result<void> Notifier::show(const std::string& title, const std::string& body) const {
  if (app_.onMainThread()) return app_.backend().showNotification(title, body);
  App app = app_;
  if (!app_.queue([app, title, body] { (void)app.backend().showNotification(title, body); })) {
    return fail("queue: event loop has ended");
  }
  return {};
}

Result<NotificationId> Notifier::showActionable(const std::string& title, const std::string& body,
                                                NotificationActions actions) const {
  if (!app_.onMainThread()) return fail("notify: not on the main thread");
  return app_.backend().showActionableNotification(title, body, std::move(actions));
}

void Notifier::close(NotificationId id) const {
  if (app_.onMainThread()) app_.backend().closeNotification(id);
}

Result<void> NotificationFacility::init(App& app) {
  app.manage(std::make_shared<Notifier>(app));
  return {};
}

}  // namespace tessaly::shell
