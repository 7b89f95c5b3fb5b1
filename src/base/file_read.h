// Whole-file reads of the files that hold the user's state. Only a regular
// file is read: a symbolic link is not followed and a FIFO or a device is
// neither waited on nor read, and a file over the size limit is refused
// before it is read into memory.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace tessaly {

enum class ReadFailure {
  Missing,     // no such file
  NotRegular,  // a symbolic link, a folder, a FIFO, a device, a socket
  TooLarge,    // more than the limit
  Io,          // any other failure of the system's calls
};

struct ReadError {
  ReadFailure kind;
  std::string text;  // "not a regular file", "larger than 1048576 bytes", the call's error
};

// The bytes of the regular file at `path`, at most `maxBytes` of them.
std::expected<std::string, ReadError> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace tessaly
