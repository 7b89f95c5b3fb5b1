// The web host's run operation: assembles the application in its fixed
// order on a platform backend, builds it and runs the event loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "updates/facility.h"
#include "webhost/setup.h"

namespace tessaly::webhost {

using BackendFactory = std::function<std::unique_ptr<shell::Backend>()>;

// What the application is built on.
struct Platform {
  BackendFactory makeBackend;
  std::vector<std::string> args;  // the process command line, program first
  std::shared_ptr<Clock> clock = nullptr;  // the system clock when none is given
  // How a second start ends once it has handed over to the running one; the
  // shell's own way (end the process at once) when none is given.
  std::function<void(int status)> endProcess = nullptr;
};

// What the facilities the run operation registers take from the
// configuration record.
struct FacilitySettings {
  // The schemes the system-browser opener may hand to the desktop.
  std::vector<std::string> openerSchemes;
  // The updater's settings; without them there is no updater facility, and
  // the tray's "Check for Updates" checks nothing.
  std::optional<updates::UpdaterFacilityOptions> updater = std::nullopt;
};

// Registers the facilities, the setup step and the handlers in their order
// and builds the application; the event loop has not run yet.
Result<shell::App> assemble(const StartupParameters& params, shell::AppConfig config,
                            Platform platform, FacilitySettings facilities = {});

// Assembles the application and runs it until it ends; never returns. A
// build failure ends the process with a diagnostic.
[[noreturn]] void run(const StartupParameters& params, shell::AppConfig config,
                      Platform platform, FacilitySettings facilities);

}  // namespace tessaly::webhost
