// A virtual clock that also tells the test each sleep a worker begins, in
// order, so that a test can follow a worker from one sleep to the next:
// "the worker now sleeps 100 ms" -> advance 100 ms -> "now it sleeps 200 ms".
// Timed waits (a worker waiting for an answer with a time-out) are not
// sleeps; they show in virtualClock().sleepers().
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

#include "base/clock.h"

namespace tessaly::testing {

class StepClock final : public Clock {
 public:
  StepClock() = default;
  StepClock(const StepClock&) = delete;
  StepClock& operator=(const StepClock&) = delete;

  TimePoint now() const override { return inner_.now(); }
  WallTime wallNow() const override { return inner_.wallNow(); }

  void sleepFor(std::chrono::milliseconds duration) override {
    // The deadline is fixed before the test hears of the sleep: time the
    // test moves on at once still counts towards it.
    const TimePoint deadline = deadlineAfter(inner_.now(), duration);
    {
      std::lock_guard lock(mutex_);
      begun_.push_back(duration);
    }
    changed_.notify_all();
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock lock(mutex);
    inner_.waitUntil(lock, cv, deadline, [] { return false; });
  }

  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                 const std::function<bool()>& ready) override {
    return inner_.waitUntil(lock, cv, deadline, ready);
  }

  // The length of the next sleep a worker began (oldest first), waiting
  // for one if there is none yet. A worker that never sleeps again fails
  // the test after a minute of real time instead of hanging it.
  std::chrono::milliseconds nextSleep() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::minutes(1), [this] { return !begun_.empty(); }))
      throw std::runtime_error("no worker began to sleep");
    auto duration = begun_.front();
    begun_.pop_front();
    return duration;
  }
  // Sleeps begun and not yet taken by nextSleep().
  std::size_t untakenSleeps() const {
    std::lock_guard lock(mutex_);
    return begun_.size();
  }

  void advance(Duration step) { inner_.advance(step); }
  void setWall(WallTime wall) { inner_.setWall(wall); }
  VirtualClock& virtualClock() { return inner_; }

 private:
  VirtualClock inner_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::chrono::milliseconds> begun_;
};

}  // namespace tessaly::testing
