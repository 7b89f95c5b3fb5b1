#include "webhost/downloads.h"

#include <cstdlib>
#include <system_error>

#include "base/url.h"
#include "shell/facilities/notifier.h"

namespace tessaly::webhost {
namespace {

constexpr int kLastNumber = 9999;

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (text.size() - i <= static_cast<std::size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if (next < low || next > high) return false;
      low = 0x80;
      high = 0xBF;
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

// The path's last component as text; nothing when the path ends in no name
// ("", "/", "..", ".").
std::optional<std::string> lastComponent(const std::filesystem::path& path) {
  std::string_view text = path.native();
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  const auto slash = text.rfind('/');
  std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return std::string(name);
}

}  // namespace

std::filesystem::path downloadsFolder(const std::optional<std::filesystem::path>& knownFolder,
                                      const char* homeVariable) {
  if (knownFolder) return *knownFolder;
  if (homeVariable != nullptr) return std::filesystem::path(homeVariable) / "Downloads";
  return std::filesystem::path(".") / "Downloads";
}

std::string downloadFileName(const std::optional<std::filesystem::path>& proposed, std::string_view url) {
  if (proposed) {
    if (auto name = lastComponent(*proposed)) return *name;
  }
  if (auto parsed = Url::parse(url); parsed && !parsed->hasOpaquePath()) {
    const auto segments = parsed->pathSegments();
    if (!segments.empty() && !segments.back().empty()) return std::string(segments.back());
  }
  return "download";
}

bool pathTaken(const std::filesystem::path& path) {
  // The entry itself, not what it points to: a name held by a dangling
  // symbolic link is taken, or the download would be written through it.
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  return !error && std::filesystem::exists(status);
}

std::filesystem::path freeDestination(const std::filesystem::path& target, const PathTaken& taken) {
  if (!taken(target)) return target;
  std::filesystem::path directory = target.parent_path();
  if (directory.empty()) directory = ".";
  const std::string name = lastComponent(target).value_or("");
  // The extension follows the last ".", unless that "." opens the name.
  std::string stem = name;
  std::optional<std::string> extension;
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot != 0) {
    stem = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
  if (stem.empty() || !isUtf8(stem)) stem = "download";
  if (extension && !isUtf8(*extension)) extension.reset();
  for (int n = 1; n <= kLastNumber; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")";
    if (extension) candidate += "." + *extension;
    std::filesystem::path path = directory / candidate;
    if (!taken(path)) return path;
  }
  return target;
}

std::string finishedFileName(const std::optional<std::filesystem::path>& finalPath) {
  if (finalPath) {
    if (auto name = lastComponent(*finalPath); name && isUtf8(*name)) return *name;
  }
  return "file";
}

DownloadNotice downloadNotice(std::string_view appTitle, bool success, std::string_view fileName) {
  const std::string title(appTitle);
  const std::string name(fileName);
  if (success) return {title + " download complete", name + " saved to Downloads"};
  return {title + " download failed", "Could not download " + name};
}

bool onDownload(const shell::App& app, const std::string& appTitle, shell::DownloadEvent& event) {
  if (event.kind == shell::DownloadEvent::Kind::Requested) {
    // HOME is this platform's user-profile variable (USERPROFILE on
    // Windows); the program reads no other variable of its own.
    const std::filesystem::path folder =
        downloadsFolder(app.knownFolder(shell::KnownFolder::Downloads), std::getenv("HOME"));
    // A folder that cannot be made shows as a failed download.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    event.destination = freeDestination(folder / downloadFileName(event.destination, event.url));
    return true;
  }
  const DownloadNotice notice = downloadNotice(appTitle, event.success, finishedFileName(event.destination));
  if (auto notifier = app.tryState<shell::Notifier>()) (void)notifier->show(notice.title, notice.body);
  return true;
}

}  // namespace tessaly::webhost
