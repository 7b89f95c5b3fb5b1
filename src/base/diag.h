// Diagnostics: one line on standard error per call, "[tag] message".
#pragma once

#include <string_view>

namespace tessaly {

// Writes "[tag] message\n" to standard error with a single write(2), so lines
// from different threads never interleave.
void diag(std::string_view tag, std::string_view message);

}  // namespace tessaly
