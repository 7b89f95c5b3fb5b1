// A web view's cookie jar as the program writes into it: the steps that put
// one cookie in, the same on every backend, so that a failing step means the
// same thing whatever engine holds the cookies. The program runs these steps
// on the main thread (see Window::withCookieJar).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "shell/cookie.h"

namespace tessaly::shell {

// A cookie being built by a jar's steps; only the jar that made it knows
// what is inside. Dropping it without adding it discards it.
class PendingCookie {
 public:
  virtual ~PendingCookie() = default;
};

class CookieJar {
 public:
  virtual ~CookieJar() = default;

  // A new cookie; it is not in the jar until addOrUpdate has taken it. It
  // lasts for the browsing session until setExpires says otherwise.
  virtual Result<std::unique_ptr<PendingCookie>> create(const std::string& name, const std::string& value,
                                                        const std::string& domain, const std::string& path) = 0;
  // Expiry in seconds since 1970-01-01 UTC.
  virtual Result<void> setExpires(PendingCookie& cookie, double secondsSinceEpoch) = 0;
  virtual Result<void> setHttpOnly(PendingCookie& cookie, bool httpOnly) = 0;
  virtual Result<void> setSecure(PendingCookie& cookie, bool secure) = 0;
  // None, Lax or Strict; Unspecified counts as Lax.
  virtual Result<void> setSameSite(PendingCookie& cookie, WebCookie::SameSite kind) = 0;
  // Puts the cookie in the jar, replacing one of the same name, domain and
  // path. Engines take it asynchronously: `done` is called once, on the main
  // thread, when the engine has answered, which may be before this returns.
  virtual void addOrUpdate(std::unique_ptr<PendingCookie> cookie, std::function<void(Result<void>)> done) = 0;
};

}  // namespace tessaly::shell
