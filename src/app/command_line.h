// The program's command line: the options it takes of its own, the ones it
// leaves to the toolkit, and the help and version texts. Anything else is
// reported and ignored, because launchers, the login session and the
// updater's restart may pass arguments, and none of them may stop the
// program from starting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "buildsettings/build_settings.h"

namespace tessaly::app {

struct CommandLine {
  enum class Action { Run, Help, Version };
  // The first of --help and --version decides; otherwise the program runs.
  Action action = Action::Run;
  // Arguments that are neither the program's nor the toolkit's, in order.
  std::vector<std::string> unknown;
};

// Reads `args`, the program name first.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// What --help and --version print on standard output.
std::string helpText();
std::string versionText(std::string_view version = buildsettings::identity::kVersion);

// The one diagnostic line (without its tag) that names the ignored
// arguments, with control characters escaped so that it stays one line.
std::string unknownArgumentsMessage(const std::vector<std::string>& unknown);

}  // namespace tessaly::app
