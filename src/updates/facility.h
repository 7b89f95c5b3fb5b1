// The updater facility: holds the updater's settings for the update flow and
// tells the tray how to start checks. The run operation registers it among
// the tray shell's facilities.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/app.h"
#include "updates/updater.h"

namespace tessaly::updates {

// True in release builds (the build type is Release, RelWithDebInfo or
// MinSizeRel), false in development builds. Only release builds install.
bool isReleaseBuild();

struct UpdaterFacilityOptions {
  // The updater's settings. An empty current version is taken from the
  // application's configuration, a missing package installer is the
  // backend's.
  UpdaterConfig config;
  bool releaseBuild = isReleaseBuild();
};

// Registered as application state by UpdaterFacility.
class UpdaterService {
 public:
  UpdaterService(UpdaterConfig config, bool releaseBuild);

  // A new updater from the settings, as each check makes one.
  Result<Updater> create() const;
  bool releaseBuild() const { return releaseBuild_; }
  // Whether this build installs an update, or only announces it.
  bool installsUpdates() const { return installsItsOwnUpdates(config_.platform); }
  // The program's version as a semantic-version text.
  std::string currentVersion() const;

  // Checks may run side by side, but only one of them installs at a time,
  // and none once an installer has started.
  std::mutex& installLock() { return installLock_; }
  std::atomic<bool>& installerStarted() { return installerStarted_; }

 private:
  UpdaterConfig config_;
  bool releaseBuild_;
  std::mutex installLock_;
  std::atomic<bool> installerStarted_{false};
};

class UpdaterFacility : public shell::Facility {
 public:
  explicit UpdaterFacility(UpdaterFacilityOptions options);

  std::string_view name() const override { return "updater"; }
  // Registers UpdaterService and the tray's way to start checks.
  Result<void> init(shell::App& app) override;

 private:
  UpdaterFacilityOptions options_;
};

}  // namespace tessaly::updates
