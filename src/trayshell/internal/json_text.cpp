/*
 * Measures the nesting of JSON text before it is parsed and writes JSON values back in a fixed
 * layout. The writer appends to one string that is passed down the recursion, with numbers and
 * strings going through their own helpers. An error stops the writing at once and travels up
 * unchanged, leaving partial text behind, so callers must discard the string on failure.
 */
#include "trayshell/internal/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "base/ascii.h"

namespace tessaly::trayshell::internal {

// One pass with two flags for strings and escapes: {"a[":[1]} gives 2, because the bracket inside
// the key is skipped.
std::size_t nestingDepth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > deepest) deepest = depth;
        break;
      case ']':
      case '}':
        // The depth is unsigned, so a stray closing bracket at zero would wrap it to a huge value.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return deepest;
}

std::string numberText(double value) {
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  // Without a precision argument to_chars gives the shortest text that reads back exactly. It
  // writes no terminating NUL, so the string is built up to result.ptr.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  // A whole value such as 1 comes out as "1" and would be read back as an integer; the suffix
  // makes it "1.0".
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

Result<void> appendString(std::string& out, std::string_view text) {
  // Checked before anything is appended, so a refused string leaves the output untouched.
  if (!isValidUtf8(text)) return fail("a string is not valid UTF-8");
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          appendHexByte(out, static_cast<unsigned char>(c), HexCase::Lower);
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return {};
}

namespace {

void appendIndent(std::string& out, std::size_t level) { out.append(2 * level, ' '); }

}  // namespace

// The opening bracket gets no indent, because the caller has already placed the cursor, perhaps
// after a key. At level 1 the array [1] has its element indented by four spaces and its closing
// bracket by two.
Result<void> appendPretty(std::string& out, const nlohmann::json& value, std::size_t level) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
    case Type::discarded:
      out += "null";
      return {};
    case Type::boolean:
      out += value.get<bool>() ? "true" : "false";
      return {};
    case Type::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return {};
    // Kept apart from the signed case because values above the signed 64-bit maximum would not
    // survive that conversion.
    case Type::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return {};
    case Type::number_float:
      out += numberText(value.get<double>());
      return {};
    case Type::string:
      return appendString(out, value.get_ref<const std::string&>());
    case Type::array: {
      if (value.empty()) {
        out += "[]";
        return {};
      }
      out += "[\n";
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ",\n";
        first = false;
        appendIndent(out, level + 1);
        if (auto ok = appendPretty(out, element, level + 1); !ok) return ok;
      }
      out += '\n';
      appendIndent(out, level);
      out += ']';
      return {};
    }
    case Type::object: {
      if (value.empty()) {
        out += "{}";
        return {};
      }
      out += "{\n";
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const nlohmann::json::object_t&>()) {
        if (!first) out += ",\n";
        first = false;
        appendIndent(out, level + 1);
        // Keys need the same escaping and UTF-8 check as string values.
        if (auto ok = appendString(out, key); !ok) return ok;
        out += ": ";
        if (auto ok = appendPretty(out, member, level + 1); !ok) return ok;
      }
      out += '\n';
      appendIndent(out, level);
      out += '}';
      return {};
    }
    case Type::binary:
      break;
  }
  return fail("a value has no JSON form");
}

}  // namespace tessaly::trayshell::internal
