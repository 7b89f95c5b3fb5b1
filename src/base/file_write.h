// Whole-file writes for files that hold the user's state. A crash or power
// loss at any instant leaves either the old or the new content, never a torn
// file, and the file is readable by the user only.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace tessaly {

// Creates `dir` and any missing parents. Every folder created here gets mode
// 0700; folders that already exist keep their mode, since one of them may be
// a folder the user chose (the current directory, say). The error is the
// failing call's text, naming the folder.
Result<void> createPrivateDirectories(const std::filesystem::path& dir);

// `path` with its extension replaced by "tmp." and the decimal process id, in
// the same folder: "cookies.json" becomes "cookies.tmp.4242". Two processes
// never share a name; writers within one process must not overlap.
std::filesystem::path temporaryPathFor(const std::filesystem::path& path);

// Removes the temporary files that writes of `path` by other processes left
// behind ("cookies.tmp.<pid>" for "cookies.json"; a kill during a write
// leaves one, with the whole new content in it). Only one instance of the
// program runs per user, so another process's file is stale; this
// process's own is left alone, since one of its writers may be at work.
// Returns how many were removed; the error names the first that could not
// be, after trying every one.
Result<std::size_t> removeStaleTemporaries(const std::filesystem::path& path);

// Replaces the content of `path` with `bytes` through `tmp`, which must be in
// the same folder: `tmp` is created anew with mode 0600 before any byte goes
// into it, written, flushed to disk and renamed over `path`; then the folder
// is flushed so that the rename itself survives a power loss. The folder must
// exist. Errors name the step: "write tmp: ...", "rename: ...",
// "sync folder: ...". A failure before the rename leaves `path` untouched
// (and may leave `tmp` behind); "sync folder" means the new content is in
// place but may not yet be on disk.
Result<void> writeFileDurably(const std::filesystem::path& path, std::string_view bytes,
                              const std::filesystem::path& tmp);

// The same, through temporaryPathFor(path).
Result<void> writeFileDurably(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tessaly
