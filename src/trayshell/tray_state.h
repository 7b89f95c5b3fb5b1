// The tray shell's application-wide state: the host's configuration, the live
// settings record with its file, the host's extra menu items and the
// before-quit hook, registered once with the application by initTrayShell.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/app.h"
#include "trayshell/settings.h"

namespace tessaly::trayshell {

// A menu entry the host adds to the tray menu; choosing it emits
// "tray:action" (TrayAction) with the id.
struct ExtraMenuItem {
  std::string id;
  std::string label;

  bool operator==(const ExtraMenuItem&) const = default;
};

// The label of the program's main window.
inline constexpr std::string_view kMainWindowLabel = "main";

// What the host application hands the tray shell once, at initialisation.
struct TrayBaseConfig {
  std::string appName = "App";
  std::string settingsFileName = "settings.json";
  std::vector<ExtraMenuItem> extraMenuItems;
  std::string mainWindowLabel{kMainWindowLabel};
  // Applied when there is no usable settings file.
  ExtraSettings settingDefaults;
  bool showHideItem = true;
  bool showAlwaysOnTopItem = true;
  bool autoShowMainWindow = true;
};

// A value behind its own non-recursive lock. The lock is held only while the
// value is copied or changed; `with` must not take another tray-shell lock
// or touch a window.
template <class T>
class Locked {
 public:
  template <class F>
  decltype(auto) with(F&& fn) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(fn)(value_);
  }
  template <class F>
  decltype(auto) with(F&& fn) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(fn)(std::as_const(value_));
  }
  T copy() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

// The host's work before the program quits. It is kept in the
// application's state, so it is handed the application rather than holding
// a handle to it.
using BeforeQuitHook = std::function<void(const shell::App&)>;

// Exactly one per application, in the shell's state registry.
struct TrayBaseState {
  std::string appName;
  std::filesystem::path settingsPath;
  std::string mainWindowLabel;
  // The live record. Every change is saved while this lock is still held, so
  // the file always holds one whole record and writers never interleave.
  Locked<PersistedSettings> settings;
  Locked<std::vector<ExtraMenuItem>> extraMenuItems;
  // Empty until the host sets it; run when the program quits from the tray
  // and before an update is installed.
  Locked<BeforeQuitHook> beforeQuitHook;
  bool showHideItem = true;
  bool showAlwaysOnTopItem = true;
  bool autoShowMainWindow = true;
};

// Resolves the settings folder (the application data folder; the current
// directory, then ".", when the shell has none), creates it, reads the
// settings file and registers TrayBaseState and the quitting flag (false).
// On an error nothing is registered; setup must then fail.
Result<void> initTrayShell(const shell::App& app, TrayBaseConfig config);

// The registered state; nullptr before initTrayShell.
std::shared_ptr<TrayBaseState> trayBaseState(const shell::App& app);

// What a change to the live record came to.
enum class SettingsWrite {
  NoState,    // the tray shell is not initialised; nothing happened
  Unchanged,  // the record already held the value; nothing was written
  Saved,      // changed and written
};

// Runs `change` on the live record under its lock. When it returns true the
// record's opacity is normalised and the file is written before the lock is
// released. An error is the save's; the change stays in effect in memory.
Result<SettingsWrite> updateSettings(TrayBaseState& state,
                                     const std::function<bool(PersistedSettings&)>& change);

// Host access to extra keys (the web host's "kumuloHost"). `setExtraSetting`
// writes only when the key does not already hold an equal value;
// `removeExtraSetting` writes only when the key was there. A known member's
// name ("opacity", ...) is refused.
std::optional<nlohmann::json> extraSetting(const TrayBaseState& state, std::string_view key);
Result<SettingsWrite> setExtraSetting(TrayBaseState& state, const std::string& key, nlohmann::json value);
Result<SettingsWrite> removeExtraSetting(TrayBaseState& state, std::string_view key);

// The same, looking the state up; NoState (or nullopt) when there is none.
std::optional<nlohmann::json> extraSetting(const shell::App& app, std::string_view key);
Result<SettingsWrite> setExtraSetting(const shell::App& app, const std::string& key, nlohmann::json value);
Result<SettingsWrite> removeExtraSetting(const shell::App& app, std::string_view key);

// Runs `edit` on the extra keys under the record's lock; when it returns
// true the file is written before the lock is released. For a host that
// reads and changes several of its keys in one step.
Result<SettingsWrite> editExtraSettings(TrayBaseState& state, const std::function<bool(ExtraSettings&)>& edit);
Result<SettingsWrite> editExtraSettings(const shell::App& app, const std::function<bool(ExtraSettings&)>& edit);

// Stores opacity 1.0 unless the record holds it already (within the 64-bit
// machine epsilon), and writes the file when it changed.
Result<SettingsWrite> resetStoredOpacity(TrayBaseState& state);

// The record's snapshot (settingsSnapshot), taken under its lock.
nlohmann::json settingsSnapshot(const TrayBaseState& state);

// Replaces the before-quit hook (an empty function clears it); does nothing
// before initTrayShell.
void setBeforeQuitHook(const shell::App& app, BeforeQuitHook hook);
// A copy of the hook, to be run without any lock held; empty when unset.
BeforeQuitHook beforeQuitHook(const TrayBaseState& state);

}  // namespace tessaly::trayshell
