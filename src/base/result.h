// Result<T>: the return type of every operation that can fail. The error is a
// short text that names the failing step ("write tmp: permission denied");
// callers add their own prefix when they report it.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace tessaly {

template <class T>
using Result = std::expected<T, std::string>;

// Builds the error side of a Result: `return fail("open: " + reason);`
inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace tessaly
