// Downloads: every file the hosted application offers is saved straight
// into the user's Downloads folder, without a dialog, under a name that
// never replaces an existing file, and a desktop notification tells how
// each one ended.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/types.h"

namespace tessaly::webhost {

// The Downloads folder: the known folder; without one, "Downloads" in the
// home folder named by `homeVariable` (the value of HOME, the user-profile
// variable here); without that, "./Downloads".
std::filesystem::path downloadsFolder(const std::optional<std::filesystem::path>& knownFolder,
                                      const char* homeVariable);

// The name to save under: the last component of the path the web view
// proposes, else the last segment of the URL's path as the URL writes it
// (percent escapes kept), else "download".
std::string downloadFileName(const std::optional<std::filesystem::path>& proposed, std::string_view url);

// Whether anything is at a path; an error counts as nothing.
using PathTaken = std::function<bool(const std::filesystem::path&)>;
bool pathTaken(const std::filesystem::path& path);

// `target` when it is free, else the first free "<stem> (<n>).<extension>"
// beside it for n = 1 … 9999, else `target` itself.
std::filesystem::path freeDestination(const std::filesystem::path& target, const PathTaken& taken = pathTaken);

// The name a finished download is announced with: the final path's last
// component, or "file" when there is none.
std::string finishedFileName(const std::optional<std::filesystem::path>& finalPath);

struct DownloadNotice {
  std::string title;
  std::string body;
  bool operator==(const DownloadNotice&) const = default;
};

DownloadNotice downloadNotice(std::string_view appTitle, bool success, std::string_view fileName);

// The download handler: at a request it creates the Downloads folder and
// writes the free destination into the event; at the finish it shows the
// notice. Lets every download proceed.
bool onDownload(const shell::App& app, const std::string& appTitle, shell::DownloadEvent& event);

}  // namespace tessaly::webhost
