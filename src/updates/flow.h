// The update flow around the updater: when a check runs, what the user sees
// for each outcome (message dialogs when the user asked for the check,
// nothing otherwise), the "updater:status" events, the diagnostic lines,
// and the steps before and after installing. Release builds install a
// found update at once, without asking.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/app.h"

namespace tessaly::updates {

// Interactive: started from the tray menu; shows dialogs and emits
// "checking". Background: the daily check; shows nothing.
enum class CheckMode { Interactive, Background };

namespace status {
inline constexpr std::string_view kChecking = "checking";     // detail none
inline constexpr std::string_view kUpToDate = "uptodate";     // the current version
inline constexpr std::string_view kAvailable = "available";   // the new version
inline constexpr std::string_view kError = "error";           // the error's text
}  // namespace status

// Emitted to every listener as a check goes on.
struct UpdaterStatus {
  static constexpr std::string_view kName = "updater:status";
  std::string status;  // one of `status::`
  std::optional<std::string> detail;

  bool operator==(const UpdaterStatus&) const = default;
};

// The event for a state. The detail comes from outside (a manifest, a
// reason phrase, a server's error text); bytes of it that are not UTF-8 are
// replaced, so that a listener can always show or write it.
UpdaterStatus updaterStatus(std::string_view state, std::optional<std::string> detail);

// The thread of the periodic checks and the time between two of them.
inline constexpr std::string_view kUpdaterThread = "updater";
inline constexpr std::chrono::hours kCheckInterval{24};

// The dialogs of an interactive check, titled after the application.
shell::MessageDialog checkFailedDialog(std::string_view appName, std::string_view error);
shell::MessageDialog upToDateDialog(std::string_view appName, std::string_view current);
shell::MessageDialog installingDialog(std::string_view appName, std::string_view next, std::string_view current);
shell::MessageDialog releaseBuildNeededDialog(std::string_view appName, std::string_view next,
                                              std::string_view current);
// A build that cannot install updates (one built from source) names the
// new version and its release notes instead.
shell::MessageDialog updateAnnouncedDialog(std::string_view appName, std::string_view next, std::string_view current,
                                           std::string_view notes);
struct UpdateNotice {
  std::string title;
  std::string body;
  bool operator==(const UpdateNotice&) const = default;
};
UpdateNotice updateAnnouncedNotice(std::string_view appName, std::string_view next, std::string_view current,
                                   std::string_view notes);
shell::MessageDialog installFailedDialog(std::string_view appName, std::string_view error);

// The name in dialog titles: the tray shell's app name, or the product name
// when the tray shell is not initialised.
std::string updateAppName(const shell::App& app);

// Runs one check to its end on the calling thread: create the updater, ask
// the server, and for a newer version in a release build that installs its
// own updates set the quitting flag, run the before-quit hook (waiting at
// most 5 seconds on the app's clock), then download, verify and install; a
// successful install restarts the application as the new version. A build
// that cannot install (built from source) announces the version instead:
// a dialog in an interactive check, otherwise one notification per version.
// Package folders an earlier attempt left behind are removed first.
void runUpdateCheck(const shell::App& app, CheckMode mode);

// Runs the check on a worker thread of its own and returns at once.
void checkForUpdates(const shell::App& app, CheckMode mode);

// Starts the "updater" thread: a background check at once, then one every
// 24 hours on the app's clock, for as long as the process lives.
Result<void> startPeriodicUpdateChecks(const shell::App& app);

}  // namespace tessaly::updates
