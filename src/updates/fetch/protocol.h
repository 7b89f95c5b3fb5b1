// What tessaly-fetch, the short-lived process that makes the updater's HTTPS
// requests, writes on its standard output, and how the program reads it.
//
// The answer is a stream of frames, each a kind byte, a payload length (four
// bytes, little-endian) and the payload:
//   'H'  the greeting, always first: kGreeting, naming the protocol version;
//   'D'  a piece of the body: the Content-Length (eight bytes, little-endian,
//        kUnknownTotal when the response has none), then 1..kMaxPiece bytes;
//   'R'  the response, last: the status (eight bytes, little-endian), then
//        the status line's reason phrase (at most kMaxText bytes, may be
//        empty);
//   'L'  the body is over the request's limit, last; no payload;
//   'E'  a transport error, last: the client's description (1..kMaxText
//        bytes).
// Nothing may follow the last frame. Anything else is not an answer of this
// version, and the reader says so rather than guessing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tessaly::updates::fetch {

inline constexpr std::string_view kGreeting = "tessaly-fetch 1";
inline constexpr std::uint64_t kUnknownTotal = UINT64_MAX;
inline constexpr std::size_t kMaxPiece = 64 * 1024;
inline constexpr std::size_t kMaxText = 4096;

enum class FrameKind : char {
  Greeting = 'H',
  Data = 'D',
  Response = 'R',
  OverLimit = 'L',
  Error = 'E',
};

// One frame as read. `text` is the body piece (Data), the reason phrase
// (Response) or the description (Error); it points into the reader's buffer
// and is valid until the next call of the reader.
struct Frame {
  FrameKind kind = FrameKind::Greeting;
  std::optional<std::uint64_t> total;  // Data: the Content-Length, when known
  long status = 0;                     // Response
  std::string_view text;
};

// The bytes of one frame, for the writer.
std::string greetingFrame();
std::string dataFrame(std::string_view piece, std::optional<std::uint64_t> total);
std::string responseFrame(long status, std::string_view reason);
std::string overLimitFrame();
std::string errorFrame(std::string_view description);

// Reads frames from the bytes given to it as they arrive. Strict: the
// greeting must come first, each frame must be one of the kinds above with a
// payload of its kind's size, and nothing may come after the last frame.
class FrameReader {
 public:
  void feed(std::string_view bytes);

  // The next whole frame; nullopt when more bytes are needed; an error when
  // the bytes cannot be this protocol (the reader stays failed).
  Result<std::optional<Frame>> next();

  // A last frame (Response, OverLimit or Error) has been read.
  bool finished() const { return finished_; }
  // Bytes that are not yet a whole frame.
  bool hasPartialFrame() const { return consumed_ < buffer_.size(); }

 private:
  Result<std::optional<Frame>> failWith(std::string text);

  std::string buffer_;
  std::size_t consumed_ = 0;
  bool greeted_ = false;
  bool finished_ = false;
  std::optional<std::string> error_;
};

}  // namespace tessaly::updates::fetch
