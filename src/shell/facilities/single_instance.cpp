#include "shell/facilities/single_instance.h"

#include <cstdio>
#include <cstdlib>

namespace tessaly::shell {

// What the backend's handler reaches through a weak reference: the backend
// keeps its handler for as long as it lives, the facility goes when the
// application ends. The application is held weakly too, since the facility
// belongs to it.
struct SingleInstanceFacility::Link {
  WeakApp app;
  SecondLaunchCallback callback;
};

void endProcessNow(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

SingleInstanceFacility::SingleInstanceFacility(SecondLaunchCallback callback, std::function<void(int)> endProcess)
    : callback_(std::move(callback)), endProcess_(std::move(endProcess)) {}

SingleInstanceFacility::~SingleInstanceFacility() = default;

Result<void> SingleInstanceFacility::init(App& app) {
  link_ = std::make_shared<Link>(Link{app.weak(), callback_});
  std::weak_ptr<Link> weak = link_;
  auto claimed = app.backend().claimSingleInstance(
      [weak](std::vector<std::string> args, std::string cwd, std::string activationToken) {
        auto link = weak.lock();
        auto live = link ? link->app.lock() : std::nullopt;
        if (live && link->callback) link->callback(*live, std::move(args), std::move(cwd), std::move(activationToken));
      });
  if (!claimed) return fail(claimed.error());
  if (*claimed) return {};
  endProcess_(0);
  return fail("another instance is running and has been handed this start");
}

void SingleInstanceFacility::onRunEvent(App&, const RunEvent& event) {
  if (event.kind == RunEvent::Kind::Exit) link_.reset();
}

}  // namespace tessaly::shell
