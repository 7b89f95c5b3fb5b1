// How the tray reaches the update flow, which sits above the tray shell: the
// updater facility registers these two calls as application state, and the
// tray looks them up. Without an updater facility there are none, and the
// tray's "Check for Updates" only emits its event.
#pragma once

#include <functional>
#include <memory>

#include "base/result.h"
#include "shell/app.h"

namespace tessaly::trayshell {

struct UpdateChecks {
  // Starts a check with dialogs and does not wait for it.
  std::function<void(const shell::App&)> checkInteractively;
  // Starts the "updater" thread: a silent check at once, then one a day.
  std::function<Result<void>(const shell::App&)> startPeriodic;
};

// The registered calls; nullptr when no updater facility registered them.
inline std::shared_ptr<UpdateChecks> updateChecks(const shell::App& app) { return app.tryState<UpdateChecks>(); }

}  // namespace tessaly::trayshell
