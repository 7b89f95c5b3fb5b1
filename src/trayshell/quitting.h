// The application-wide quitting flag, registered once in the state registry.
// Set when the program is on its way out (the tray's Quit, the exit path, an
// update install); read by the close-to-tray rule, the cookie poll and the
// run-event handler. Read and written atomically, without a lock.
#pragma once

#include <atomic>

#include "shell/app.h"

namespace tessaly::trayshell {

struct QuittingFlag {
  std::atomic<bool> value{false};
};

// False while no flag is registered (before initTrayShell).
inline bool isQuitting(const shell::App& app) {
  auto flag = app.tryState<QuittingFlag>();
  return flag && flag->value.load();
}

// Does nothing while no flag is registered.
inline void setQuitting(const shell::App& app, bool quitting) {
  if (auto flag = app.tryState<QuittingFlag>()) flag->value.store(quitting);
}

}  // namespace tessaly::trayshell
