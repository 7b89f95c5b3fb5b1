#include "base/oneshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace tessaly {
namespace {

using namespace std::chrono_literals;

// Receives on a worker thread so the test can move the virtual clock and
// deliver or drop the value while the receiver waits.
template <class T>
class BackgroundReceive {
 public:
  BackgroundReceive(VirtualClock& clock, Receiver<T>& rx, std::chrono::milliseconds timeout)
      : thread_([this, &clock, &rx, timeout] {
          result_.emplace(rx.receive(clock, timeout));
          returnedAt_ = clock.now();
          done_ = true;
        }) {}
  ~BackgroundReceive() {
    if (thread_.joinable()) thread_.join();
  }

  bool done() const { return done_; }
  const Result<T>& join() {
    thread_.join();
    return *result_;
  }
  Clock::TimePoint returnedAt() const { return returnedAt_; }

 private:
  std::optional<Result<T>> result_;
  Clock::TimePoint returnedAt_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(OneShot, TimesOutExactlyAtTheLimit) {
  VirtualClock clock;
  auto [tx, rx] = makeOneShot<int>();
  BackgroundReceive<int> receive(clock, rx, 100ms);

  clock.waitForSleepers(1);
  clock.advance(99ms);
  clock.waitForSleepers(1);
  EXPECT_FALSE(receive.done());

  clock.advance(1ms);
  const Result<int>& result = receive.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "timed out");
  EXPECT_EQ(receive.returnedAt() - Clock::TimePoint{}, 100ms);
}

TEST(OneShot, AValueArrivingBeforeTheLimitEndsTheWait) {
  VirtualClock clock;
  auto [tx, rx] = makeOneShot<std::string>();
  BackgroundReceive<std::string> receive(clock, rx, 100ms);

  clock.waitForSleepers(1);
  clock.advance(60ms);
  EXPECT_TRUE(tx.send("cookie set"));
  const Result<std::string>& result = receive.join();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "cookie set");
  EXPECT_EQ(receive.returnedAt() - Clock::TimePoint{}, 60ms);
}

TEST(OneShot, DroppingTheSenderEndsTheWait) {
  VirtualClock clock;
  auto [tx, rx] = makeOneShot<int>();
  BackgroundReceive<int> receive(clock, rx, 100ms);

  clock.waitForSleepers(1);
  { Sender<int> gone = std::move(tx); }
  const Result<int>& result = receive.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "sender dropped");
  EXPECT_EQ(receive.returnedAt(), Clock::TimePoint{});
}

TEST(OneShot, OutcomesSettledBeforeReceiveNeedNoWaiting) {
  // The clock never moves here, so any wait would hang the test.
  VirtualClock clock;
  {
    auto [tx, rx] = makeOneShot<int>();
    EXPECT_TRUE(tx.send(7));
    const Result<int> result = rx.receive(clock, 0ms);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 7);
  }
  {
    auto [tx, rx] = makeOneShot<int>();
    EXPECT_TRUE(tx.send(8));
    { Sender<int> gone = std::move(tx); }  // sent, then destroyed: the value stands
    const Result<int> result = rx.receive(clock, 1h);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 8);
  }
  {
    auto [tx, rx] = makeOneShot<int>();
    { Sender<int> gone = std::move(tx); }
    const Result<int> result = rx.receive(clock, 1h);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "sender dropped");
  }
}

TEST(OneShot, ASenderDeliversAtMostOnce) {
  VirtualClock clock;
  auto [tx, rx] = makeOneShot<int>();
  EXPECT_TRUE(tx.send(1));
  EXPECT_FALSE(tx.send(2));
  Sender<int> moved = std::move(tx);
  EXPECT_FALSE(moved.send(3));

  const Result<int> first = rx.receive(clock, 0ms);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 1);
  const Result<int> second = rx.receive(clock, 1h);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "already received");
}

TEST(OneShot, AReceiverMayWaitAgainAfterATimeOut) {
  VirtualClock clock;
  auto [tx, rx] = makeOneShot<int>();
  const Result<int> early = rx.receive(clock, 0ms);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), "timed out");

  tx.send(5);
  const Result<int> late = rx.receive(clock, 0ms);
  ASSERT_TRUE(late);
  EXPECT_EQ(*late, 5);
}

TEST(OneShot, CarriesMoveOnlyValues) {
  VirtualClock clock;
  auto [tx, rx] = makeOneShot<std::unique_ptr<int>>();
  tx.send(std::make_unique<int>(42));
  Result<std::unique_ptr<int>> result = rx.receive(clock, 0ms);
  ASSERT_TRUE(result);
  ASSERT_NE(*result, nullptr);
  EXPECT_EQ(**result, 42);
}

TEST(OneShot, WorksAcrossRealThreadsOnTheSystemClock) {
  auto [tx, rx] = makeOneShot<int>();
  std::thread sender([tx = std::move(tx)]() mutable { tx.send(99); });
  const Result<int> result = rx.receive(systemClock(), 60s);
  sender.join();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, 99);
}

}  // namespace
}  // namespace tessaly
