/*
 * Connects the updater to the application. On init, gaps in the configured settings are filled
 * from the app, and the result is stored as an UpdaterService that the checks in flow.cpp look up.
 * The tray gets two callbacks, one for an interactive check and one that starts the daily loop.
 */
#include "updates/facility.h"

#include <memory>
#include <utility>

#include "trayshell/update_checks.h"
#include "updates/flow.h"
#include "updates/semver.h"

namespace tessaly::updates {

UpdaterService::UpdaterService(UpdaterConfig config, bool releaseBuild)
    : config_(std::move(config)), releaseBuild_(releaseBuild) {}

Result<Updater> UpdaterService::create() const { return Updater::create(config_); }

std::string UpdaterService::currentVersion() const {
  auto parsed = SemVer::parse(config_.currentVersion);
  // A version that does not parse is returned as configured, so dialogs still have a text to show.
  return parsed ? parsed->toString() : config_.currentVersion;
}

UpdaterFacility::UpdaterFacility(UpdaterFacilityOptions options) : options_(std::move(options)) {}

Result<void> UpdaterFacility::init(shell::App& app) {
  // Works on a copy, so the defaults filled in below never reach options_.
  UpdaterConfig config = options_.config;
  if (config.currentVersion.empty()) config.currentVersion = app.config().version;
  if (!config.installPackage) {
    // Holds a plain pointer to the app's backend, which must therefore outlive every updater made
    // from these settings.
    config.installPackage = [backend = &app.backend()](const std::filesystem::path& package) {
      return backend->installPackage(package);
    };
  }
  app.manage(std::make_shared<UpdaterService>(std::move(config), options_.releaseBuild));
  app.manage(std::make_shared<trayshell::UpdateChecks>(trayshell::UpdateChecks{
      [](const shell::App& handle) { checkForUpdates(handle, CheckMode::Interactive); },
      [](const shell::App& handle) { return startPeriodicUpdateChecks(handle); }}));
  return {};
}

}  // namespace tessaly::updates
