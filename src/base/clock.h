// The time seam. Code that measures time, sleeps or waits with a time-out takes
// a Clock&, so tests can hand it a VirtualClock and run retries and time-outs
// step by step instead of in real time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace tessaly {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;
  using WallTime = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;

  virtual TimePoint now() const = 0;
  virtual WallTime wallNow() const = 0;
  virtual void sleepFor(std::chrono::milliseconds duration) = 0;

  // Waits on `cv` until `ready()` is true or this clock reaches `deadline`, and
  // returns ready(). `lock` is held on entry and on return, and ready() is only
  // called with it held. Whoever changes what ready() reads must do so under
  // the same mutex and then notify `cv`.
  virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         TimePoint deadline, const std::function<bool()>& ready) = 0;

  // `from` + `timeout`, saturating at the end of time; a negative timeout is
  // already due.
  static TimePoint deadlineAfter(TimePoint from, std::chrono::milliseconds timeout) {
    if (timeout <= std::chrono::milliseconds::zero()) return from;
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(TimePoint::max() - from);
    return timeout >= room ? TimePoint::max() : from + timeout;
  }
};

// The real steady and wall clocks.
Clock& systemClock();

// A clock for tests: time stands still until advance() moves it. Threads that
// sleep or wait on it block until the test advances past their deadline, and
// waitForSleepers() lets the test wait until a worker has reached its next
// sleep, so a worker thread can be driven one step at a time without any
// real-time delay.
class VirtualClock final : public Clock {
 public:
  VirtualClock() = default;
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  TimePoint now() const override;    // starts at the steady clock's epoch
  WallTime wallNow() const override;  // starts at the Unix epoch, moves with advance()
  void sleepFor(std::chrono::milliseconds duration) override;
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 TimePoint deadline, const std::function<bool()>& ready) override;

  // Moves time forward by `step` (negative steps are ignored) and wakes, in
  // deadline order, every sleeper and waiter whose deadline has been reached.
  // The woken threads all see the new time. Must not be called while holding
  // a mutex that a thread waiting on this clock uses for its wait.
  void advance(Duration step);
  void setWall(WallTime wall);

  // Blocks until at least `count` threads are in sleepFor() or a timed wait
  // whose deadline has not been reached. A thread counts from the moment it
  // starts waiting until advance() wakes it or its condition ends the wait.
  void waitForSleepers(std::size_t count);
  std::size_t sleepers() const;
  // Blocks until a thread sleeps or waits with exactly `deadline`, which tells
  // one worker's sleep apart from other threads' sleeps and waits.
  void waitForSleeperUntil(TimePoint deadline);

 private:
  struct Waiter {
    std::mutex* mutex;
    std::condition_variable* cv;
    bool woken = false;   // guarded by *mutex
    bool pinned = false;  // guarded by mutex_: advance() is still using this entry
  };

  // The clock's mutex and a waiter's mutex are never held together, so code
  // may read the clock while holding its own mutex.
  mutable std::mutex mutex_;
  std::condition_variable sleepersChanged_;
  std::condition_variable unpinned_;
  TimePoint now_{};
  WallTime wall_{};
  // Keyed by deadline, then by arrival so that equal deadlines wake in order.
  std::map<std::pair<TimePoint, std::uint64_t>, Waiter*> waiters_;
  std::uint64_t arrivals_ = 0;
};

}  // namespace tessaly
