/*
 * Builds the configuration on a separate thread, then runs the program with it on the calling
 * thread. Two helpers copy out of the record what the web host takes, so the caller can change
 * those copies without touching the record.
 */
#include "app/startup.h"

#include <atomic>
#include <optional>

#include "base/diag.h"
#include "base/thread.h"
#include "buildsettings/build_settings.h"

namespace tessaly::app {

webhost::StartupParameters startupParameters(const Configuration& config) {
  return webhost::StartupParameters{config.identity.productName,
                                    std::string(buildsettings::provider::kMainUrl)};
}

webhost::FacilitySettings facilitySettings(const Configuration& config) {
  updates::UpdaterFacilityOptions updater;
  updater.config.endpoints = config.updater.endpoints;
  updater.config.pubkey = config.updater.pubkey;
  updater.config.currentVersion = config.identity.version;
  // The record is fixed at build time; a mode it does not name keeps the
  // passive default.
  if (auto mode = updates::parseInstallMode(config.updater.windowsInstallMode)) updater.config.installMode = *mode;
  return webhost::FacilitySettings{config.permissions.openerSchemes, std::move(updater)};
}

int startup(const ConfigurationBuilder& build, const RunOperation& run, std::size_t stackBytes) {
  std::optional<Configuration> config;
  // Tells the two failures apart: still false means the thread never reached the build, true means
  // the build itself failed.
  std::atomic<bool> started{false};
  auto done = runOnThreadWithStack(stackBytes, [&] {
    started.store(true);
    config = build();
  });
  if (!done) {
    if (!started.load()) {
      diag("tessaly", "unable to create thread with 8MiB stack: " + done.error());
    } else {
      diag("tessaly", "the generated configuration failed during creation: " + done.error());
    }
    return kConfigurationFailedStatus;
  }
  // Reached only after the build succeeded, so `config` holds a value. It outlives the call, and
  // `run` may keep references to it until it returns.
  return run(*config);
}

}  // namespace tessaly::app
