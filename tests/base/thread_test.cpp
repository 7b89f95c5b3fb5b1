#include "base/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/clock.h"
#include "base/oneshot.h"
#include "stderr_capture.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;

std::string currentThreadName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(ThreadSpawnDetached, NamesTheThread) {
  struct Row {
    std::string_view requested;
    std::string expected;
  };
  const Row rows[] = {
      {"updater", "updater"},
      {"before-quit", "before-quit"},
      {"exactly-15-byte", "exactly-15-byte"},
      {"exit-persist-worker", "exit-persist-wo"},
      // "é" would straddle byte 15, so the name stops before it.
      {"aaaaaaaaaaaaaa\xC3\xA9z", "aaaaaaaaaaaaaa"},
      // Unnamed: the thread keeps the name it inherits from its creator.
      {"", currentThreadName()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.requested));
    auto [tx, rx] = makeOneShot<std::string>();
    auto sender = std::make_shared<Sender<std::string>>(std::move(tx));
    ASSERT_TRUE(spawnDetached(row.requested, [sender] { sender->send(currentThreadName()); }));
    const Result<std::string> name = rx.receive(systemClock(), 60s);
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(*name, row.expected);
  }
}

TEST(ThreadSpawnDetached, ReportsAnEscapingExceptionAndKeepsTheProcess) {
  test_support::StderrCapture capture;
  auto [tx, rx] = makeOneShot<int>();
  auto sender = std::make_shared<Sender<int>>(std::move(tx));
  // The task (and with it the sender) is destroyed after the exception has
  // been reported, so the receiver learns the report is done.
  ASSERT_TRUE(spawnDetached("worker", [sender] { throw std::runtime_error("boom"); }));
  sender.reset();
  const Result<int> result = rx.receive(systemClock(), 60s);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "sender dropped");
  EXPECT_EQ(capture.finish(), "[thread] worker: uncaught exception: boom\n");
}

TEST(ThreadRunOnThreadWithStack, RunsTheTaskOnAThreadWithThatStackAndWaits) {
  constexpr std::size_t kStack = 8 * 1024 * 1024;
  const pthread_t caller = pthread_self();
  bool ran = false;
  bool otherThread = false;
  std::size_t stackSize = 0;
  const Result<void> result = runOnThreadWithStack(kStack, [&] {
    ran = true;
    otherThread = pthread_equal(pthread_self(), caller) == 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stackSize);
      pthread_attr_destroy(&attr);
    }
  });
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(otherThread);
  EXPECT_GE(stackSize, kStack);
  EXPECT_LT(stackSize, kStack + 1024 * 1024);
}

TEST(ThreadRunOnThreadWithStack, ReportsFailuresAsText) {
  struct Row {
    const char* name;
    std::size_t stackBytes;
    std::function<void()> task;
    std::string expected;
  };
  const Row rows[] = {
      {"stack below the minimum", 1, [] {}, "pthread_attr_setstacksize: Invalid argument"},
      {"task throws", 1024 * 1024, [] { throw std::runtime_error("no space"); }, "task threw: no space"},
      {"task throws a non-exception", 1024 * 1024, [] { throw 42; }, "task threw: unknown exception"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Result<void> result = runOnThreadWithStack(row.stackBytes, row.task);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), row.expected);
  }
}

}  // namespace
}  // namespace tessaly
