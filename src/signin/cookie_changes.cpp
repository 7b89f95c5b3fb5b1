/*
 * Decides when a cookie poll wakes and whether that turn lists the cookies. The poll calls
 * waitForTurn, then takeListing, and listingFailed if the work failed; reported() comes from the
 * engine's callback and wakes it early. The flags they share are guarded by mutex_.
 */
#include "signin/cookie_changes.h"

namespace tessaly::signin {

CookieChanges::CookieChanges(Clock& clock, std::chrono::milliseconds interval) : clock_(clock), interval_(interval) {}

void CookieChanges::setReported(bool reported) {
  std::lock_guard lock(mutex_);
  reported_ = reported;
}

void CookieChanges::reported() {
  {
    std::lock_guard lock(mutex_);
    unlisted_ = true;
    // Only the first report of a batch sets the time, so a steady stream cannot keep pushing the
    // early turn back.
    if (!wakeEarly_) {
      wakeEarly_ = true;
      firstReport_ = clock_.now();
    }
  }
  changed_.notify_all();
}

void CookieChanges::waitForTurn() {
  std::unique_lock lock(mutex_);
  if (!reported_) {
    // Released before the sleep, or a call to reported() would block for the whole interval.
    lock.unlock();
    clock_.sleepFor(interval_);
    return;
  }
  if (!nextTurn_) nextTurn_ = Clock::deadlineAfter(clock_.now(), interval_);
  clock_.waitUntil(lock, changed_, *nextTurn_, [this] { return wakeEarly_; });
  regularTurn_ = !wakeEarly_;
  if (wakeEarly_) {
    // With a 10 s interval and a report at 3 s, the turn comes at 3.5 s and the regular one stays
    // at 10 s. The false predicate keeps further reports from ending the wait.
    const Clock::TimePoint soon = Clock::deadlineAfter(firstReport_, kChangeSaveDelay);
    if (soon < *nextTurn_) clock_.waitUntil(lock, changed_, soon, [] { return false; });
    wakeEarly_ = false;
  }
  // A regular turn that is due (or was missed while a turn took long)
  // moves on; an early turn leaves it where it was.
  const Clock::TimePoint now = clock_.now();
  while (*nextTurn_ <= now) nextTurn_ = Clock::deadlineAfter(*nextTurn_, interval_);
}

bool CookieChanges::takeListing() {
  std::lock_guard lock(mutex_);
  if (!reported_) return true;
  // Early turns do not count: with no reports, eleven regular turns after a listing skip and the
  // twelfth lists.
  if (regularTurn_) turnsUnlisted_ += 1;
  regularTurn_ = false;
  const bool list = unlisted_ || turnsUnlisted_ >= kTurnsBetweenListings;
  if (!list) return false;
  unlisted_ = false;
  turnsUnlisted_ = 0;
  // The listing finds whatever was reported before it; no extra turn for it.
  wakeEarly_ = false;
  return true;
}

void CookieChanges::listingFailed() {
  std::lock_guard lock(mutex_);
  unlisted_ = true;
}

std::shared_ptr<CookieChanges> watchCookieChanges(Clock& clock, std::chrono::milliseconds interval,
                                                  const shell::Window& mainWindow) {
  auto changes = std::make_shared<CookieChanges>(clock, interval);
  const bool watched = mainWindow
                           .watchCookies([weak = std::weak_ptr<CookieChanges>(changes)] {
                             // The weak pointer keeps the callback from holding the object alive;
                             // a report after its release does nothing.
                             if (auto alive = weak.lock()) alive->reported();
                           })
                           .has_value();
  changes->setReported(watched);
  return changes;
}

}  // namespace tessaly::signin
