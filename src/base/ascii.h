// ASCII case and hexadecimal digits for protocol text (hosts, schemes,
// cookie domains, escapes, key ids), where the locale must not change the
// answer and bytes outside ASCII stay as they are.
#pragma once

#include <string>
#include <string_view>

namespace tessaly {

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string asciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = asciiLower(c);
  return lower;
}

constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

enum class HexCase { Lower, Upper };

// The digit for the low four bits of `value`.
constexpr char hexDigit(unsigned value, HexCase letters) {
  constexpr std::string_view kLower = "0123456789abcdef";
  constexpr std::string_view kUpper = "0123456789ABCDEF";
  return (letters == HexCase::Upper ? kUpper : kLower)[value & 0xfu];
}

// Appends the byte as two hexadecimal digits.
inline void appendHexByte(std::string& out, unsigned char byte, HexCase letters) {
  out += hexDigit(byte >> 4, letters);
  out += hexDigit(byte, letters);
}

}  // namespace tessaly
