// The tray icon and its menu: the menu model built from the settings record,
// the icon's and the menu's handlers, the three events by which the tray
// talks to the rest of the program, and the quit sequence with the host's
// before-quit hook.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/app.h"
#include "shell/menu.h"
#include "trayshell/tray_state.h"

namespace tessaly::trayshell {

// The id the tray icon is found by, for menu rebuilds and at quit.
inline constexpr std::string_view kTrayId = "main-tray";

// Events the tray emits to every listener of the application.
// The user chose one of the host's extra items.
struct TrayAction {
  static constexpr std::string_view kName = "tray:action";
  std::string itemId;  // the extra item's own id, without the menu's prefix
};
// The user asked for an update check.
struct CheckUpdates {
  static constexpr std::string_view kName = "tray:check-updates";
};
// The user flipped a switch of the settings record.
struct SettingsChanged {
  static constexpr std::string_view kName = "settings:changed";
  PersistedSettings settings;  // the record after the change
};

// Menu item ids. An extra item's id is the prefix followed by its own id.
namespace menu_id {
inline constexpr std::string_view kShow = "show";
inline constexpr std::string_view kHide = "hide";
inline constexpr std::string_view kAlwaysOnTop = "always-on-top";
inline constexpr std::string_view kStartMinimised = "start-minimised";
inline constexpr std::string_view kExtraPrefix = "extra:";
inline constexpr std::string_view kCheckUpdates = "check-updates";
inline constexpr std::string_view kVersion = "version";
inline constexpr std::string_view kQuit = "quit";
}  // namespace menu_id

// How long the quit sequence waits for the before-quit hook.
inline constexpr std::chrono::seconds kBeforeQuitWait{5};

// The menu for a state, a copy of its record and the application version, top
// to bottom: Show, Hide (when configured), separator, Always on Top (when
// configured), Start Minimised, the extra items between separators (when
// there are any), separator, Check for Updates, the disabled version, Quit.
shell::Menu trayMenu(const TrayBaseState& state, const PersistedSettings& record, std::string_view version);

// The menu from the registered state; an error before initTrayShell.
Result<shell::Menu> buildTrayMenu(const shell::App& app);

// Creates the tray icon "main-tray" with the application's default window
// icon, `tooltip` (the app name when none), the menu and the two handlers.
// Main thread; after initTrayShell. Then starts the periodic update checks
// when an updater facility is registered. Errors: "tray shell: not initialised",
// "default window icon", or the shell's.
Result<void> createTray(const shell::App& app, std::optional<std::string> tooltip = std::nullopt);

// Rebuilds the menu and installs it on the tray icon; nothing when there is
// no tray icon.
Result<void> refreshTrayMenu(const shell::App& app);

// The tray icon handler: a left click (on release) or a left double click
// shows the window; nothing else does anything here.
void onTrayIconEvent(const shell::App& app, const shell::TrayIconEvent& event);

// The menu-event handler, by the chosen item's id.
void onTrayMenuItem(const shell::App& app, std::string_view id);

// Sets the quitting flag and, on the "quit" thread, runs the before-quit
// hook, then destroys the main window, hides the tray icon and ends the
// application with status 0. Returns at once: true when it started that
// sequence, false when an earlier call had (it then only sets the flag).
bool quitApplication(const shell::App& app);

// Runs the before-quit hook on the "before-quit" thread and waits for it for
// at most 5 seconds. With `consume` the hook is taken out and runs at most
// once; without it, it stays set.
void runBeforeQuitHook(const shell::App& app, bool consume);

}  // namespace tessaly::trayshell
