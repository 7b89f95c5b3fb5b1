// UTF-8 checks for text that comes from outside (files, servers, the web
// engine) before it goes where only valid text may go (JSON, events).
#pragma once

#include <string>
#include <string_view>

namespace tessaly {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

// `text` with every byte that is not part of a valid sequence replaced by
// U+FFFD; valid text comes back unchanged.
std::string toValidUtf8(std::string_view text);

}  // namespace tessaly
