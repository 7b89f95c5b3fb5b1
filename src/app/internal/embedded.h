// Files compiled into the program, as the build stored them (the start page
// Brotli-compressed, the product icon as its PNG). The definitions are
// generated at build time.
#pragma once

#include <cstddef>

namespace tessaly::app::internal {

extern const unsigned char kIndexHtmlBrotli[];
extern const std::size_t kIndexHtmlBrotliSize;

extern const unsigned char kIconPng[];
extern const std::size_t kIconPngSize;

}  // namespace tessaly::app::internal
