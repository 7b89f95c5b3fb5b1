// A cookie of a web view as every backend reports it: the neutral record the
// program reads when it lists a web view's cookies, whatever engine holds
// them.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tessaly::shell {

struct WebCookie {
  enum class SameSite { None, Lax, Strict, Unspecified };

  std::string name;
  std::string value;
  std::optional<std::string> domain;  // as the engine keeps it; a leading "." marks a domain cookie
  std::optional<std::string> path;
  // nullopt: the cookie lasts until the end of the browsing session. Whole
  // seconds: cookies commonly expire in the year 9999, past what a
  // nanosecond clock can count.
  std::optional<std::chrono::sys_seconds> expires;
  bool httpOnly = false;
  bool secure = false;
  SameSite sameSite = SameSite::Unspecified;
};

}  // namespace tessaly::shell
