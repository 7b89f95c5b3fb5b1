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
// variable here); without that, "./Downloads". A known folder that is the
// home folder itself (how the desktop says there is no download folder)
// counts as none: a page must not drop files such as shell start-up files
// into the home folder.
std::filesystem::path downloadsFolder(const std::optional<std::filesystem::path>& knownFolder,
                                      const char* homeVariable);

// The name to save under: the last component of the path the web view
// proposes, else the last segment of the URL's path as the URL writes it
// (percent escapes kept), else "download".
std::string downloadFileName(const std::optional<std::filesystem::path>& proposed, std::string_view url);

// Claims a name for a download by creating an empty file there, in one
// step and only when nothing (no file, folder or link, not even a dangling
// one) is at the path yet: no file is ever replaced, and two downloads in
// flight never get the same name.
enum class Claim { Claimed, Taken, Failed };
using ClaimPath = std::function<Claim(const std::filesystem::path&)>;
Claim claimPath(const std::filesystem::path& path);

// Claims `target` or, when it is taken, the first free
// "<stem> (<n>).<extension>" beside it for n = 1 … 9999. Nothing when every
// one is taken or a claim fails for another reason.
std::optional<std::filesystem::path> claimDestination(const std::filesystem::path& target,
                                                      const ClaimPath& claim = claimPath);

// The name a finished download is announced with: the final path's last
// component, or "file" when there is none.
std::string finishedFileName(const std::optional<std::filesystem::path>& finalPath);

struct DownloadNotice {
  std::string title;
  std::string body;
  bool operator==(const DownloadNotice&) const = default;
};

DownloadNotice downloadNotice(std::string_view appTitle, bool success, std::string_view fileName);

// The download handler: at a request it creates the Downloads folder,
// claims a free name there and writes it into the event; when no name can
// be claimed it shows the failure notice and cancels the download (false).
// At the finish it shows the notice, and after a failure removes the name
// it claimed when nothing was written to it.
bool onDownload(const shell::App& app, const std::string& appTitle, shell::DownloadEvent& event);

}  // namespace tessaly::webhost
