// Files compiled into the program, as the build stored them (the start page
// Brotli-compressed). The definitions are generated at build time.
#pragma once

#include <cstddef>

namespace tessaly::app::internal {

extern const unsigned char kIndexHtmlBrotli[];
extern const std::size_t kIndexHtmlBrotliSize;

}  // namespace tessaly::app::internal
