/*
 * Builds the shared tray state once at start-up and then carries every later read and change of
 * the settings record. initTrayShell loads the file, fills a TrayBaseState and registers it; until
 * then the functions that take an App find no state and return NoState or nullopt, or do nothing.
 * The setters all end in updateSettings, which changes, normalises and saves under the record's
 * one lock. The hook has its own lock and is handed out as a copy.
 */
#include "trayshell/tray_state.h"

#include <cmath>
#include <limits>
#include <system_error>

#include "base/file_write.h"
#include "shell/facilities/autostart.h"
#include "trayshell/quitting.h"

namespace tessaly::trayshell {
namespace {

// The error_code overload keeps a failing current_path from throwing, so a failure falls through
// to ".".
std::filesystem::path settingsFolder(const shell::App& app) {
  if (auto dir = app.appDataDir()) return *dir;
  std::error_code error;
  std::filesystem::path current = std::filesystem::current_path(error);
  if (!error && !current.empty()) return current;
  return ".";
}

}  // namespace

Result<void> initTrayShell(const shell::App& app, TrayBaseConfig config) {
  // Tested before the disk is touched, so a repeated call neither cleans up nor reads the settings
  // file.
  if (app.tryState<TrayBaseState>()) return fail("tray shell: already initialised");

  const std::filesystem::path folder = settingsFolder(app);
  // A folder that cannot be made shows up as the settings file's error.
  (void)createPrivateDirectories(folder);
  // With the last fallback and the default name this is "./settings.json"; an absolute
  // settingsFileName would replace the folder altogether.
  std::filesystem::path settingsPath = folder / config.settingsFileName;
  // A run killed while it saved left its temporary file; nothing will
  // ever rename it.
  (void)removeStaleTemporaries(settingsPath);

  auto settings = loadSettings(settingsPath, config.settingDefaults);
  if (!settings) return fail(settings.error());

  auto state = std::make_shared<TrayBaseState>();
  state->appName = std::move(config.appName);
  state->settingsPath = std::move(settingsPath);
  state->mainWindowLabel = std::move(config.mainWindowLabel);
  state->settings.with([&](PersistedSettings& live) { live = std::move(*settings); });
  state->extraMenuItems.with([&](std::vector<ExtraMenuItem>& items) { items = std::move(config.extraMenuItems); });
  state->showHideItem = config.showHideItem;
  state->showAlwaysOnTopItem = config.showAlwaysOnTopItem;
  state->autoShowMainWindow = config.autoShowMainWindow;

  // Read back from the state because `settings` was moved from above.
  const bool startMinimised = state->settings.with([](const PersistedSettings& live) { return live.startMinimised; });
  // The registry keeps the first value of a type, so this settles the case of two callers that
  // both passed the test at the top.
  if (!app.manage(state)) return fail("tray shell: already initialised");
  app.manage(std::make_shared<QuittingFlag>());
  // Start at login follows the switch: an entry that an older install or a
  // build folder left behind is pointed at this program. Like the switch's
  // own registration, a failure here leaves the entry as it was.
  if (startMinimised) {
    if (auto autostart = app.tryState<shell::Autostart>()) (void)autostart->refresh();
  }
  return {};
}

std::shared_ptr<TrayBaseState> trayBaseState(const shell::App& app) { return app.tryState<TrayBaseState>(); }

Result<SettingsWrite> updateSettings(TrayBaseState& state,
                                     const std::function<bool(PersistedSettings&)>& change) {
  // The lock is not recursive: `change` must not call back into anything that reads or updates
  // this record. It must also return true if it altered something, since false skips both the
  // normalising and the save.
  return state.settings.with([&](PersistedSettings& live) -> Result<SettingsWrite> {
    if (!change(live)) return SettingsWrite::Unchanged;
    // Done before the save so that memory and file hold the same opacity.
    live.opacity = normaliseOpacity(live.opacity);
    if (auto saved = saveSettings(state.settingsPath, live); !saved) return fail(saved.error());
    return SettingsWrite::Saved;
  });
}

std::optional<nlohmann::json> extraSetting(const TrayBaseState& state, std::string_view key) {
  // The value is returned as a copy, so the caller can use it after the lock is released.
  return state.settings.with([&](const PersistedSettings& live) -> std::optional<nlohmann::json> {
    const auto found = live.extra.find(std::string(key));
    if (found == live.extra.end()) return std::nullopt;
    return found->second;
  });
}

Result<SettingsWrite> setExtraSetting(TrayBaseState& state, const std::string& key, nlohmann::json value) {
  if (isKnownSettingKey(key)) return fail("\"" + key + "\" is not an extra key");
  return updateSettings(state, [&](PersistedSettings& live) {
    const auto found = live.extra.find(key);
    // Compared by JSON value: 3 over 3 is Unchanged, and so is 3.0 over 3. A null for a missing
    // key still counts as a change and is saved.
    if (found != live.extra.end() && found->second == value) return false;
    live.extra[key] = std::move(value);
    return true;
  });
}

Result<SettingsWrite> removeExtraSetting(TrayBaseState& state, std::string_view key) {
  if (isKnownSettingKey(key)) return fail("\"" + std::string(key) + "\" is not an extra key");
  // erase returns the number of entries removed, so a missing key gives 0 and nothing is written.
  return updateSettings(state, [&](PersistedSettings& live) { return live.extra.erase(std::string(key)) > 0; });
}

std::optional<nlohmann::json> extraSetting(const shell::App& app, std::string_view key) {
  auto state = trayBaseState(app);
  if (!state) return std::nullopt;
  return extraSetting(*state, key);
}

Result<SettingsWrite> setExtraSetting(const shell::App& app, const std::string& key, nlohmann::json value) {
  auto state = trayBaseState(app);
  // Without a state the answer is NoState even for a known member's name, as the name is tested
  // only in the overload called below.
  if (!state) return SettingsWrite::NoState;
  return setExtraSetting(*state, key, std::move(value));
}

Result<SettingsWrite> removeExtraSetting(const shell::App& app, std::string_view key) {
  auto state = trayBaseState(app);
  if (!state) return SettingsWrite::NoState;
  return removeExtraSetting(*state, key);
}

Result<SettingsWrite> editExtraSettings(TrayBaseState& state, const std::function<bool(ExtraSettings&)>& edit) {
  return updateSettings(state, [&](PersistedSettings& live) { return edit(live.extra); });
}

Result<SettingsWrite> editExtraSettings(const shell::App& app, const std::function<bool(ExtraSettings&)>& edit) {
  auto state = trayBaseState(app);
  if (!state) return SettingsWrite::NoState;
  return editExtraSettings(*state, edit);
}

Result<SettingsWrite> resetStoredOpacity(TrayBaseState& state) {
  return updateSettings(state, [](PersistedSettings& live) {
    // A stored 0.5 is off by 0.5 and gets replaced; exactly 1.0 is left alone. NaN fails the
    // comparison and so is reset too.
    if (std::abs(live.opacity - 1.0) <= std::numeric_limits<double>::epsilon()) return false;
    live.opacity = 1.0;
    return true;
  });
}

nlohmann::json settingsSnapshot(const TrayBaseState& state) {
  // The inner call picks the overload for a PersistedSettings, so it does not come back here and
  // take the lock twice.
  return state.settings.with([](const PersistedSettings& live) { return settingsSnapshot(live); });
}

void setBeforeQuitHook(const shell::App& app, BeforeQuitHook hook) {
  auto state = trayBaseState(app);
  if (!state) return;
  state->beforeQuitHook.with([&](BeforeQuitHook& slot) { slot = std::move(hook); });
}

// A caller holding a copy keeps running the old hook even if setBeforeQuitHook replaces it
// meanwhile, and a hook run from the copy may itself call setBeforeQuitHook without deadlock.
BeforeQuitHook beforeQuitHook(const TrayBaseState& state) { return state.beforeQuitHook.copy(); }

}  // namespace tessaly::trayshell
