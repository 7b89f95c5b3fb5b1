// Whether the main window's first page, the built-in start page, has
// finished loading. The restore task waits for it (bounded) before it sends
// the window home: a navigation started earlier cancels the start page
// before it is ever painted, and the window stays white until the provider
// answers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/clock.h"

namespace tessaly::signin {

using namespace std::chrono_literals;

// Longest wait for the start page; the home page is asked for at the latest
// then, whatever became of the start page.
inline constexpr std::chrono::milliseconds kStartPageWait{3000};

class StartPageLatch {
 public:
  // Called for every finished load of the main window; the first counts.
  void markLoaded();
  // Waits on `clock` until the start page has loaded or `limit` has passed;
  // reports whether it has loaded.
  bool waitLoaded(Clock& clock, std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool loaded_ = false;
};

}  // namespace tessaly::signin
