#include "shell/facilities/autostart.h"

namespace tessaly::shell {

Autostart::Autostart(App app, std::vector<std::string> launchArgs)
    : app_(std::move(app)), launchArgs_(std::move(launchArgs)) {}

Result<void> Autostart::enable() const { return app_.backend().setAutostart(true, launchArgs_); }
Result<void> Autostart::disable() const { return app_.backend().setAutostart(false, launchArgs_); }
Result<bool> Autostart::isEnabled() const { return app_.backend().isAutostartEnabled(); }
Result<void> Autostart::refresh() const { return app_.backend().refreshAutostart(launchArgs_); }

AutostartFacility::AutostartFacility(std::vector<std::string> launchArgs) : launchArgs_(std::move(launchArgs)) {}

Result<void> AutostartFacility::init(App& app) {
  app.manage(std::make_shared<Autostart>(app, launchArgs_));
  return {};
}

}  // namespace tessaly::shell
