// Desktop notifications of the application: a title and a body, shown the
// desktop's default way.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/app.h"

namespace tessaly::shell {

// Registered as application state by NotificationFacility; look it up with
// `app.tryState<Notifier>()`. It holds the backend, as the other services
// do, so that the application's state holds no handle to the application.
class Notifier {
 public:
  explicit Notifier(Backend& backend) : backend_(backend) {}

  // Shows a notification. From a thread other than the main thread the
  // request is queued, and the result says only whether it could be.
  Result<void> show(const std::string& title, const std::string& body) const;

  // Shows a notification the user can click, with the application's name
  // and icon; `actions` hear of the click and of its end. Main thread: the
  // id is what `close` takes it back with.
  Result<NotificationId> showActionable(const std::string& title, const std::string& body,
                                        NotificationActions actions) const;
  void close(NotificationId id) const;

 private:
  Backend& backend_;
};

class NotificationFacility : public Facility {
 public:
  std::string_view name() const override { return "notification"; }
  Result<void> init(App& app) override;
};

}  // namespace tessaly::shell
