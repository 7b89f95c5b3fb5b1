// The settings file's JSON text: a checker for UTF-8 and nesting depth that
// runs before the parser, and the writer of the file's layout.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/utf8.h"

namespace tessaly::trayshell::internal {

// Deeper values are refused when read: copying or writing a JSON value
// recurses once per level, and a hostile file must not exhaust the stack.
inline constexpr std::size_t kMaxJsonDepth = 128;

// The deepest nesting of arrays and objects in `text`, counting brackets
// outside strings. Meaningful for text that parses; the parser rejects the
// rest anyway.
std::size_t nestingDepth(std::string_view text);

// A 64-bit float in the shortest form that reads back to the same value,
// always with a fraction or an exponent ("1.0", "0.35", "1e+20"); "null" for
// a value that is not finite, as JSON has no form for it.
std::string numberText(double value);

// Appends `value` pretty-printed: two spaces of indent per level from
// `level`, one member or element per line, "key": value, objects' members in
// the order the value keeps them (nlohmann::json keeps ascending key order).
// Fails on a string that is not UTF-8 or a binary value.
Result<void> appendPretty(std::string& out, const nlohmann::json& value, std::size_t level);

// Appends `text` as a quoted JSON string; fails when it is not UTF-8.
Result<void> appendString(std::string& out, std::string_view text);

}  // namespace tessaly::trayshell::internal
