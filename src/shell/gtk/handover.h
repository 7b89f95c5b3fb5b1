// The message a second start sends to the running instance: its arguments,
// working directory and activation token, as length-prefixed strings. Free
// of toolkit types, so that the encoding can be tested on its own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tessaly::shell::internal {

struct Handover {
  std::vector<std::string> args;
  std::string workingDirectory;
  // What the second start's launcher gave it to pass the focus on with:
  // the Wayland activation token or the X11 startup id; empty when none.
  std::string activationToken{};

  bool operator==(const Handover&) const = default;
};

// Upper bounds the running instance holds a peer to; a command line is far
// below both.
inline constexpr std::size_t kMaxHandoverBytes = 1 << 20;
inline constexpr std::size_t kMaxHandoverArgs = 4096;

// The reply byte that tells the second start its message arrived.
inline constexpr char kHandoverAck = '\x06';

// Big-endian 32-bit count of arguments, then each argument and last the
// working directory as a big-endian 32-bit length and its bytes. A token
// follows the working directory in the same string after a NUL, which no
// path holds: instances that know no token read the message as before and
// ignore the working directory anyway.
std::string encodeHandover(const Handover& handover);

// The message at the start of `bytes`: nullopt while bytes are still
// missing; an error for a message that breaks the bounds or has bytes after
// its end.
Result<std::optional<Handover>> decodeHandover(std::string_view bytes);

}  // namespace tessaly::shell::internal
