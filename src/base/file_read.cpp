/*
 * Opens a path, checks the opened file's type and size, then reads it in chunks into a string.
 * Failed system calls and refusals both become a ReadError, whose kind lets callers tell a missing
 * file from other failures. The size limit is checked once against the reported size and again for
 * each chunk.
 */
#include "base/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <system_error>

namespace tessaly {
namespace {

std::unexpected<ReadError> failure(ReadFailure kind, std::string text) {
  return std::unexpected(ReadError{kind, std::move(text)});
}

std::unexpected<ReadError> failureOf(int code) {
  if (code == ENOENT) return failure(ReadFailure::Missing, std::generic_category().message(code));
  // O_NOFOLLOW met a symbolic link at the last component.
  if (code == ELOOP) return failure(ReadFailure::NotRegular, "not a regular file (a symbolic link)");
  return failure(ReadFailure::Io, std::generic_category().message(code));
}

}  // namespace

std::expected<std::string, ReadError> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
  // writer; a regular file ignores the flag.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return failureOf(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat info {};
  // Asks about the open descriptor, not the path, so the answer holds for the file being read even
  // if the name is replaced meanwhile.
  if (::fstat(fd, &info) != 0) return failureOf(errno);
  if (!S_ISREG(info.st_mode)) return failure(ReadFailure::NotRegular, "not a regular file");
  const std::string tooLarge = "larger than " + std::to_string(maxBytes) + " bytes";
  if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) return failure(ReadFailure::TooLarge, tooLarge);

  std::string text;
  text.reserve(static_cast<std::size_t>(info.st_size));
  std::array<char, 8192> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return failureOf(errno);
    }
    // The file may have grown since fstat.
    if (static_cast<std::size_t>(n) > maxBytes - text.size()) return failure(ReadFailure::TooLarge, tooLarge);
    // Keeps text.size() at or below maxBytes, so the subtraction above cannot wrap. With a limit
    // of 10000, a first chunk of 8192 leaves room for 1808.
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace tessaly
