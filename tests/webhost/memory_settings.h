// An in-memory settings record for the web host's preference operations:
// counts the file writes it is asked for and can be told to fail them.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "webhost/settings_access.h"

namespace tessaly::testing {

class MemorySettings : public webhost::SettingsAccess {
 public:
  explicit MemorySettings(webhost::ExtraKeys initial = {}) : keys_(std::move(initial)) {}

  Result<void> editExtraKeys(const std::function<bool(webhost::ExtraKeys&)>& edit) override {
    std::lock_guard lock(mutex_);
    if (!edit(keys_)) return {};
    ++writes_;
    if (onWrite) onWrite(keys_);
    if (writeError_) return fail(*writeError_);
    return {};
  }

  webhost::ExtraKeys keys() const {
    std::lock_guard lock(mutex_);
    return keys_;
  }
  int writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  void failWrites(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    writeError_ = std::move(error);
  }

  // Called for each write, with the lock held, before the result is known.
  std::function<void(const webhost::ExtraKeys&)> onWrite;

 private:
  mutable std::mutex mutex_;
  webhost::ExtraKeys keys_;
  int writes_ = 0;
  std::optional<std::string> writeError_;
};

}  // namespace tessaly::testing
