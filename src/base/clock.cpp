/*
 * Provides real time from the standard clocks and simulated time that advance() moves. A thread
 * waiting on simulated time registers an entry that lives on its own stack, then blocks on the
 * caller's condition variable. advance() moves the time, unregisters the due entries and wakes
 * their threads. One mutex guards the times and the registry, while each wait's condition stays
 * under the caller's mutex.
 */
#include "base/clock.h"

#include <thread>
#include <vector>

namespace tessaly {
namespace {

class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  WallTime wallNow() const override { return std::chrono::system_clock::now(); }

  void sleepFor(std::chrono::milliseconds duration) override {
    if (duration > std::chrono::milliseconds::zero()) std::this_thread::sleep_for(duration);
  }

  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                 const std::function<bool()>& ready) override {
    return cv.wait_until(lock, deadline, [&ready] { return ready(); });
  }
};

}  // namespace

Clock& systemClock() {
  // Never destroyed: detached workers may still sleep on it while the process exits.
  static Clock& clock = *new SystemClock();
  return clock;
}

Clock::TimePoint VirtualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

Clock::WallTime VirtualClock::wallNow() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

void VirtualClock::sleepFor(std::chrono::milliseconds duration) {
  std::mutex mutex;
  std::condition_variable cv;
  // Fixing the deadline first means an advance() that lands before registration still counts:
  // waitUntil() then finds it due. A zero or negative duration gives the current time and returns
  // without blocking.
  const TimePoint deadline = deadlineAfter(now(), duration);
  std::unique_lock lock(mutex);
  waitUntil(lock, cv, deadline, [] { return false; });
}

bool VirtualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                             TimePoint deadline, const std::function<bool()>& ready) {
  if (ready()) return true;

  Waiter waiter{lock.mutex(), &cv};
  std::pair<TimePoint, std::uint64_t> key;
  bool due = false;
  lock.unlock();
  {
    std::lock_guard clockLock(mutex_);
    // Checking and registering under one hold of mutex_ leaves no gap in which advance() could
    // pass the deadline without seeing this waiter.
    due = deadline <= now_;
    if (!due) {
      key = {deadline, arrivals_++};
      waiters_.emplace(key, &waiter);
      sleepersChanged_.notify_all();
    }
  }
  lock.lock();
  if (due) return ready();

  while (!ready() && !waiter.woken) cv.wait(lock);

  // `waiter` lives on this stack: leave the registry, and wait until an
  // advance() that picked this entry is done with it, before returning.
  lock.unlock();
  {
    std::unique_lock clockLock(mutex_);
    // Does nothing when advance() has already removed the entry.
    waiters_.erase(key);
    unpinned_.wait(clockLock, [&waiter] { return !waiter.pinned; });
  }
  lock.lock();
  return ready();
}

void VirtualClock::advance(Duration step) {
  if (step <= Duration::zero()) return;
  std::vector<Waiter*> due;
  {
    std::lock_guard clockLock(mutex_);
    now_ += step;
    wall_ += std::chrono::duration_cast<WallTime::duration>(step);
    while (!waiters_.empty() && waiters_.begin()->first.first <= now_) {
      Waiter* waiter = waiters_.begin()->second;
      // Pinned in the same critical section that unregisters it, so the waiter cannot return and
      // end the entry's life while `due` still points to it.
      waiter->pinned = true;
      due.push_back(waiter);
      waiters_.erase(waiters_.begin());
    }
  }
  if (due.empty()) return;

  // Setting the flag under the waiter's own mutex means a waiter that has
  // just checked it cannot miss the notification.
  for (Waiter* waiter : due) {
    {
      std::lock_guard waiterLock(*waiter->mutex);
      waiter->woken = true;
    }
    waiter->cv->notify_all();
  }
  {
    std::lock_guard clockLock(mutex_);
    for (Waiter* waiter : due) waiter->pinned = false;
  }
  unpinned_.notify_all();
}

void VirtualClock::setWall(WallTime wall) {
  std::lock_guard lock(mutex_);
  wall_ = wall;
}

void VirtualClock::waitForSleepers(std::size_t count) {
  std::unique_lock lock(mutex_);
  sleepersChanged_.wait(lock, [&] { return waiters_.size() >= count; });
}

void VirtualClock::waitForSleeperUntil(TimePoint deadline) {
  std::unique_lock lock(mutex_);
  sleepersChanged_.wait(lock, [&] {
    // Arrival 0 is the lowest, so this finds the first entry at or after the deadline. With
    // waiters at 10 ms and 20 ms, asking for 15 finds 20, which differs, and the wait goes on.
    const auto next = waiters_.lower_bound({deadline, 0});
    return next != waiters_.end() && next->first.first == deadline;
  });
}

std::size_t VirtualClock::sleepers() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

}  // namespace tessaly
