// Start at login: registers the program with the desktop so that it starts
// when the user logs in, with launch arguments fixed when the program is
// assembled.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "shell/app.h"

namespace tessaly::shell {

// Registered as application state by AutostartFacility; look it up with
// `app.tryState<Autostart>()`. Callable from any thread. It holds the
// backend, not the application: state lives inside the application, and a
// handle to it from there would keep the application alive for ever.
class Autostart {
 public:
  Autostart(Backend& backend, std::vector<std::string> launchArgs);

  Result<void> enable() const;
  Result<void> disable() const;
  Result<bool> isEnabled() const;
  // Points an existing registration at this program, as enable() would
  // write it; no registration stays none.
  Result<void> refresh() const;

 private:
  Backend& backend_;
  std::vector<std::string> launchArgs_;
};

class AutostartFacility : public Facility {
 public:
  // `launchArgs` follow the program at a start at login.
  explicit AutostartFacility(std::vector<std::string> launchArgs = {});

  std::string_view name() const override { return "autostart"; }
  Result<void> init(App& app) override;

 private:
  std::vector<std::string> launchArgs_;
};

}  // namespace tessaly::shell
