/*
 * Replaces a file's content so that a reader of the path finds either the old bytes or the new
 * ones, and creates the private folders such files live in. The bytes go to a temporary file that
 * is synced and closed, a rename puts it in place, and a sync of the folder makes the rename
 * itself last. Temporary names carry the process id, which lets a separate sweep recognise those
 * that other runs left behind. Failures come back as text naming the step that failed.
 */
#include "base/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "base/unique_fd.h"

namespace tessaly {
namespace {

std::string errnoText(int code) { return std::generic_category().message(code); }

std::string describe(const char* step, const std::filesystem::path& path, int code) {
  return std::string(step) + " " + path.string() + ": " + errnoText(code);
}

// A bare name such as "settings.json" has an empty parent, which can be neither opened nor listed,
// so it becomes ".".
std::filesystem::path folderOf(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// write(2) may take only part of the bytes, so the loop moves on by what was accepted until
// nothing is left. Empty content succeeds without a call.
Result<void> writeAll(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errnoText(errno));
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

Result<void> writeTemporary(const std::filesystem::path& tmp, std::string_view bytes) {
  // A file left at this name by an earlier run may have another mode, or be
  // a link planted there; start from nothing so that O_EXCL creates the
  // file itself with the mode given here.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return fail(describe("remove", tmp, errno));

  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return fail(describe("open", tmp, errno));
  // The umask can only take bits away; set the mode exactly before any byte
  // of the content exists.
  if (::fchmod(fd.get(), 0600) != 0) return fail(describe("chmod", tmp, errno));
  if (auto written = writeAll(fd.get(), bytes); !written)
    return fail("write " + tmp.string() + ": " + written.error());
  // The content must reach the disk before the caller renames the file; otherwise a crash could
  // leave the final name on an incomplete file.
  while (::fsync(fd.get()) != 0) {
    if (errno != EINTR) return fail(describe("fsync", tmp, errno));
  }
  // Closed by hand because a close can still report a write error, which must stop the rename.
  if (fd.close() != 0) return fail(describe("close", tmp, errno));
  return {};
}

}  // namespace

Result<void> createPrivateDirectories(const std::filesystem::path& dir) {
  if (dir.empty()) return {};

  // Walk up to the first folder that exists, then create the rest top-down.
  std::vector<std::filesystem::path> missing;
  // With only "/a" present, "/a/b/c" collects "/a/b/c" and then "/a/b"; the second loop runs
  // backwards so that each parent exists before its child. Folders already there keep their mode.
  std::filesystem::path at = dir;
  while (!at.empty()) {
    struct stat info {};
    if (::stat(at.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return fail(at.string() + ": not a folder");
      break;
    }
    if (errno != ENOENT) return fail(describe("stat", at, errno));
    missing.push_back(at);
    std::filesystem::path parent = at.parent_path();
    // The root is its own parent, so without this test the walk would not end there. A relative
    // path ends at the empty path instead.
    if (parent == at) break;
    at = std::move(parent);
  }

  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) == 0) {
      // The umask may have removed bits from the mode given to mkdir.
      if (::chmod(it->c_str(), 0700) != 0) return fail(describe("chmod", *it, errno));
      continue;
    }
    const int code = errno;
    struct stat info {};
    // Another thread or process may have made it in the meantime.
    if (code == EEXIST && ::stat(it->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    return fail(describe("mkdir", *it, code));
  }
  return {};
}

// The last extension is replaced, not extended: in process 4242 "settings.json" gives
// "settings.tmp.4242". The result stays in the same folder, as the rename needs a single file
// system.
std::filesystem::path temporaryPathFor(const std::filesystem::path& path) {
  std::filesystem::path tmp = path;
  tmp.replace_extension("tmp." + std::to_string(::getpid()));
  return tmp;
}

Result<std::size_t> removeStaleTemporaries(const std::filesystem::path& path) {
  // Must match the names temporaryPathFor builds, hence the stem without its extension.
  const std::string prefix = path.stem().string() + ".tmp.";
  const std::string own = prefix + std::to_string(::getpid());
  std::error_code error;
  std::filesystem::directory_iterator entries(folderOf(path), error);
  if (error) {
    // No folder yet means nothing to sweep, which counts as success.
    if (error == std::errc::no_such_file_or_directory) return 0;
    return fail("list " + folderOf(path).string() + ": " + error.message());
  }
  std::size_t removed = 0;
  std::string firstError;
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const auto& entry = *entries;
    const std::string name = entry.path().filename().string();
    // For "settings.json", "settings.tmp.77" qualifies, while "settings.tmp." and
    // "settings.tmp.7a" stay, as does this process's own file, which may be in use.
    if (!name.starts_with(prefix) || name == own || name.size() == prefix.size()) continue;
    if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    // unlink, not a recursive removal: a folder by that name is not ours.
    if (::unlink(entry.path().c_str()) == 0) {
      ++removed;
    } else if (errno != ENOENT && firstError.empty()) {
      // One stubborn entry doesn't stop the sweep: the first error is kept and returned at the
      // end, even if other files were removed. A file that has already vanished is no error.
      firstError = describe("remove", entry.path(), errno);
    }
  }
  if (error && firstError.empty()) firstError = "list " + folderOf(path).string() + ": " + error.message();
  if (!firstError.empty()) return fail(firstError);
  return removed;
}

Result<void> writeFileDurably(const std::filesystem::path& path, std::string_view bytes,
                              const std::filesystem::path& tmp) {
  if (auto written = writeTemporary(tmp, bytes); !written) return fail("write tmp: " + written.error());

  // From here on the new content is visible at the path, so a failure reported below means only
  // that its survival of a crash is not assured.
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("rename: " + errnoText(errno));

  const std::filesystem::path folder = folderOf(path);
  UniqueFd dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.get() < 0) return fail("sync folder: " + describe("open", folder, errno));
  while (::fsync(dirFd.get()) != 0) {
    if (errno != EINTR) return fail("sync folder: " + errnoText(errno));
  }
  return {};
}

Result<void> writeFileDurably(const std::filesystem::path& path, std::string_view bytes) {
  return writeFileDurably(path, bytes, temporaryPathFor(path));
}

}  // namespace tessaly
