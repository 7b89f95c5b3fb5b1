// The page scripts as the build stored them, before the build settings are
// put in. The definitions are generated at build time from scripts/*.js.
#pragma once

#include <string_view>

namespace tessaly::webhost::internal {

extern const std::string_view kFontFixSource;
extern const std::string_view kToolbarHiderSource;
extern const std::string_view kWindowChromeSource;

}  // namespace tessaly::webhost::internal
