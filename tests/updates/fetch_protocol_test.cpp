// The frames tessaly-fetch answers in, read strictly: a stream cut anywhere
// reads the same, and anything the helper does not write is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updates/fetch/protocol.h"

namespace tessaly::updates::fetch {
namespace {

// Builds the five bytes in front of a payload: the kind, then the length with its low byte first,
// so 15 becomes 0f 00 00 00. It checks nothing, which lets the tests announce lengths that the
// real frame functions would not produce.
std::string header(char kind, std::uint32_t length) {
  std::string out(1, kind);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
  return out;
}

// Everything the reader made of `bytes`, fed in pieces of `step` bytes:
// one line per frame, or the error.
std::string readAll(const std::string& bytes, std::size_t step) {
  FrameReader reader;
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    reader.feed(std::string_view(bytes).substr(at, step));
    // One piece may complete several frames or none, so the reader is emptied before it is fed
    // again. An empty result means that it needs more bytes; an error ends the reading, with the
    // frames read so far kept in front of it.
    while (true) {
      auto frame = reader.next();
      if (!frame) return out + "error: " + frame.error();
      if (!*frame) break;
      const Frame& f = **frame;
      out += static_cast<char>(f.kind);
      if (f.kind == FrameKind::Data) out += " " + (f.total ? std::to_string(*f.total) : std::string("?"));
      if (f.kind == FrameKind::Response) out += " " + std::to_string(f.status);
      out += " [" + std::string(f.text) + "]\n";
    }
  }
  if (reader.hasPartialFrame()) out += "partial";
  return out;
}

TEST(FetchFrames, AnAnswerReadsTheSameHoweverThePipeCutsIt) {
  const std::string answer =
      greetingFrame() + dataFrame("hello ", 11) + dataFrame("world", std::nullopt) + responseFrame(404, "Not Found");
  const std::string expected = "H [tessaly-fetch 1]\nD 11 [hello ]\nD ? [world]\nR 404 [Not Found]\n";
  // Runs from single bytes up to the whole answer at once, so a cut falls at every place, also
  // inside a header or a number.
  for (std::size_t step = 1; step <= answer.size(); ++step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(readAll(answer, step), expected);
  }
  EXPECT_EQ(readAll(greetingFrame() + overLimitFrame(), 3), "H [tessaly-fetch 1]\nL []\n");
  EXPECT_EQ(readAll(greetingFrame() + errorFrame("Could not resolve host"), 3),
            "H [tessaly-fetch 1]\nE [Could not resolve host]\n");
  // Seven bytes are the five of the header and two of the payload, so the frame stays unfinished.
  // That is no error to the reader, only a partial frame at the end.
  EXPECT_EQ(readAll(greetingFrame() + dataFrame("abc", 3).substr(0, 7), 2), "H [tessaly-fetch 1]\npartial");
}

TEST(FetchFrames, WhatTheHelperDoesNotWriteIsRefused) {
  const std::string hello = greetingFrame();
  // A data payload begins with eight bytes for the total, so a length of 8 leaves an empty piece,
  // which is refused. The largest length allowed is 8 + 65536, and one byte more gives the 65545
  // in the message below.
  const std::string number(8, '\0');
  struct Row {
    std::string name;
    std::string bytes;
    std::string error;
  };
  const Row rows[] = {
      {"no greeting", dataFrame("x", 1), "it does not begin with the greeting (frame 'D')"},
      {"another version", header('H', 15) + "tessaly-fetch 2",
       "it speaks \"tessaly-fetch 2\", not \"tessaly-fetch 1\""},
      {"a second greeting", hello + hello, "a second greeting"},
      {"an unknown kind", hello + header('Z', 0), "a frame of unknown kind 'Z'"},
      {"a control byte", hello + std::string(1, '\0'), "a frame of unknown kind 0x00"},
      {"an empty piece", hello + header('D', 8) + number, "a frame 'D' of 8 bytes"},
      {"a piece too large", hello + header('D', 8 + kMaxPiece + 1), "a frame 'D' of 65545 bytes"},
      {"a length from nowhere", hello + "R\xff\xff\xff\xff", "a frame 'R' of 4294967295 bytes"},
      {"no status", hello + header('R', 4) + "abcd", "a frame 'R' of 4 bytes"},
      {"a status below 100", hello + responseFrame(99, ""), "a response with status 99"},
      {"a status above 999", hello + responseFrame(1000, ""), "a response with status 1000"},
      {"an over-limit frame with a payload", hello + header('L', 1) + "x", "a frame 'L' of 1 bytes"},
      {"an error without a text", hello + header('E', 0), "a frame 'E' of 0 bytes"},
      {"bytes after the last frame", hello + responseFrame(200, "") + "x", "bytes after the last frame"},
      {"a frame after the last", hello + overLimitFrame() + dataFrame("x", 1), "bytes after the last frame"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // All bytes are fed at once, so a frame that is refused may follow valid ones; the search
    // below skips the lines of those.
    const std::string read = readAll(row.bytes, row.bytes.size());
    const std::size_t at = read.find("error: ");
    ASSERT_NE(at, std::string::npos) << read;
    // The 7 is the length of "error: ", so the reader's message is compared whole.
    EXPECT_EQ(read.substr(at + 7), row.error);
  }
}

}  // namespace
}  // namespace tessaly::updates::fetch
