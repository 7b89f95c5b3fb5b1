// The web host's way into the user's settings record: the extra top-level
// keys the web host keeps there, edited under the settings lock, with the
// settings file written before that lock is released. The tray shell, which
// owns the record and its file, registers the implementation in the state
// registry; while none is registered the web host keeps no preferences.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tessaly::webhost {

using ExtraKeys = std::map<std::string, nlohmann::json>;

class SettingsAccess {
 public:
  virtual ~SettingsAccess() = default;
  // Runs `edit` on the extra keys with the settings lock held. When `edit`
  // returns true the settings file is written while the lock is still held
  // and the write's result is returned; otherwise nothing is written.
  virtual Result<void> editExtraKeys(const std::function<bool(ExtraKeys&)>& edit) = 0;
};

}  // namespace tessaly::webhost
