// The cookie store file, cookies.json in the application data folder: a copy
// of the provider's cookies that survives restarts. This is the store's
// process-wide state and the operations that read and write the file.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "shell/app.h"
#include "signin/stored_cookie.h"

namespace tessaly::signin {

// Held by a save from its first step to its rename, and by whoever empties
// the store (the sign-out, for the whole time it clears the web view and the
// file), so that those never overlap and two writes never interleave.
using StoreLock = std::unique_lock<std::mutex>;

// The store's state, one per process (see cookieStore()).
class CookieStore {
 public:
  // `path`: where cookies.json is, or why that is unknown; `clock` gives
  // the current time for expiries.
  CookieStore(Result<std::filesystem::path> path, Clock& clock);
  CookieStore(const CookieStore&) = delete;
  CookieStore& operator=(const CookieStore&) = delete;

  const Result<std::filesystem::path>& path() const { return path_; }
  Clock& clock() const { return clock_; }

  // The cookie operation flag: set while a restore applies and checks
  // cookies and while a sign-out clears them. Saves do nothing while it is
  // set. A marker, not a lock.
  std::atomic<bool> cookieOperation{false};

  // The fingerprint of the list last written by saveCookies, or last put
  // back by a successful restore (which sets it); empty at start and after
  // clearCookieStore.
  std::string lastSavedFingerprint() const;
  void setLastSavedFingerprint(std::string fingerprint);

  StoreLock lock() { return StoreLock(storeMutex_); }
  // Takes the lock only if it is free; owns_lock() tells.
  StoreLock tryLock() { return StoreLock(storeMutex_, std::try_to_lock); }
  bool holds(const StoreLock& held) const { return held.owns_lock() && held.mutex() == &storeMutex_; }

 private:
  friend Result<void> saveCookies(CookieStore& store, const CookieLister& list);

  Result<std::filesystem::path> path_;
  Clock& clock_;
  // Whether a cookie that cannot be written has been reported; once a run.
  std::atomic<bool> toldUnwritable_{false};
  std::mutex storeMutex_;
  mutable std::mutex fingerprintMutex_;
  std::string lastSaved_;
};

// cookies.json in the application data folder; "app_data_dir: ..." when the
// shell cannot tell where that is.
Result<std::filesystem::path> cookieStorePath(const shell::App& app);

// The application's store, registered in its state registry on first use
// (with cookieStorePath(app) and the application's clock).
std::shared_ptr<CookieStore> cookieStore(const shell::App& app);

// The records in the file, or nullopt when there are none: missing,
// unreadable, not UTF-8, not parsing, a record short of a member or with one
// of the wrong type, or an empty list. Never an error.
std::optional<std::vector<StoredCookie>> loadStoredCookies(const std::filesystem::path& path);

// Writes the web view's provider cookies to the file, unless the cookie
// operation flag is set, the file holds a sign-in the web view no longer
// has (kept until clearCookieStore), or the cookies' fingerprint equals the
// last saved one. A cookie the file cannot hold (not UTF-8) is left out and
// the rest saved; that is said once a run on standard error. The file is
// replaced whole (private temporary file,
// flushed, renamed; mode 0600). Errors: the lister's ("cookies(): ..."), the
// path's, "mkdir: ...", the serialiser's, "write tmp: ...", "rename: ...",
// "sync folder: ...". A failed write leaves the last-saved fingerprint as it
// was, so the next save tries again.
Result<void> saveCookies(CookieStore& store, const CookieLister& list);

// Empties the file ("[]", written like a save) and the last-saved
// fingerprint. Errors: the path's, "mkdir: ...", "write cookies.json: ...".
// The first form takes the store lock itself; the second is for a caller
// that already holds it (a sign-out that clears the web view under it).
Result<void> clearCookieStore(CookieStore& store);
Result<void> clearCookieStore(CookieStore& store, const StoreLock& held);

// The China-region application host when the file holds a sign-in cookie of
// a China-region provider domain (first match in file order); else nullopt.
std::optional<std::string> storedRegionHint(const std::filesystem::path& storePath);
std::optional<std::string> storedRegionHint(const CookieStore& store);

}  // namespace tessaly::signin
