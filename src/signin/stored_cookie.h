// The record the cookie store keeps for one provider cookie, and the rules
// around it: which cookies are the provider's, which carry the sign-in, how a
// web view's cookie becomes a record, the fingerprint that decides whether a
// save writes, the repair before a restore, and the text of cookies.json.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/cookie.h"

namespace tessaly::signin {

// One stored cookie; the members of cookies.json in this order.
struct StoredCookie {
  std::string url;     // "https://" + domain without leading dots + path; not used to restore
  std::string name;
  std::string value;
  std::string domain;  // normalised; a leading "." marks a domain cookie
  std::string path;
  bool secure = true;
  bool httpOnly = false;
  std::int64_t expirationDate = 0;  // whole seconds since 1970-01-01 UTC
  std::string sameSite;             // "strict", "lax" or "no_restriction" when written here

  bool operator==(const StoredCookie&) const = default;
};

using WallTime = std::chrono::system_clock::time_point;

// A cookie without an expiry, or a stored one that has expired, is kept for
// this long from now.
inline constexpr std::int64_t kFreshCookieSeconds = 15552000;  // 180 days

// The host, without leading dots and with ASCII letters lower-cased, is one
// of the provider cookie domains or ends with "." and one of them.
bool isProviderDomain(std::string_view host);

// Trims Unicode white space and lower-cases ASCII letters; a bare provider
// cookie domain becomes a domain cookie's (".veltra.test"), any other host
// stays as it is.
std::string normaliseCookieDomain(std::string_view text);

// The name, upper-cased, is one of the provider's sign-in cookie names.
bool isAuthCookieName(std::string_view name);

// The record for one web-view cookie, or nullopt when it is not stored (no
// domain, or not the provider's). A session cookie expires `now` + 180 days.
std::optional<StoredCookie> toStoredCookie(const shell::WebCookie& cookie, WallTime now);

// Lists every cookie of a web view (all sites), waiting for the web view's
// answer; the error is the shell's text. The shell's listing operation plugs
// in here.
using CookieLister = std::function<Result<std::vector<shell::WebCookie>>()>;

// The provider's cookies among those `list` gives, converted, in the web
// view's order. Error: "cookies(): " + the lister's error.
Result<std::vector<StoredCookie>> collectProviderCookies(const CookieLister& list, WallTime now);

// name "\n" domain "\n" value of each record, sorted bytewise, joined by NUL.
// Only a change of name, domain or value (or of the set) changes it.
std::string cookieFingerprint(const std::vector<StoredCookie>& cookies);

// True when any record's name passes isAuthCookieName.
bool holdsAuthCookie(const std::vector<StoredCookie>& cookies);

// Repairs loaded records for a restore, removing none: domain normalised,
// empty path "/", empty url rebuilt, an expiry not after `now` moved to
// `now` + 180 days.
void prepareForRestore(std::vector<StoredCookie>& cookies, WallTime now);

// Removes the records that cookies.json cannot hold (a text member that is
// not UTF-8, which the engine may hand over from a site's header) and
// returns how many it removed; the others keep their order.
std::size_t dropUnwritableCookies(std::vector<StoredCookie>& cookies);

// Only the records of provider domains, as a save would store them: a
// record whose domain fails isProviderDomain is removed. Returns how many.
std::size_t dropForeignCookies(std::vector<StoredCookie>& cookies);

// The text of cookies.json: an indented array, members in record order, no
// line feed at the end; "[]" for no records. Fails when a text is not UTF-8.
Result<std::string> cookieStoreText(const std::vector<StoredCookie>& cookies);

// The records of a cookies.json text, or nullopt when it holds none: not
// JSON, not an array, an element that is not an object or lacks one of the
// nine members or has one of the wrong type, or an empty array.
std::optional<std::vector<StoredCookie>> parseCookieStoreText(std::string_view text);

}  // namespace tessaly::signin
