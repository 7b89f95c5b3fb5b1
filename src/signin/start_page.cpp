/*
 * A one-way latch: the first mark sets a flag under the mutex, then wakes waiters; later marks
 * return early without notifying.
 */
#include "signin/start_page.h"

namespace tessaly::signin {

void StartPageLatch::markLoaded() {
  {
    std::lock_guard lock(mutex_);
    if (loaded_) return;
    loaded_ = true;
  }
  cv_.notify_all();
}

bool StartPageLatch::waitLoaded(Clock& clock, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return clock.waitUntil(lock, cv_, Clock::deadlineAfter(clock.now(), limit), [this] { return loaded_; });
}

}  // namespace tessaly::signin
