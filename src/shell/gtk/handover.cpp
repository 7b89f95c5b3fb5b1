/*
 * Turns a Handover into one byte string and back. Decoding walks an offset through the bytes and
 * keeps nothing between calls, so each attempt needs the message from its first byte. Input that
 * is merely short gives nullopt, while input that more bytes could not mend gives an error.
 */
#include "shell/gtk/handover.h"

#include <cstdint>

namespace tessaly::shell::internal {
namespace {

void putLength(std::string& out, std::size_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  // Highest byte first: 300 goes out as 00 00 01 2c.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

// Reads a length at `at`; false when fewer than four bytes are left.
bool getLength(std::string_view bytes, std::size_t& at, std::size_t& value) {
  if (bytes.size() - at < 4) return false;
  std::uint32_t v = 0;
  // Without the cast, a byte of 0x80 or more could be sign-extended over the bits already
  // gathered.
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  at += 4;
  value = v;
  return true;
}

}  // namespace

std::string encodeHandover(const Handover& handover) {
  std::string out;
  putLength(out, handover.args.size());
  for (const auto& arg : handover.args) {
    putLength(out, arg.size());
    out += arg;
  }
  // The count covers the arguments alone; "/" with token "t" becomes one string of length 3.
  std::string last = handover.workingDirectory;
  if (!handover.activationToken.empty()) {
    last += '\0';
    last += handover.activationToken;
  }
  putLength(out, last.size());
  out += last;
  return out;
}

Result<std::optional<Handover>> decodeHandover(std::string_view bytes) {
  if (bytes.size() > kMaxHandoverBytes) return fail("handover: message too long");
  std::size_t at = 0;
  std::size_t count = 0;
  if (!getLength(bytes, at, count)) return std::optional<Handover>{};
  if (count > kMaxHandoverArgs) return fail("handover: too many arguments");
  Handover handover;
  // The working directory is the string after the arguments.
  for (std::size_t i = 0; i <= count; ++i) {
    std::size_t length = 0;
    if (!getLength(bytes, at, length)) return std::optional<Handover>{};
    // Checked before waiting for the bytes, so an oversized length fails at once.
    if (length > kMaxHandoverBytes) return fail("handover: message too long");
    // `at` never passes the end, so this subtraction cannot wrap.
    if (bytes.size() - at < length) return std::optional<Handover>{};
    std::string text(bytes.substr(at, length));
    at += length;
    if (i < count) {
      handover.args.push_back(std::move(text));
    } else {
      const std::size_t nul = text.find('\0');
      if (nul != std::string::npos) {
        // Only a token is sent after the NUL; one form per message keeps
        // the encoding canonical.
        if (nul + 1 == text.size()) return fail("handover: an empty activation token");
        // Copied out before the resize below cuts it off.
        handover.activationToken = text.substr(nul + 1);
        text.resize(nul);
      }
      handover.workingDirectory = std::move(text);
    }
  }
  if (at != bytes.size()) return fail("handover: bytes after the message");
  return std::optional<Handover>(std::move(handover));
}

}  // namespace tessaly::shell::internal
