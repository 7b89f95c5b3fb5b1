/*
 * Tests the clock that code under test sleeps on, chiefly the virtual one, whose time stands still
 * until a test advances it. The usual order is to start a worker, wait until the clock counts it
 * as asleep, advance, and join. Without that wait the advance could come before the sleep began;
 * the worker would then count its sleep from the later time and nothing would wake it. The last
 * test covers the system clock.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tessaly {
namespace {

using namespace std::chrono_literals;

TEST(VirtualClock, DrivesASleepingWorkerStepByStep) {
  VirtualClock clock;
  const Clock::TimePoint start = clock.now();
  std::atomic<int> step{0};
  // Plain variables suffice for the wake times, which are read after the join; the step is atomic
  // because it is read while the worker runs.
  Clock::TimePoint firstWake;
  Clock::TimePoint secondWake;

  std::thread worker([&] {
    clock.sleepFor(50ms);
    firstWake = clock.now();
    step = 1;
    clock.sleepFor(100ms);
    secondWake = clock.now();
    step = 2;
  });

  clock.waitForSleepers(1);
  clock.advance(49ms);
  EXPECT_EQ(clock.sleepers(), 1u);  // one millisecond short: still asleep
  EXPECT_EQ(step, 0);

  clock.advance(1ms);
  clock.waitForSleepers(1);  // returns once the worker is in its second sleep
  EXPECT_EQ(step, 1);

  clock.advance(100ms);
  worker.join();
  EXPECT_EQ(step, 2);
  EXPECT_EQ(firstWake - start, 50ms);
  // The second sleep counts from the first wake: 50 + 100 = 150 ms.
  EXPECT_EQ(secondWake - start, 150ms);
}

TEST(VirtualClock, AdvanceWakesOnlySleepersWhoseDeadlineHasPassed) {
  VirtualClock clock;
  const Clock::TimePoint start = clock.now();
  Clock::TimePoint woke10;
  Clock::TimePoint woke30;
  Clock::TimePoint woke60;
  std::thread sleeper10([&] { clock.sleepFor(10ms); woke10 = clock.now(); });
  std::thread sleeper30([&] { clock.sleepFor(30ms); woke30 = clock.now(); });
  std::thread sleeper60([&] { clock.sleepFor(60ms); woke60 = clock.now(); });
  clock.waitForSleepers(3);

  clock.advance(40ms);
  // Read straight after the advance, so advancing must itself take the woken sleepers off the
  // count, without waiting for their threads to run.
  EXPECT_EQ(clock.sleepers(), 1u);
  sleeper10.join();
  sleeper30.join();
  // A jump wakes everyone who was due; they all see the time after the jump.
  EXPECT_EQ(woke10 - start, 40ms);
  EXPECT_EQ(woke30 - start, 40ms);

  // 40 + 20 reaches the deadline exactly, and that already counts as due.
  clock.advance(20ms);
  sleeper60.join();
  EXPECT_EQ(woke60 - start, 60ms);
  EXPECT_EQ(clock.sleepers(), 0u);
}

// A worker's own sleep is told apart from another thread's wait that was
// there first, whatever the count of sleepers says.
TEST(VirtualClock, WaitForSleeperUntilWaitsForThatDeadline) {
  VirtualClock clock;
  const Clock::TimePoint start = clock.now();
  std::thread other([&] { clock.sleepFor(1000ms); });
  clock.waitForSleepers(1);
  std::atomic<bool> reached{false};
  std::thread worker([&] {
    clock.sleepFor(20ms);
    reached = true;
    clock.sleepFor(300ms);
  });
  clock.waitForSleeperUntil(start + 20ms);
  EXPECT_FALSE(reached.load());
  clock.advance(20ms);
  // The second sleep starts at 20 ms and lasts 300, hence 320. The other thread's deadline stays
  // at 1000 ms, so the two cannot be confused.
  clock.waitForSleeperUntil(start + 320ms);
  EXPECT_TRUE(reached.load());
  // Brings the time to 1020 ms, past both remaining deadlines, so both joins return.
  clock.advance(1000ms);
  worker.join();
  other.join();
}

TEST(VirtualClock, SleepsThatAreAlreadyDueReturnAtOnce) {
  VirtualClock clock;
  // No other thread could advance the clock here, so a sleep that really waited would hang the
  // test.
  clock.sleepFor(0ms);
  clock.sleepFor(-5ms);
  EXPECT_EQ(clock.sleepers(), 0u);
  EXPECT_EQ(clock.now(), Clock::TimePoint{});
}

TEST(VirtualClock, ATimedWaitEndsWhenItsConditionBecomesTrue) {
  VirtualClock clock;
  std::mutex mutex;
  std::condition_variable cv;
  bool ready = false;
  bool waitResult = false;

  std::thread waiter([&] {
    std::unique_lock lock(mutex);
    waitResult = clock.waitUntil(lock, cv, clock.now() + 1h, [&] { return ready; });
  });
  clock.waitForSleepers(1);
  {
    // The flag changes under the waiter's mutex; otherwise the notification could fall between its
    // check of the condition and its wait, and be lost.
    std::lock_guard lock(mutex);
    ready = true;
  }
  cv.notify_all();
  waiter.join();

  EXPECT_TRUE(waitResult);
  EXPECT_EQ(clock.now(), Clock::TimePoint{});
  // The finished waiter has left the clock; advancing past its deadline must
  // not reach back into its (gone) stack frame.
  EXPECT_EQ(clock.sleepers(), 0u);
  clock.advance(2h);
}

TEST(VirtualClock, ATimedWaitReportsTheConditionAtTheDeadline) {
  VirtualClock clock;
  std::mutex mutex;
  std::condition_variable cv;
  // Starts as true so that the false checked below has to come from the wait.
  bool waitResult = true;
  std::thread waiter([&] {
    std::unique_lock lock(mutex);
    waitResult = clock.waitUntil(lock, cv, clock.now() + 5s, [] { return false; });
  });
  clock.waitForSleepers(1);
  clock.advance(5s);
  waiter.join();
  EXPECT_FALSE(waitResult);
}

TEST(VirtualClock, WallTimeIsSetAndMovesWithAdvance) {
  VirtualClock clock;
  const Clock::WallTime noon = std::chrono::sys_days{std::chrono::year{2025} / 6 / 1} + 12h;
  clock.setWall(noon);
  EXPECT_EQ(clock.wallNow(), noon);
  clock.advance(90s);
  EXPECT_EQ(clock.wallNow(), noon + 90s);
  // One advance moves the wall time and the steady time by the same amount.
  EXPECT_EQ(clock.now() - Clock::TimePoint{}, 90s);
}

TEST(SystemClock, TimedWaitReturnsTheConditionWithoutWaitingWhenDue) {
  Clock& clock = systemClock();
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock lock(mutex);
  // The condition is already true, so the call returns at once although the deadline is an hour
  // away.
  EXPECT_TRUE(clock.waitUntil(lock, cv, clock.now() + 1h, [] { return true; }));
  EXPECT_FALSE(clock.waitUntil(lock, cv, clock.now() - 1s, [] { return false; }));
  EXPECT_TRUE(lock.owns_lock());
}

}  // namespace
}  // namespace tessaly
