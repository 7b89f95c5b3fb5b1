/*
 * Turns answers into length-prefixed frames and turns a byte stream back into them. The builders
 * all end in frame(), which puts the kind and payload length in front; body pieces and responses
 * first get an eight-byte number ahead of their text. On the reading side, feed() collects bytes
 * in chunks of whatever size and next() takes at most one frame per call, so a caller can repeat
 * next() until it yields nullopt. Both share a buffer and consumed_, the offset of the first
 * unread byte. The first error is kept and returned by every later next().
 */
#include "updates/fetch/protocol.h"

#include <cstdio>

namespace tessaly::updates::fetch {
namespace {

constexpr std::size_t kHeaderSize = 5;  // kind + payload length
constexpr std::size_t kNumberSize = 8;

// Lowest byte first, whatever the machine's byte order: 300 in four bytes becomes 2c 01 00 00.
void putNumber(std::string& out, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::uint64_t getNumber(std::string_view in, std::size_t bytes) {
  std::uint64_t value = 0;
  // Without the unsigned char cast, a byte of 0x80 or more could sign-extend and set all the
  // higher bits. The caller must make sure that the view holds enough bytes.
  for (std::size_t i = 0; i < bytes; ++i) value |= std::uint64_t{static_cast<unsigned char>(in[i])} << (8 * i);
  return value;
}

std::string frame(FrameKind kind, std::string_view payload) {
  std::string out;
  out.reserve(kHeaderSize + payload.size());
  out.push_back(static_cast<char>(kind));
  putNumber(out, payload.size(), 4);
  out.append(payload);
  return out;
}

std::string withNumber(std::uint64_t number, std::string_view rest) {
  std::string payload;
  putNumber(payload, number, kNumberSize);
  payload.append(rest);
  return payload;
}

std::string kindText(char kind) {
  // Printable characters appear quoted, others in hex: a newline gives 0x0a.
  if (kind >= 0x21 && kind < 0x7f) return std::string("'") + kind + "'";
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned char>(kind));
  return text;
}

}  // namespace

std::string greetingFrame() { return frame(FrameKind::Greeting, kGreeting); }

std::string dataFrame(std::string_view piece, std::optional<std::uint64_t> total) {
  return frame(FrameKind::Data, withNumber(total.value_or(kUnknownTotal), piece));
}

std::string responseFrame(long status, std::string_view reason) {
  // Cut to kMaxText because the reader refuses a longer text as a malformed frame.
  return frame(FrameKind::Response, withNumber(static_cast<std::uint64_t>(status), reason.substr(0, kMaxText)));
}

std::string overLimitFrame() { return frame(FrameKind::OverLimit, {}); }

std::string errorFrame(std::string_view description) {
  return frame(FrameKind::Error,
               description.empty() ? std::string_view("unknown error") : description.substr(0, kMaxText));
}

void FrameReader::feed(std::string_view bytes) {
  // What was read before is dropped first, so that the buffer holds at most
  // one frame and what came with it.
  if (consumed_ > 0) {
    buffer_.erase(0, consumed_);
    consumed_ = 0;
  }
  buffer_.append(bytes);
}

Result<std::optional<Frame>> FrameReader::failWith(std::string text) {
  error_ = std::move(text);
  return fail(*error_);
}

Result<std::optional<Frame>> FrameReader::next() {
  if (error_) return fail(*error_);
  const std::string_view rest = std::string_view(buffer_).substr(consumed_);
  if (rest.empty()) return std::optional<Frame>{};
  if (finished_) return failWith("bytes after the last frame");
  const char kind = rest[0];
  std::size_t least = 0;
  std::size_t most = 0;
  // The kind alone sets the allowed payload sizes, so a wrong first byte fails at once, before the
  // rest of the header arrives. A body piece of 10 bytes has a payload of 18.
  switch (static_cast<FrameKind>(kind)) {
    case FrameKind::Greeting:
      least = 1, most = kMaxText;
      break;
    case FrameKind::Data:
      least = kNumberSize + 1, most = kNumberSize + kMaxPiece;
      break;
    case FrameKind::Response:
      least = kNumberSize, most = kNumberSize + kMaxText;
      break;
    case FrameKind::OverLimit:
      least = 0, most = 0;
      break;
    case FrameKind::Error:
      least = 1, most = kMaxText;
      break;
    default:
      return failWith("a frame of unknown kind " + kindText(kind));
  }
  if (!greeted_ && static_cast<FrameKind>(kind) != FrameKind::Greeting) {
    return failWith("it does not begin with the greeting (frame " + kindText(kind) + ")");
  }
  if (greeted_ && static_cast<FrameKind>(kind) == FrameKind::Greeting) return failWith("a second greeting");
  if (rest.size() < kHeaderSize) return std::optional<Frame>{};
  const std::uint64_t length = getNumber(rest.substr(1), 4);
  // Checked before waiting for the payload, so that a bogus length near 4 GiB fails now instead of
  // making the buffer grow towards it.
  if (length < least || length > most) {
    return failWith("a frame " + kindText(kind) + " of " + std::to_string(length) + " bytes");
  }
  if (rest.size() < kHeaderSize + length) return std::optional<Frame>{};
  const std::string_view payload = rest.substr(kHeaderSize, length);
  // Only the offset moves; the bytes stay until the next feed(), because frame.text points into
  // them.
  consumed_ += kHeaderSize + length;

  Frame frame;
  frame.kind = static_cast<FrameKind>(kind);
  switch (frame.kind) {
    case FrameKind::Greeting:
      if (payload != kGreeting) {
        return failWith("it speaks \"" + std::string(payload.substr(0, 64)) + "\", not \"" + std::string(kGreeting) +
                        "\"");
      }
      greeted_ = true;
      frame.text = payload;
      break;
    case FrameKind::Data: {
      const std::uint64_t total = getNumber(payload, kNumberSize);
      if (total != kUnknownTotal) frame.total = total;
      frame.text = payload.substr(kNumberSize);
      break;
    }
    case FrameKind::Response: {
      const std::uint64_t status = getNumber(payload, kNumberSize);
      // Also keeps the value small enough for the cast to long.
      if (status < 100 || status > 999) return failWith("a response with status " + std::to_string(status));
      frame.status = static_cast<long>(status);
      frame.text = payload.substr(kNumberSize);
      finished_ = true;
      break;
    }
    case FrameKind::OverLimit:
    case FrameKind::Error:
      frame.text = payload;
      finished_ = true;
      break;
  }
  return std::optional<Frame>{frame};
}

}  // namespace tessaly::updates::fetch
