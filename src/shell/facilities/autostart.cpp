/*
 * Passes the login-start requests on to the backend, together with one argument list that is fixed
 * when the facility is built. The facility copies that list into the service it registers, and the
 * backend's errors come back unchanged.
 */
#include "shell/facilities/autostart.h"

namespace tessaly::shell {

Autostart::Autostart(Backend& backend, std::vector<std::string> launchArgs)
    : backend_(backend), launchArgs_(std::move(launchArgs)) {}

Result<void> Autostart::enable() const { return backend_.setAutostart(true, launchArgs_); }
Result<void> Autostart::disable() const { return backend_.setAutostart(false, launchArgs_); }
Result<bool> Autostart::isEnabled() const { return backend_.isAutostartEnabled(); }
Result<void> Autostart::refresh() const { return backend_.refreshAutostart(launchArgs_); }

AutostartFacility::AutostartFacility(std::vector<std::string> launchArgs) : launchArgs_(std::move(launchArgs)) {}

Result<void> AutostartFacility::init(App& app) {
  app.manage(std::make_shared<Autostart>(app.backend(), launchArgs_));
  return {};
}

}  // namespace tessaly::shell
