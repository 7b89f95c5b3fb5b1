#include "webhost/downloads.h"

#include <cerrno>
#include <cstdio>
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

// Whether two paths name the same folder: the same entry on disk, or the
// same path once "." and ".." parts and trailing slashes are gone.
bool sameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error) && !error) return true;
  auto normal = [](const std::filesystem::path& path) {
    std::string text = path.lexically_normal().native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
  };
  return normal(a) == normal(b);
}

}  // namespace

std::filesystem::path downloadsFolder(const std::optional<std::filesystem::path>& knownFolder,
                                      const char* homeVariable) {
  const bool homeKnown = homeVariable != nullptr && *homeVariable != '\0';
  if (knownFolder && !(homeKnown && sameFolder(*knownFolder, homeVariable))) return *knownFolder;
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

Claim claimPath(const std::filesystem::path& path) {
  // Exclusive creation fails on anything already at the path, a symbolic
  // link included (it is not followed), so a name held by a dangling link
  // is taken too: the download is never written through it.
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "wbx");
  if (file == nullptr) return errno == EEXIST ? Claim::Taken : Claim::Failed;
  std::fclose(file);
  return Claim::Claimed;
}

std::optional<std::filesystem::path> claimDestination(const std::filesystem::path& target, const ClaimPath& claim) {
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
  // The name itself first, then the numbered ones.
  for (int n = 0; n <= kLastNumber; ++n) {
    std::filesystem::path path = target;
    if (n > 0) {
      std::string candidate = stem + " (" + std::to_string(n) + ")";
      if (extension) candidate += "." + *extension;
      path = directory / candidate;
    }
    switch (claim(path)) {
      case Claim::Claimed:
        return path;
      case Claim::Failed:
        return std::nullopt;
      case Claim::Taken:
        break;
    }
  }
  // Every name is taken: the download fails rather than replace a file.
  return std::nullopt;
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

namespace {

void showNotice(const shell::App& app, const std::string& appTitle, bool success,
                const std::optional<std::filesystem::path>& path) {
  const DownloadNotice notice = downloadNotice(appTitle, success, finishedFileName(path));
  if (auto notifier = app.tryState<shell::Notifier>()) (void)notifier->show(notice.title, notice.body);
}

// The empty file a failed download leaves at the name it claimed.
void releaseClaim(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  if (error || !std::filesystem::is_regular_file(status)) return;
  if (std::filesystem::file_size(path, error) == 0 && !error) std::filesystem::remove(path, error);
}

}  // namespace

bool onDownload(const shell::App& app, const std::string& appTitle, shell::DownloadEvent& event) {
  if (event.kind == shell::DownloadEvent::Kind::Requested) {
    // HOME is this platform's user-profile variable (USERPROFILE on
    // Windows); the program reads no other variable of its own.
    const std::filesystem::path folder =
        downloadsFolder(app.knownFolder(shell::KnownFolder::Downloads), std::getenv("HOME"));
    // A folder that cannot be made shows as a failed download.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::filesystem::path target = folder / downloadFileName(event.destination, event.url);
    auto claimed = claimDestination(target);
    if (!claimed) {
      showNotice(app, appTitle, false, target);
      return false;
    }
    event.destination = std::move(*claimed);
    return true;
  }
  if (!event.success && event.destination) releaseClaim(*event.destination);
  showNotice(app, appTitle, event.success, event.destination);
  return true;
}

}  // namespace tessaly::webhost
