/*
 * Shows and closes notifications through the backend, whose calls belong on the main thread. A
 * plain notification may be asked for on another thread.
 */
#include "shell/facilities/notifier.h"

#include <memory>

#include "shell/main_thread.h"

namespace tessaly::shell {

Result<void> Notifier::show(const std::string& title, const std::string& body) const {
  // Both texts are captured by value, since a queued call can run after the caller's strings are
  // gone.
  return runOnMain(backend_, [&backend = backend_, title, body] { return backend.showNotification(title, body); });
}

Result<NotificationId> Notifier::showActionable(const std::string& title, const std::string& body,
                                                NotificationActions actions) const {
  if (!backend_.isMainThread()) return fail("notify: not on the main thread");
  return backend_.showActionableNotification(title, body, std::move(actions));
}

void Notifier::close(NotificationId id) const {
  if (backend_.isMainThread()) backend_.closeNotification(id);
}

Result<void> NotificationFacility::init(App& app) {
  app.manage(std::make_shared<Notifier>(app.backend()));
  return {};
}

}  // namespace tessaly::shell
