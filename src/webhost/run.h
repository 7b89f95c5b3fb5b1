// The web host's run operation: assembles the application in its fixed
// order on a platform backend, builds it and runs the event loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "webhost/setup.h"

namespace tessaly::webhost {

using BackendFactory = std::function<std::unique_ptr<shell::Backend>()>;

// What the application is built on.
struct Platform {
  BackendFactory makeBackend;
  std::vector<std::string> args;  // the process command line, program first
  Clock* clock = nullptr;         // the system clock when none is given
};

// Registers the facilities, the setup step and the handlers in their order
// and builds the application; the event loop has not run yet.
Result<shell::App> assemble(const StartupParameters& params, shell::AppConfig config,
                            Platform platform);

// Assembles the application and runs it until it ends; never returns. A
// build failure ends the process with a diagnostic.
[[noreturn]] void run(const StartupParameters& params, shell::AppConfig config,
                      Platform platform);

}  // namespace tessaly::webhost
