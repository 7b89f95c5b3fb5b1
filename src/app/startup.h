// Start-up: the configuration record is built on a thread of its own with a
// generous stack, then handed to the run operation.
#pragma once

#include <cstddef>
#include <functional>

#include "app/configuration.h"
#include "webhost/run.h"
#include "webhost/setup.h"

namespace tessaly::app {

inline constexpr std::size_t kConfigurationStackBytes = 8 * 1024 * 1024;
// The exit status when the configuration record cannot be built.
inline constexpr int kConfigurationFailedStatus = 101;

using ConfigurationBuilder = std::function<Configuration()>;
// Runs the application with the record; returns the process exit status.
using RunOperation = std::function<int(const Configuration&)>;

// What the entry point hands the run operation: the product name as the
// application title, and the provider's main URL.
webhost::StartupParameters startupParameters(const Configuration& config);

// What the run operation's facilities take from the record: the opener's
// schemes and the updater's settings (endpoints, key, install mode and the
// program's version).
webhost::FacilitySettings facilitySettings(const Configuration& config);

// Builds the record with `build` on a thread with a stack of `stackBytes`
// and returns what `run` returns. When the thread cannot be created or the
// build throws, writes one diagnostic line and returns 101 without running.
int startup(const ConfigurationBuilder& build, const RunOperation& run,
            std::size_t stackBytes = kConfigurationStackBytes);

}  // namespace tessaly::app
