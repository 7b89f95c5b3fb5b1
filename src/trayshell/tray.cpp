#include "trayshell/tray.h"

#include <atomic>
#include <memory>
#include <utility>

#include "base/oneshot.h"
#include "base/thread.h"
#include "shell/facilities/autostart.h"
#include "trayshell/quitting.h"
#include "trayshell/update_checks.h"
#include "trayshell/window_state.h"

namespace tessaly::trayshell {
namespace {

using shell::MenuItem;

MenuItem action(std::string_view id, std::string label, bool enabled = true) {
  return MenuItem{MenuItem::Kind::Action, std::string(id), std::move(label), enabled, false};
}
MenuItem check(std::string_view id, std::string label, bool checked) {
  return MenuItem{MenuItem::Kind::Check, std::string(id), std::move(label), true, checked};
}
MenuItem separator() { return MenuItem{MenuItem::Kind::Separator, "", "", true, false}; }

// Flips one switch of the record and saves it; a failed save leaves the new
// value in memory for the next save to write. Returns the new value.
bool toggle(TrayBaseState& state, bool PersistedSettings::*field) {
  bool now = false;
  (void)updateSettings(state, [&](PersistedSettings& live) {
    live.*field = !(live.*field);
    now = live.*field;
    return true;
  });
  return now;
}

void settingsChanged(const shell::App& app, const TrayBaseState& state) {
  app.emit(SettingsChanged{state.settings.with([](const PersistedSettings& live) { return live; })});
  (void)refreshTrayMenu(app);
}

void toggleAlwaysOnTop(const shell::App& app, TrayBaseState& state) {
  const bool on = toggle(state, &PersistedSettings::alwaysOnTop);
  applyAlwaysOnTop(app, on);
  settingsChanged(app, state);
}

void toggleStartMinimised(const shell::App& app, TrayBaseState& state) {
  const bool on = toggle(state, &PersistedSettings::startMinimised);
  // Start at login follows the switch. The registration carries no
  // arguments: a start at login stays hidden because of the stored switch.
  const bool register_ = state.settings.with([](const PersistedSettings& live) { return live.startMinimised; });
  if (auto autostart = app.tryState<shell::Autostart>()) {
    (void)(register_ ? autostart->enable() : autostart->disable());
  }
  // Turning the switch on leaves the window as it is.
  if (!on) queueShowMainWindow(app);
  settingsChanged(app, state);
}

// Claimed by the first Quit. A second Quit chosen while the first one still
// waits for the before-quit hook would find the hook taken and end the
// program at once, cutting the hook's save short; it does nothing instead.
struct QuitSequence {
  std::atomic<bool> started{false};
};

bool claimQuitSequence(const shell::App& app) {
  if (!app.tryState<QuitSequence>()) app.manage(std::make_shared<QuitSequence>());
  auto sequence = app.tryState<QuitSequence>();
  return sequence && !sequence->started.exchange(true);
}

// The last step of quitting, on the main thread.
void finishQuit(const shell::App& app) {
  if (auto window = findMainWindow(app)) (void)window->destroy();
  if (auto tray = app.trayById(kTrayId)) (void)tray->setVisible(false);
  app.exit(0);
}

}  // namespace

shell::Menu trayMenu(const TrayBaseState& state, const PersistedSettings& record, std::string_view version) {
  shell::Menu menu;
  menu.push_back(action(menu_id::kShow, "Show " + state.appName));
  if (state.showHideItem) menu.push_back(action(menu_id::kHide, "Hide " + state.appName));
  menu.push_back(separator());
  if (state.showAlwaysOnTopItem) menu.push_back(check(menu_id::kAlwaysOnTop, "Always on Top", record.alwaysOnTop));
  menu.push_back(check(menu_id::kStartMinimised, "Start Minimised", record.startMinimised));
  const std::vector<ExtraMenuItem> extras = state.extraMenuItems.copy();
  if (!extras.empty()) {
    menu.push_back(separator());
    for (const ExtraMenuItem& item : extras) {
      menu.push_back(action(std::string(menu_id::kExtraPrefix) + item.id, item.label));
    }
  }
  menu.push_back(separator());
  menu.push_back(action(menu_id::kCheckUpdates, "Check for Updates"));
  menu.push_back(action(menu_id::kVersion, "Version " + std::string(version), false));
  menu.push_back(action(menu_id::kQuit, "Quit"));
  return menu;
}

Result<shell::Menu> buildTrayMenu(const shell::App& app) {
  auto state = trayBaseState(app);
  if (!state) return fail("tray shell: not initialised");
  return trayMenu(*state, state->settings.copy(), app.config().version);
}

Result<void> createTray(const shell::App& app, std::optional<std::string> tooltip) {
  auto state = trayBaseState(app);
  if (!state) return fail("tray shell: not initialised");
  auto menu = buildTrayMenu(app);
  if (!menu) return fail(menu.error());
  const auto& icon = app.defaultWindowIcon();
  if (!icon) return fail("default window icon");

  shell::TrayOptions options;
  options.id = std::string(kTrayId);
  options.icon = *icon;
  options.tooltip = tooltip ? std::move(*tooltip) : state->appName;
  options.menu = std::move(*menu);
  options.menuOnLeftClick = false;
  options.onMenuItem = [](shell::App& handle, const std::string& id) { onTrayMenuItem(handle, id); };
  options.onIconEvent = [](shell::App& handle, const shell::TrayIconEvent& event) { onTrayIconEvent(handle, event); };
  options.onHostAvailable = [](shell::App& handle, bool available) { onTrayHostAvailable(handle, available); };
  if (auto created = app.createTray(std::move(options)); !created) return fail(created.error());
  // The first update check runs as soon as the tray icon exists; a thread
  // that cannot start is no reason to fail the setup.
  if (auto checks = updateChecks(app); checks && checks->startPeriodic) (void)checks->startPeriodic(app);
  return {};
}

Result<void> refreshTrayMenu(const shell::App& app) {
  auto tray = app.trayById(kTrayId);
  if (!tray) return {};
  auto menu = buildTrayMenu(app);
  if (!menu) return fail(menu.error());
  return tray->setMenu(std::move(*menu));
}

void onTrayIconEvent(const shell::App& app, const shell::TrayIconEvent& event) {
  using Kind = shell::TrayIconEvent::Kind;
  if (event.button != shell::MouseButton::Left) return;
  // The icon never hides the window: a click on a visible window brings it
  // to the front again.
  if ((event.kind == Kind::Click && event.buttonUp) || event.kind == Kind::DoubleClick) {
    queueShowMainWindow(app, event.activationToken);
  }
}

void onTrayMenuItem(const shell::App& app, std::string_view id) {
  if (id == menu_id::kShow) {
    queueShowMainWindow(app);
  } else if (id == menu_id::kHide) {
    queueHideMainWindow(app);
  } else if (id == menu_id::kQuit) {
    (void)quitApplication(app);
  } else if (id == menu_id::kAlwaysOnTop) {
    if (auto state = trayBaseState(app)) toggleAlwaysOnTop(app, *state);
  } else if (id == menu_id::kStartMinimised) {
    if (auto state = trayBaseState(app)) toggleStartMinimised(app, *state);
  } else if (id == menu_id::kCheckUpdates) {
    if (auto checks = updateChecks(app); checks && checks->checkInteractively) checks->checkInteractively(app);
    app.emit(CheckUpdates{});
  } else if (id.starts_with(menu_id::kExtraPrefix)) {
    app.emit(TrayAction{std::string(id.substr(menu_id::kExtraPrefix.size()))});
  }
}

bool quitApplication(const shell::App& app) {
  setQuitting(app, true);
  if (!claimQuitSequence(app)) return false;
  (void)spawnDetached("quit", [app] {
    runBeforeQuitHook(app, true);
    if (!app.queue([](shell::App& live) { finishQuit(live); })) finishQuit(app);
  });
  return true;
}

void runBeforeQuitHook(const shell::App& app, bool consume) {
  auto state = trayBaseState(app);
  if (!state) return;
  BeforeQuitHook hook = state->beforeQuitHook.with([consume](BeforeQuitHook& slot) {
    return consume ? std::exchange(slot, nullptr) : slot;
  });
  if (!hook) return;

  auto [sender, receiver] = makeOneShot<bool>();
  // Held by the thread alone, so that a hook that throws drops it and ends
  // the wait at once.
  auto done = std::make_shared<Sender<bool>>(std::move(sender));
  if (!spawnDetached("before-quit", [app, hook = std::move(hook), done = std::move(done)] {
        hook(app);
        done->send(true);
      })) {
    return;
  }
  // A hook that takes longer goes on running on its own thread.
  (void)receiver.receive(app.clock(), kBeforeQuitWait);
}

}  // namespace tessaly::trayshell
