/*
 * Sorts the arguments into an action, toolkit options that are passed over, and unknown ones kept
 * for a diagnostic, and composes the texts the entry point prints. Parsing has no failure result:
 * an argument it can't place goes to the unknown list and reading goes on. The functions share no
 * changing state and depend only on their parameters and the build settings.
 */
#include "app/command_line.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "buildsettings/build_settings.h"
#include "trayshell/window_state.h"

namespace tessaly::app {
namespace {

namespace identity = buildsettings::identity;

// GTK's own options, which it takes out of the command line when it starts.
// The ones with a value take it after "=" or as the next argument.
constexpr std::array<std::string_view, 8> kToolkitOptionsWithValue = {
    "--display", "--class", "--name", "--gtk-module", "--gdk-debug", "--gdk-no-debug", "--gtk-debug", "--gtk-no-debug",
};
// Kept apart from the options above because it takes no value: the argument after it is read in
// its own right.
constexpr std::string_view kToolkitFlag = "--g-fatal-warnings";

bool isToolkitOptionWithValue(std::string_view arg) {
  for (std::string_view option : kToolkitOptionsWithValue) {
    if (arg == option) return true;
  }
  return false;
}

// Cuts at the first "=" only, so "--name=a=b" is still matched as "--name". The name must be one
// from the table: "--help=x" is not accepted here and ends up among the unknown arguments.
bool isToolkitOptionWithJoinedValue(std::string_view arg) {
  const auto equals = arg.find('=');
  return equals != std::string_view::npos && isToolkitOptionWithValue(arg.substr(0, equals));
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  // No argument ends the options ("--" included): the window state looks
  // for --start-minimised anywhere on the line, and this reading agrees.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "--version") {
      // Once an action is chosen, later ones fall through without effect and are not reported:
      // "--version --help" prints the version.
      if (line.action == CommandLine::Action::Run) {
        line.action = arg == "--help" ? CommandLine::Action::Help : CommandLine::Action::Version;
      }
    } else if (arg == trayshell::kStartMinimisedArg || arg == kToolkitFlag || isToolkitOptionWithJoinedValue(arg)) {
      continue;
    } else if (isToolkitOptionWithValue(arg)) {
      // The value is skipped unread, even when it looks like an option: in "--name --help" the
      // program still runs. When the option is the last argument, the index only moves past the
      // end and the loop stops.
      ++i;  // its value, when there is one
    } else {
      line.unknown.push_back(arg);
    }
  }
  return line;
}

std::string helpText() {
  return "Usage: tessaly [OPTION]...\n" + std::string(identity::kSummary) +
         ".\n"
         "\n"
         "  --start-minimised   start with the window in the tray (minimised when\n"
         "                      the desktop shows no tray)\n"
         "  --display=DISPLAY   use this X display (GTK's other options are taken too)\n"
         "  --help              display this help and exit\n"
         "  --version           output version information and exit\n"
         "\n"
         "One copy runs per user: starting it again brings the running window to\n"
         "the front. Other arguments are reported on standard error and ignored.\n"
         "\n"
         "Home page: <" + std::string(identity::kHomepageUrl) + ">\n"
         "Report bugs at <" + std::string(identity::kBugTrackerUrl) + ">\n";
}

std::string versionText(std::string_view version) {
  return std::string(identity::kProductName) + " " + std::string(version) + "\n";
}

std::string unknownArgumentsMessage(const std::vector<std::string>& unknown) {
  std::string message = unknown.size() == 1 ? "ignoring an unknown argument:" : "ignoring unknown arguments:";
  for (const auto& arg : unknown) {
    message += ' ';
    // Read as unsigned so that bytes from 0x80 up, such as those of UTF-8 letters, don't turn
    // negative, pass the "< 0x20" test and get escaped.
    for (unsigned char c : arg) {
      // The backslash is escaped too, so that output stays unambiguous: a line feed becomes \x0a,
      // while a typed "\x0a" becomes "\x5cx0a".
      if (c < 0x20 || c == 0x7f || c == '\\') {
        // Room for the backslash, the "x", two hex digits and the terminating zero.
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        message += escaped;
      } else {
        message += static_cast<char>(c);
      }
    }
  }
  return message;
}

}  // namespace tessaly::app
