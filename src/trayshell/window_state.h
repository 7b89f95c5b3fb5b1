// The tray shell's control of the main window: finding it, showing it and
// bringing it to the front, hiding it to the tray, its opacity and its
// always-on-top state from the settings record, whether it is shown at
// start, and turning a close request into hiding.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace tessaly::trayshell {

// The command-line switch that keeps the window in the tray at start.
inline constexpr std::string_view kStartMinimisedArg = "--start-minimised";

// The script that takes any opacity off the page itself.
inline constexpr std::string_view kClearPageOpacityScript = "document.documentElement.style.opacity = '';";

// The main window's flags, one set per application (looked up with
// windowFlags). Atomic; no lock guards them.
struct WindowFlags {
  // Set by the show operation and by the main window gaining the focus;
  // cleared by the hide operation and by the window losing the focus.
  std::atomic<bool> mainWindowActive{false};
  // Set by the show operation; never cleared.
  std::atomic<bool> mainWindowShownOnce{false};
  // Set by the first applyStartupWindowState; never cleared.
  std::atomic<bool> startupShowDone{false};
  // Set when applyOpacity gave the page itself an opacity below 1, because
  // the window had none of its own; cleared when it took that fade off.
  std::atomic<bool> pageFaded{false};
};

// The application's flags, registered on first use.
std::shared_ptr<WindowFlags> windowFlags(const shell::App& app);

// True when any argument of the process is exactly "--start-minimised".
bool startMinimisedArgPresent(const shell::App& app);

// The stay-hidden test: the switch is present, or the settings record says
// startMinimised.
bool stayHidden(const shell::App& app);

// The label of the main window: the tray shell's configuration, or
// kMainWindowLabel before initTrayShell.
std::string mainWindowLabel(const shell::App& app);

// The window labelled as the main window; failing that, the first window the
// shell knows; otherwise none.
std::optional<shell::Window> findMainWindow(const shell::App& app);

// Shows the main window, restores it when minimised and brings it to the
// front. Main thread only. When there is no main window it looks again
// every 10 ms, six times in all, and then gives up without touching a flag.
// `activationToken` is the desktop's permission to take the focus that came
// with the user's request (a second start, a tray click, a notification
// click); empty when none came.
void showMainWindow(const shell::App& app, const std::string& activationToken = {});
// Runs showMainWindow on the main thread; on the calling thread when the task
// cannot be queued.
void queueShowMainWindow(const shell::App& app, std::string activationToken = {});

// Whether the desktop shows the program's tray icon: the icon exists and a
// tray host draws it.
bool trayHostAvailable(const shell::App& app);

// Hides the main window to the tray; never ends the program. Where the
// desktop shows no tray icon (no tray host), the window is minimised
// instead, so that the task bar still leads back to it. Main thread only.
void hideMainWindow(const shell::App& app);
void queueHideMainWindow(const shell::App& app);

// The tray host came or went. When it goes while the main window is hidden
// (and the program is not quitting), the window comes back minimised to the
// task bar, which is now the only way to it.
void onTrayHostAvailable(const shell::App& app, bool available);

// Sets the main window's always-on-top state; nothing when there is none.
void applyAlwaysOnTop(const shell::App& app, bool on);

// The native alpha of an opacity: times 255, rounded half away from zero,
// clamped to 0..255. A value that is not a number counts as fully opaque.
std::uint8_t opacityAlpha(double opacity);

// The script that fades the page itself to `opacity`, written in its
// shortest decimal form ("1", "0.5").
std::string pageOpacityScript(double opacity);

// Gives the window the native opacity; true when it took effect.
bool applyNativeOpacity(const shell::Window& window, double opacity);

// Clamps to 0..1 and gives the main window that opacity: natively, clearing
// any fade it gave the page before; or, when the native opacity did not
// take effect, by fading the page. A page it never faded is sent no script
// for full opacity, so that an ordinary start runs no script in the page.
void applyOpacity(const shell::App& app, double opacity);

// The start-up window state, applied once by the setup step: the stored
// always-on-top state and opacity; then, when the window is to stay hidden
// but no tray host shows the icon, the window minimised to the task bar;
// otherwise, unless automatic showing is off, a show at once and the
// start-up watchdog,
// which tries again about 150 ms, 550 ms and 1.75 s later for as long as the
// window has been neither active nor ever shown.
void applyStartupWindowState(const shell::App& app);

// The window-event handler: a close request of the main window hides it
// instead, unless the program is quitting; the main window's focus changes
// are tracked.
void onWindowEvent(shell::Window& window, shell::WindowEvent& event);

// The auto-show page-load rule: a finished load in the main window shows it
// if it has never been shown and is not to stay hidden.
void onPageLoadShow(const shell::Window& window, shell::PageLoadEvent event);

}  // namespace tessaly::trayshell
