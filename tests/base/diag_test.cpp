/*
 * Captures standard error to check the diagnostic writer: a call produces the tag in brackets, a
 * space, the message and a line feed, even when tag or message is empty. A second test has many
 * threads write at once and then takes the output apart line by line to show that none was split,
 * mixed or lost.
 */
#include "base/diag.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "stderr_capture.h"

namespace tessaly {
namespace {

TEST(Diag, WritesOneTaggedLine) {
  struct Row {
    std::string_view tag;
    std::string_view message;
    std::string_view expected;
  };
  const Row rows[] = {
      {"updater", "checking https://example.com/latest.json", "[updater] checking https://example.com/latest.json\n"},
      {"cookies", "", "[cookies] \n"},
      {"", "no tag", "[] no tag\n"},
      {"tray", "\xC3\xA9t\xC3\xA9", "[tray] \xC3\xA9t\xC3\xA9\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.tag) + " / " + std::string(row.message));
    test_support::StderrCapture capture;
    diag(row.tag, row.message);
    EXPECT_EQ(capture.finish(), row.expected);
  }
}

TEST(Diag, LinesFromConcurrentThreadsStayWhole) {
  constexpr int kThreads = 8;
  constexpr int kLinesPerThread = 200;
  // Long lines make a line written in several pieces very likely to be split
  // by another thread's line.
  constexpr std::size_t kMessageBytes = 2000;

  test_support::StderrCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      const std::string tag = "t" + std::to_string(t);
      // Each thread repeats its own letter, so a piece of another thread's line shows up in the
      // comparison.
      const std::string message(kMessageBytes, static_cast<char>('a' + t));
      for (int i = 0; i < kLinesPerThread; ++i) diag(tag, message);
    });
  }
  // Joined before the capture is finished, so no line is still on its way.
  for (std::thread& thread : threads) thread.join();
  const std::string output = capture.finish();

  std::vector<int> linesPerThread(kThreads, 0);
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t end = output.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "output does not end with a newline";
    const std::string line = output.substr(start, end - start);
    start = end + 1;
    // Guards the index below. The digit after "[t" names the writer, which works while there are
    // at most ten threads.
    ASSERT_GE(line.size(), 4u);
    const int t = line[2] - '0';
    ASSERT_TRUE(t >= 0 && t < kThreads) << line.substr(0, 20);
    ASSERT_EQ(line, "[t" + std::to_string(t) + "] " + std::string(kMessageBytes, static_cast<char>('a' + t)));
    ++linesPerThread[static_cast<std::size_t>(t)];
  }
  // Whole lines are not enough; a dropped line would show here as a count below 200.
  for (int count : linesPerThread) EXPECT_EQ(count, kLinesPerThread);
}

}  // namespace
}  // namespace tessaly
