// What the engine has said about the main web view's cookies since the poll
// last listed them. Listing the cookies is a round trip to WebKit's network
// process; a turn with no change reported since the last listing has
// nothing new to find, and a change need not wait for the next turn to be
// saved. Engines that do not report changes get the plain poll: every turn
// lists.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "base/clock.h"
#include "shell/app.h"

namespace tessaly::signin {

// How long after the first report of a change the poll takes an extra
// turn: the changes of one exchange (a sign-in's redirects set a cookie
// each) are saved together, and well within a second.
inline constexpr std::chrono::milliseconds kChangeSaveDelay{500};
// Regular turns without a listing before one lists anyway: a cookie that
// expires is not reported until the engine next looks at it, and the file
// should not keep it much longer than the old every-turn listing did.
inline constexpr int kTurnsBetweenListings = 12;

class CookieChanges {
 public:
  // Regular turns every `interval`, the first `interval` after the first
  // waitForTurn().
  CookieChanges(Clock& clock, std::chrono::milliseconds interval);
  CookieChanges(const CookieChanges&) = delete;
  CookieChanges& operator=(const CookieChanges&) = delete;

  // Whether the engine reports changes. Until it is set, or when it is
  // false, every turn is a regular one and lists.
  void setReported(bool reported);
  // The engine says the cookies changed. Main thread; only takes a lock.
  void reported();

  // The poll's wait for its next turn: until the next regular turn or,
  // once a change has been reported, kChangeSaveDelay after that report,
  // whichever comes first. A plain sleep of the interval when changes are
  // not reported.
  void waitForTurn();
  // Whether this turn must list the cookies: always when changes are not
  // reported, else when one came since the last listing or the last
  // listing is kTurnsBetweenListings regular turns ago. A yes counts as the
  // listing: a change reported after it is a new one.
  bool takeListing();
  // The listing or the save after it failed: the next turn lists again.
  void listingFailed();

 private:
  Clock& clock_;
  const std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reported_ = false;
  bool unlisted_ = true;    // the first turn lists
  bool wakeEarly_ = false;  // a report the poll has not woken for
  bool regularTurn_ = false;
  int turnsUnlisted_ = 0;  // regular turns since the last listing
  Clock::TimePoint firstReport_{};
  std::optional<Clock::TimePoint> nextTurn_;
};

// A CookieChanges for `mainWindow` that the engine's reports reach, when
// the engine makes them.
std::shared_ptr<CookieChanges> watchCookieChanges(Clock& clock, std::chrono::milliseconds interval,
                                                  const shell::Window& mainWindow);

}  // namespace tessaly::signin
