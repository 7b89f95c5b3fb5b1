// Files that come with the program (its helper process, its web engine
// module): found only from the running program's own file, never from the
// environment or the current folder, which would let outside input choose
// what the program runs.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace tessaly {

// `name` in `installedFolder`, a path relative to the program's folder (the
// installed layout), else `name` beside the program (the build tree). The
// error names where it was looked for.
Result<std::filesystem::path> programFile(std::string_view installedFolder, std::string_view name);

}  // namespace tessaly
