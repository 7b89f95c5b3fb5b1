// JSON helpers over nlohmann::json that report malformed input as a Result
// instead of throwing.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tessaly {

// Parses exactly one JSON document; anything but whitespace after it is an
// error. Never throws: a malformed document comes back as the parser's
// message ("parse error at line 1, column 5: ...").
Result<nlohmann::json> parseJson(std::string_view text);

}  // namespace tessaly
