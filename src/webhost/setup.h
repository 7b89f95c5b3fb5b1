// The setup step: what the program does once, on the main thread, when the
// event loop is first ready. Its steps run in a fixed order; the first that
// fails ends start-up with its error and no later step runs.
#pragma once

#include <string>

#include "shell/app.h"
#include "trayshell/tray_state.h"

namespace tessaly::webhost {

// Passed by value from the entry point to the run operation.
struct StartupParameters {
  std::string appTitle;  // the main window's title
  std::string mainUrl;   // the provider's hosted web application
};

// What the setup step hands the tray shell: the application title as its
// name, the tray items "refresh" and "sign-out", opacity 1.0 when there are
// no settings yet, a Show item without a Hide item, and no always-on-top
// switch.
trayshell::TrayBaseConfig trayBaseConfig(std::string appTitle);

shell::SetupStep setupStep(StartupParameters params);

}  // namespace tessaly::webhost
