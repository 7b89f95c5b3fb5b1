#include "trayshell/window_state.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "base/diag.h"
#include "base/thread.h"
#include "trayshell/quitting.h"
#include "trayshell/tray.h"
#include "trayshell/tray_state.h"

namespace tessaly::trayshell {
namespace {

using std::chrono::milliseconds;

constexpr int kShowAttempts = 6;
constexpr milliseconds kShowRetryDelay{10};

// When the startup watchdog looks again, each step after the one before.
constexpr milliseconds kWatchdogFirst{150};
constexpr milliseconds kWatchdogSecond{400};
constexpr milliseconds kWatchdogThird{1200};

bool storedStartMinimised(const shell::App& app) {
  auto state = trayBaseState(app);
  return state && state->settings.with([](const PersistedSettings& live) { return live.startMinimised; });
}

bool storedAlwaysOnTop(const shell::App& app) {
  auto state = trayBaseState(app);
  return state && state->settings.with([](const PersistedSettings& live) { return live.alwaysOnTop; });
}

// Puts the main window in the task bar, minimised: mapped, but not in the
// user's way.
void showMinimised(const shell::Window& window) {
  // Minimised before it is shown, a window is mapped minimised at once.
  (void)window.minimize();
  (void)window.show();
}

bool activeOrShown(const WindowFlags& flags) {
  return flags.mainWindowActive.load() || flags.mainWindowShownOnce.load();
}

// Retries the show for a window that did not come up at the first attempt.
void startupWatchdog(const shell::App& app) {
  auto flags = windowFlags(app);
  Clock& clock = app.clock();
  clock.sleepFor(kWatchdogFirst);
  if (activeOrShown(*flags) || startMinimisedArgPresent(app) || storedStartMinimised(app)) return;
  queueShowMainWindow(app);
  clock.sleepFor(kWatchdogSecond);
  if (activeOrShown(*flags) || stayHidden(app)) return;
  queueShowMainWindow(app);
  clock.sleepFor(kWatchdogThird);
  if (activeOrShown(*flags) || stayHidden(app)) return;
  queueShowMainWindow(app);
}

}  // namespace

std::shared_ptr<WindowFlags> windowFlags(const shell::App& app) {
  if (auto flags = app.tryState<WindowFlags>()) return flags;
  // The registry keeps the first value of a type, so threads that get here
  // together all end up with the same flags.
  app.manage(std::make_shared<WindowFlags>());
  return app.tryState<WindowFlags>();
}

bool startMinimisedArgPresent(const shell::App& app) {
  return std::ranges::any_of(app.args(), [](const std::string& arg) { return arg == kStartMinimisedArg; });
}

bool stayHidden(const shell::App& app) { return startMinimisedArgPresent(app) || storedStartMinimised(app); }

std::string mainWindowLabel(const shell::App& app) {
  auto state = trayBaseState(app);
  return state ? state->mainWindowLabel : std::string(kMainWindowLabel);
}

std::optional<shell::Window> findMainWindow(const shell::App& app) {
  // The shell's lookup by label and its list of windows are one table, so a
  // window that the lookup misses is not in the list under that label either.
  if (auto window = app.window(mainWindowLabel(app))) return window;
  auto all = app.windows();
  if (!all.empty()) return all.front();
  return std::nullopt;
}

void showMainWindow(const shell::App& app, const std::string& activationToken) {
  std::optional<shell::Window> window = findMainWindow(app);
  for (int attempt = 1; !window && attempt < kShowAttempts; ++attempt) {
    app.clock().sleepFor(kShowRetryDelay);
    window = findMainWindow(app);
  }
  if (!window) return;

  const bool alwaysOnTop = storedAlwaysOnTop(app);
  (void)window->unminimize();
  (void)window->show();
  // The native restore, show and foreground calls of other platforms are
  // what the shell's unminimise, show and focus requests do here.
  if (!alwaysOnTop) {
    // Raised above everything for a moment, so that the window comes to the
    // front even where the desktop keeps a program from taking the focus.
    (void)window->setAlwaysOnTop(true);
    (void)window->setFocus(activationToken);
    (void)window->setAlwaysOnTop(false);
  } else {
    (void)window->setFocus(activationToken);
  }
  if (auto state = trayBaseState(app)) {
    const double opacity = state->settings.with([](const PersistedSettings& live) { return live.opacity; });
    (void)applyNativeOpacity(*window, opacity);
  }

  auto flags = windowFlags(app);
  flags->mainWindowActive.store(true);
  flags->mainWindowShownOnce.store(true);
}

void queueShowMainWindow(const shell::App& app, std::string activationToken) {
  if (!app.queue([activationToken](shell::App& live) { showMainWindow(live, activationToken); }))
    showMainWindow(app, activationToken);
}

bool trayHostAvailable(const shell::App& app) {
  auto tray = app.trayById(kTrayId);
  return tray && tray->hostAvailable();
}

void hideMainWindow(const shell::App& app) {
  auto window = findMainWindow(app);
  if (!window) return;
  if (trayHostAvailable(app)) {
    // One request hides the window here; there is no separate native call.
    (void)window->hide();
  } else {
    // Nothing on the desktop would lead back to a hidden window.
    (void)window->minimize();
  }
  windowFlags(app)->mainWindowActive.store(false);
}

void onTrayHostAvailable(const shell::App& app, bool available) {
  if (available || isQuitting(app)) return;
  auto window = findMainWindow(app);
  if (!window || window->isVisible().value_or(true)) return;
  showMinimised(*window);
}

void queueHideMainWindow(const shell::App& app) {
  if (!app.queue([](shell::App& live) { hideMainWindow(live); })) hideMainWindow(app);
}

void applyAlwaysOnTop(const shell::App& app, bool on) {
  auto window = findMainWindow(app);
  if (!window) return;
  auto applied = window->setAlwaysOnTop(on);
  // Some desktops let no program keep its window above the others (Wayland
  // has no such request); the user who asked for it learns why nothing
  // changed, and the setting stays for a desktop that can.
  if (!applied && on) diag("tray", applied.error());
}

std::uint8_t opacityAlpha(double opacity) {
  if (std::isnan(opacity)) return 255;
  const double scaled = std::round(std::clamp(opacity, 0.0, 1.0) * 255.0);
  return static_cast<std::uint8_t>(scaled);
}

std::string pageOpacityScript(double opacity) {
  char digits[32];
  const auto written = std::to_chars(digits, digits + sizeof digits, opacity);
  std::string script = "document.documentElement.style.opacity = '";
  script.append(digits, written.ptr);
  script += "';";
  return script;
}

bool applyNativeOpacity(const shell::Window& window, double opacity) {
  return window.setWindowAlpha(opacityAlpha(opacity)).has_value();
}

void applyOpacity(const shell::App& app, double opacity) {
  const double value = std::clamp(opacity, 0.0, 1.0);
  auto window = findMainWindow(app);
  if (!window) return;
  auto flags = windowFlags(app);
  if (applyNativeOpacity(*window, value)) {
    if (flags->pageFaded.exchange(false)) (void)window->evaluateScript(std::string(kClearPageOpacityScript));
    return;
  }
  const bool fade = value < 1.0;
  if (flags->pageFaded.exchange(fade) || fade) (void)window->evaluateScript(pageOpacityScript(value));
}

void applyStartupWindowState(const shell::App& app) {
  auto state = trayBaseState(app);
  if (!state) return;
  const PersistedSettings record = state->settings.copy();
  applyAlwaysOnTop(app, record.alwaysOnTop);
  applyOpacity(app, record.opacity);

  if (windowFlags(app)->startupShowDone.exchange(true)) return;
  if (startMinimisedArgPresent(app) || storedStartMinimised(app)) {
    // Started minimised where no tray icon can be shown: the task bar is
    // the only way back to the window.
    if (!trayHostAvailable(app)) {
      if (auto window = findMainWindow(app)) showMinimised(*window);
    }
    return;
  }
  if (!state->autoShowMainWindow) return;
  queueShowMainWindow(app);
  // A watchdog that cannot start leaves the page-load rule to show the
  // window.
  (void)spawnDetached("", [app] { startupWatchdog(app); });
}

void onWindowEvent(shell::Window& window, shell::WindowEvent& event) {
  const shell::App app = window.app();
  switch (event.kind) {
    case shell::WindowEvent::Kind::CloseRequested:
      if (isQuitting(app)) return;
      if (window.label() != mainWindowLabel(app)) return;
      event.preventClose();
      queueHideMainWindow(app);
      return;
    case shell::WindowEvent::Kind::Focused:
      if (window.label() == mainWindowLabel(app)) windowFlags(app)->mainWindowActive.store(event.focused);
      return;
    case shell::WindowEvent::Kind::Destroyed:
      return;
  }
}

void onPageLoadShow(const shell::Window& window, shell::PageLoadEvent event) {
  if (event != shell::PageLoadEvent::Finished) return;
  const shell::App app = window.app();
  if (window.label() != mainWindowLabel(app)) return;
  if (stayHidden(app)) return;
  auto state = trayBaseState(app);
  if ((!state || state->autoShowMainWindow) && !windowFlags(app)->mainWindowShownOnce.load()) {
    queueShowMainWindow(app);
  }
}

}  // namespace tessaly::trayshell
