// One running instance per user: a second start of the program hands its
// arguments and working directory to the running one and ends with status 0
// before it opens any window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/app.h"

namespace tessaly::shell {

// Told, in the running instance and on the main thread, of a second start,
// with the activation token its launcher gave it (empty when none).
using SecondLaunchCallback = std::function<void(App&, std::vector<std::string> args, std::string workingDirectory,
                                                std::string activationToken)>;

// Ends the process at once with `status`, after flushing the standard
// streams. The default way a second start ends.
void endProcessNow(int status);

class SingleInstanceFacility : public Facility {
 public:
  // `endProcess` ends this start when another instance runs; it does not
  // return in the program. Should it return (a test's recorder), the build
  // fails instead, so that nothing of this start goes on.
  explicit SingleInstanceFacility(SecondLaunchCallback callback,
                                  std::function<void(int status)> endProcess = endProcessNow);
  ~SingleInstanceFacility() override;

  std::string_view name() const override { return "single-instance"; }
  Result<void> init(App& app) override;
  // Once the application has ended, a late second start reaches nobody.
  void onRunEvent(App& app, const RunEvent& event) override;

 private:
  struct Link;
  SecondLaunchCallback callback_;
  std::function<void(int)> endProcess_;
  std::shared_ptr<Link> link_;
};

}  // namespace tessaly::shell
