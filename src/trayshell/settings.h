// The user's settings record and its file, settings.json: the reading rules,
// the repairs made while reading, and the file's exact layout.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tessaly::trayshell {

// Top-level members of the file other than the four known ones, by key in
// ascending byte order; the host application's own settings ("kumuloHost").
using ExtraSettings = std::map<std::string, nlohmann::json>;

struct PersistedSettings {
  double opacity = 1.0;  // always normalised (normaliseOpacity)
  bool alwaysOnTop = false;
  bool startMinimised = false;
  // Opaque to the program: kept and written back unchanged.
  std::optional<nlohmann::json> windowBounds;
  ExtraSettings extra;

  bool operator==(const PersistedSettings&) const = default;
};

// The four members the record keeps as fields: "opacity", "alwaysOnTop",
// "startMinimised", "windowBounds". Every other key is an extra key.
bool isKnownSettingKey(std::string_view key);

// The opacity rule: not finite -> 1.0; clamped to [0.35, 1.0]; within 0.0001
// of 0.94 -> 1.0.
double normaliseOpacity(double value);

// Reads the record from `path`. A missing file, or one that breaks the
// reading rules, gives the defaults (the record with `defaults` applied),
// which are written at once. A file that parses but holds an opacity that
// needs repair is rewritten with the repaired value. A file that is there
// but cannot be read, or is not UTF-8, is an error that names it; the file
// is left as it is.
Result<PersistedSettings> loadSettings(const std::filesystem::path& path, const ExtraSettings& defaults);

// Writes the whole record to `path` so that a crash leaves the old or the new
// file (mode 0600; folders created 0700). A record that cannot be written as
// JSON (a string that is not UTF-8) is an error and the file stays as it was.
// Callers serialise the saves of one path; the live record's lock does that.
Result<void> saveSettings(const std::filesystem::path& path, const PersistedSettings& settings);

// The file's text as saveSettings writes it.
Result<std::string> settingsFileText(const PersistedSettings& settings);

// The record a file's text gives by the reading rules, the opacity as stored
// (not yet normalised); nullopt when the text is unusable.
std::optional<PersistedSettings> parseSettingsText(std::string_view text);

// The record as one JSON object with the file's members, for showing or
// logging it; null if it cannot be built.
nlohmann::json settingsSnapshot(const PersistedSettings& settings);

}  // namespace tessaly::trayshell
