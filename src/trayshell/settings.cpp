#include "trayshell/settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <exception>
#include <limits>
#include <set>
#include <system_error>
#include <utility>

#include "base/file_read.h"
#include "base/file_write.h"
#include "trayshell/internal/json_text.h"

namespace tessaly::trayshell {
namespace {

constexpr std::string_view kOpacity = "opacity";
constexpr std::string_view kAlwaysOnTop = "alwaysOnTop";
constexpr std::string_view kStartMinimised = "startMinimised";
constexpr std::string_view kWindowBounds = "windowBounds";

std::string errnoText(int code) { return std::generic_category().message(code); }

// A settings file is a few hundred bytes; the limit only keeps a stray
// large file from being read into memory.
constexpr std::size_t kMaxSettingsBytes = 1024 * 1024;

enum class FileState { Missing, Present };

Result<FileState> probe(const std::filesystem::path& path) {
  struct stat info {};
  // Whatever is at the name (a symbolic link too) counts as present.
  if (::lstat(path.c_str(), &info) == 0) return FileState::Present;
  if (errno == ENOENT) return FileState::Missing;
  // Anything else (a folder we may not search, an I/O error) is not proof
  // that the file is absent; writing the defaults could destroy it.
  return fail("read " + path.string() + ": " + errnoText(errno));
}

// Only a regular file is read. Anything else in its place (a link, a FIFO)
// or a file over the limit is an error like an unreadable file: the start
// stops with it, and whatever is there is left as it is.
Result<std::string> readWholeFile(const std::filesystem::path& path) {
  auto read = readRegularFile(path, kMaxSettingsBytes);
  if (!read) return fail("read " + path.string() + ": " + read.error().text);
  std::string text = std::move(*read);
  if (!isValidUtf8(text)) return fail("read " + path.string() + ": not valid UTF-8");
  return text;
}

PersistedSettings defaultsWith(const ExtraSettings& defaults) {
  PersistedSettings settings;
  for (const auto& [key, value] : defaults) {
    if (key == kOpacity) {
      if (value.is_number()) settings.opacity = normaliseOpacity(value.get<double>());
    } else if (key == kAlwaysOnTop) {
      settings.alwaysOnTop = value.is_boolean() && value.get<bool>();
    } else if (key == kStartMinimised) {
      settings.startMinimised = value.is_boolean() && value.get<bool>();
    } else if (key == kWindowBounds) {
      settings.windowBounds = value;
    } else {
      settings.extra[key] = value;
    }
  }
  return settings;
}

}  // namespace

bool isKnownSettingKey(std::string_view key) {
  return key == kOpacity || key == kAlwaysOnTop || key == kStartMinimised || key == kWindowBounds;
}

double normaliseOpacity(double value) {
  if (!std::isfinite(value)) return 1.0;
  const double clamped = std::clamp(value, 0.35, 1.0);
  if (std::abs(clamped - 0.94) < 0.0001) return 1.0;
  return clamped;
}

std::optional<PersistedSettings> parseSettingsText(std::string_view text) {
  // A byte-order mark is not JSON white space, though the parser would skip it.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // The parser takes a NUL for the end of the text and would accept what
  // comes before; a NUL anywhere is text after the object, or inside it.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  if (internal::nestingDepth(text) > internal::kMaxJsonDepth) return std::nullopt;

  // The parser keeps the last of two equal keys; the reading rules refuse a
  // known key given twice, so the callback notes the top-level keys.
  std::set<std::string, std::less<>> seen;
  bool repeated = false;
  const nlohmann::json::parser_callback_t noteKeys =
      [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::key && depth == 1 && parsed.is_string()) {
          const auto& key = parsed.get_ref<const std::string&>();
          if (isKnownSettingKey(key) && !seen.insert(key).second) repeated = true;
        }
        return true;
      };

  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text.begin(), text.end(), noteKeys, /*allow_exceptions=*/false);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (repeated || !document.is_object()) return std::nullopt;

  PersistedSettings settings;
  for (auto& [key, value] : document.get_ref<nlohmann::json::object_t&>()) {
    if (key == kOpacity) {
      if (!value.is_number()) return std::nullopt;
      settings.opacity = value.get<double>();
    } else if (key == kAlwaysOnTop) {
      if (!value.is_boolean()) return std::nullopt;
      settings.alwaysOnTop = value.get<bool>();
    } else if (key == kStartMinimised) {
      if (!value.is_boolean()) return std::nullopt;
      settings.startMinimised = value.get<bool>();
    } else if (key == kWindowBounds) {
      if (!value.is_null()) settings.windowBounds = std::move(value);
    } else {
      settings.extra.emplace(key, std::move(value));
    }
  }
  return settings;
}

Result<std::string> settingsFileText(const PersistedSettings& settings) {
  std::string text;
  text.reserve(128);
  text += "{\n  \"opacity\": ";
  text += internal::numberText(settings.opacity);
  text += ",\n  \"alwaysOnTop\": ";
  text += settings.alwaysOnTop ? "true" : "false";
  text += ",\n  \"startMinimised\": ";
  text += settings.startMinimised ? "true" : "false";
  if (settings.windowBounds) {
    text += ",\n  \"windowBounds\": ";
    if (auto ok = internal::appendPretty(text, *settings.windowBounds, 1); !ok) return fail(ok.error());
  }
  for (const auto& [key, value] : settings.extra) {
    // A known name among the extra keys would be written twice, and the
    // reading rules refuse such a file.
    if (isKnownSettingKey(key)) return fail("\"" + key + "\" is not an extra key");
    text += ",\n  ";
    if (auto ok = internal::appendString(text, key); !ok) return fail(ok.error());
    text += ": ";
    if (auto ok = internal::appendPretty(text, value, 1); !ok) return fail(ok.error());
  }
  text += "\n}";
  return text;
}

Result<void> saveSettings(const std::filesystem::path& path, const PersistedSettings& settings) {
  if (auto made = createPrivateDirectories(path.parent_path()); !made) return fail("mkdir: " + made.error());
  // Writing a stand-in such as "{}" would replace every setting with its
  // default at the next start; keeping the last good file loses nothing.
  auto text = settingsFileText(settings);
  if (!text) return fail("serialise: " + text.error());
  return writeFileDurably(path, *text);
}

Result<PersistedSettings> loadSettings(const std::filesystem::path& path, const ExtraSettings& defaults) {
  auto state = probe(path);
  if (!state) return fail(state.error());

  if (*state == FileState::Present) {
    auto text = readWholeFile(path);
    if (!text) return fail(text.error());
    if (auto parsed = parseSettingsText(*text)) {
      const double normalised = normaliseOpacity(parsed->opacity);
      if (!(std::abs(normalised - parsed->opacity) <= std::numeric_limits<double>::epsilon())) {
        parsed->opacity = normalised;
        // The repaired value is in effect even if it cannot be written now.
        (void)saveSettings(path, *parsed);
      }
      return std::move(*parsed);
    }
  }

  PersistedSettings settings = defaultsWith(defaults);
  if (auto saved = saveSettings(path, settings); !saved) return fail(saved.error());
  return settings;
}

nlohmann::json settingsSnapshot(const PersistedSettings& settings) {
  try {
    nlohmann::json snapshot = nlohmann::json::object();
    snapshot["opacity"] = settings.opacity;
    snapshot["alwaysOnTop"] = settings.alwaysOnTop;
    snapshot["startMinimised"] = settings.startMinimised;
    if (settings.windowBounds) snapshot["windowBounds"] = *settings.windowBounds;
    for (const auto& [key, value] : settings.extra) snapshot[key] = value;
    return snapshot;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace tessaly::trayshell
