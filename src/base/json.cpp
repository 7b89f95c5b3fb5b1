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

}  // namespace

Result<nlohmann::json> parseJson(std::string_view text) {
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return fail(withoutExceptionId(e.what()));
  } catch (const std::exception& e) {
    return fail(std::string("parse json: ") + e.what());
  }
}

}  // namespace tessaly
