#include "base/json.h"

#include <exception>
#include <string>

namespace tessaly {
namespace {

// nlohmann prefixes its messages with an id such as
// "[json.exception.parse_error.101] "; the rest is what a user can act on.
std::string withoutExceptionId(std::string_view message) {
  if (!message.empty() && message.front() == '[') {
    if (const auto end = message.find("] "); end != std::string_view::npos) message.remove_prefix(end + 2);
  }
  return std::string(message);
}

// nlohmann's lexer takes a NUL byte for the end of the input and ignores the
// rest, so "{}\0garbage" would parse. A NUL is never valid JSON (raw control
// characters are not allowed in strings either), so it is refused up front.
std::string nulByteError(std::string_view text, std::size_t at) {
  const std::string_view before = text.substr(0, at);
  std::size_t line = 1;
  for (const char ch : before) line += ch == '\n' ? 1 : 0;
  const std::size_t lineStart = before.rfind('\n');
  const std::size_t column = lineStart == std::string_view::npos ? at + 1 : at - lineStart;
  return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
         ": NUL byte in JSON text";
}

}  // namespace

Result<nlohmann::json> parseJson(std::string_view text) {
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) return fail(nulByteError(text, nul));
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return fail(withoutExceptionId(e.what()));
  } catch (const std::exception& e) {
    return fail(std::string("parse json: ") + e.what());
  }
}

}  // namespace tessaly
