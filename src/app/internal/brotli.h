// Decoding of the Brotli-compressed built-in assets.
#pragma once

#include <span>
#include <string>

#include "base/result.h"

namespace tessaly::app::internal {

// Decodes one complete Brotli stream. Fails on corrupt or truncated input
// and on bytes left over after the end of the stream.
Result<std::string> brotliDecode(std::span<const unsigned char> compressed);

}  // namespace tessaly::app::internal
