// A web view's cookie jar as the cookie store sees it: through a lister that
// returns its cookies (or an error), counting how often it was asked.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/cookie.h"
#include "signin/stored_cookie.h"

namespace tessaly::testing {

// The mutex lets a test change the cookies or the error while another thread is listing them. The
// lister captures this, so the jar must outlive every lister it has given out.
class FakeJar {
 public:
  void set(std::vector<shell::WebCookie> cookies) {
    std::lock_guard lock(mutex_);
    cookies_ = std::move(cookies);
  }
  // An error takes precedence over the cookies but does not discard them; passing nullopt makes
  // them visible again.
  void failWith(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
  }
  int listings() const {
    std::lock_guard lock(mutex_);
    return listings_;
  }
  signin::CookieLister lister() {
    return [this]() -> Result<std::vector<shell::WebCookie>> {
      std::lock_guard lock(mutex_);
      // Counted before the error check, so failed listings are included.
      listings_ += 1;
      if (error_) return fail(*error_);
      return cookies_;
    };
  }

 private:
  mutable std::mutex mutex_;
  std::vector<shell::WebCookie> cookies_;
  std::optional<std::string> error_;
  int listings_ = 0;
};

inline shell::WebCookie webCookie(std::string name, std::string value, std::string domain = "veltra.test") {
  shell::WebCookie cookie;
  cookie.name = std::move(name);
  cookie.value = std::move(value);
  cookie.domain = std::move(domain);
  cookie.path = "/";
  // A fixed instant, 1800000000 seconds after the Unix epoch, which does not follow any clock a
  // test uses.
  cookie.expires = std::chrono::sys_seconds(std::chrono::seconds(1800000000));
  cookie.secure = true;
  cookie.httpOnly = true;
  cookie.sameSite = shell::WebCookie::SameSite::Lax;
  return cookie;
}

// Fixes the name, so tests vary only the value and the domain.
inline shell::WebCookie authCookie(std::string value, std::string domain = "veltra.test") {
  return webCookie("X-VELTRA-WEBAUTH-TOKEN", std::move(value), std::move(domain));
}

}  // namespace tessaly::testing
