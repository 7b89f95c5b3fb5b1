/*
 * Turns a web view's cookies into stored records, and records into JSON text and back. Outbound,
 * collectProviderCookies filters and converts a listing, dropUnwritableCookies removes records
 * that cookieStoreText would fail on, and that function writes the text. Inbound,
 * parseCookieStoreText rebuilds the records and prepareForRestore repairs them, which should come
 * before dropForeignCookies tests their domains. Both directions share the domain, URL and expiry
 * helpers, so a reloaded record meets the same rules as a fresh one. Nothing is kept between
 * calls: the time and the lister are passed in.
 */
#include "signin/stored_cookie.h"

#include <algorithm>
#include <exception>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/json.h"
#include "base/utf8.h"
#include "buildsettings/build_settings.h"

namespace tessaly::signin {
namespace {

namespace provider = buildsettings::provider;

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view withoutLeadingDots(std::string_view text) {
  while (text.starts_with('.')) text.remove_prefix(1);
  return text;
}

// `host` is `domain` or a subdomain of it.
bool isWithin(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  // The dot check keeps lookalikes out: "notveltra.test" ends with "veltra.test", but the
  // character before it is "t". The size test comes first so that the index cannot wrap below
  // zero.
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the UTF-8 sequence of `length` bytes at `at`; U+FFFF (not white
// space) for anything malformed, which then simply stays in the text.
char32_t decodeAt(std::string_view text, std::size_t at, std::size_t length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (length == 1) return lead < 0x80 ? lead : 0xFFFF;
  // Keeps the lead byte's payload bits: five for length 2, four for 3, three for 4. The bytes E3
  // 80 80 give 3, then 0xC0, then 0x3000, the ideographic space.
  char32_t code = lead & (0xFFu >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0xFFFF;
    code = (code << 6) | (next & 0x3Fu);
  }
  return code;
}

std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  // A stray continuation byte or an invalid lead counts as one byte; decodeAt then answers U+FFFF
  // for it, so trimming stops there.
  return 1;
}

std::string_view trimWhiteSpace(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = sequenceLength(static_cast<unsigned char>(text.front()));
    // The length test guards decodeAt, which reads that many bytes without checking the end of the
    // text.
    if (length > text.size() || !isWhiteSpace(decodeAt(text, 0, length))) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // Walks back over at most three continuation bytes to find the last character's lead byte. For
    // "a" followed by E3 80 80, start moves from 3 to 1 and the length is 3.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const std::size_t length = text.size() - start;
    // The lead must announce exactly the bytes found; otherwise the tail is malformed and stays.
    if (sequenceLength(static_cast<unsigned char>(text[start])) != length ||
        !isWhiteSpace(decodeAt(text, start, length)))
      break;
    text.remove_suffix(length);
  }
  return text;
}

std::int64_t wholeSeconds(WallTime time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

std::int64_t wholeSeconds(std::chrono::sys_seconds time) { return time.time_since_epoch().count(); }

// Seconds since 1970 now, 0 for a clock that reads earlier.
std::int64_t nowSeconds(WallTime now) { return std::max<std::int64_t>(0, wholeSeconds(now)); }

std::string urlFor(std::string_view domain, std::string_view path) {
  std::string url = "https://";
  url += withoutLeadingDots(domain);
  url += path.empty() ? std::string_view("/") : path;
  return url;
}

std::string sameSiteText(shell::WebCookie::SameSite kind) {
  switch (kind) {
    case shell::WebCookie::SameSite::Strict:
      return "strict";
    case shell::WebCookie::SameSite::None:
      return "no_restriction";
    case shell::WebCookie::SameSite::Lax:
    case shell::WebCookie::SameSite::Unspecified:
      break;
  }
  // An unspecified kind is stored as "lax", so it comes back from the file as an explicit Lax.
  return "lax";
}

std::optional<std::string> stringMember(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  // A wrong type is treated like a missing key, so the caller has one failure to test. Using find
  // avoids operator[], which must not be given a missing key on a const object.
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<bool> boolMember(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_boolean()) return std::nullopt;
  return found->get<bool>();
}

// A JSON integer written without fraction or exponent that fits 64 signed bits.
std::optional<std::int64_t> integerMember(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  // The parser holds non-negative integers as unsigned, and is_number_integer is true for those
  // too, so this branch must come first. Otherwise 9223372036854775808 would reach the signed
  // conversion unchecked.
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (found->is_number_integer()) return found->get<std::int64_t>();
  return std::nullopt;
}

std::optional<StoredCookie> cookieFromJson(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  auto url = stringMember(object, "url");
  auto name = stringMember(object, "name");
  auto value = stringMember(object, "value");
  auto domain = stringMember(object, "domain");
  auto path = stringMember(object, "path");
  auto secure = boolMember(object, "secure");
  auto httpOnly = boolMember(object, "httpOnly");
  auto expirationDate = integerMember(object, "expirationDate");
  auto sameSite = stringMember(object, "sameSite");
  // Only presence and type are checked: empty strings pass, and prepareForRestore later fills in
  // an empty path or url.
  if (!url || !name || !value || !domain || !path || !secure || !httpOnly || !expirationDate || !sameSite)
    return std::nullopt;
  // Initialised by position, so this order must follow the struct's declaration; two swapped
  // strings would still compile.
  return StoredCookie{std::move(*url),  std::move(*name), std::move(*value),
                      std::move(*domain), std::move(*path), *secure,
                      *httpOnly,         *expirationDate,  std::move(*sameSite)};
}

// nlohmann prefixes its messages with an id such as "[json.exception.type_error.316] ".
std::string withoutExceptionId(std::string_view message) {
  if (message.starts_with('[')) {
    if (const auto end = message.find("] "); end != std::string_view::npos) message.remove_prefix(end + 2);
  }
  return std::string(message);
}

}  // namespace

bool isProviderDomain(std::string_view host) {
  // The configured domains are compared with lower-cased text, so an entry containing capitals
  // would never match.
  const std::string text = asciiLower(withoutLeadingDots(host));
  if (text.empty()) return false;
  return std::ranges::any_of(provider::kCookieDomains,
                             [&](std::string_view domain) { return isWithin(text, domain); });
}

std::string normaliseCookieDomain(std::string_view text) {
  std::string domain = asciiLower(trimWhiteSpace(text));
  if (domain.starts_with('.')) return domain;
  if (std::ranges::find(provider::kCookieDomains, domain) != provider::kCookieDomains.end()) return "." + domain;
  return domain;
}

bool isAuthCookieName(std::string_view name) {
  if (name.empty()) return false;
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // The whole name must match, not a prefix, and the configured names must be in upper case to be
  // found.
  return std::ranges::find(provider::kAuthCookieNames, upper) != provider::kAuthCookieNames.end();
}

std::optional<StoredCookie> toStoredCookie(const shell::WebCookie& cookie, WallTime now) {
  if (!cookie.domain) return std::nullopt;
  std::string_view domain = *cookie.domain;
  if (domain.starts_with('.')) domain.remove_prefix(1);
  if (!isProviderDomain(domain)) return std::nullopt;

  StoredCookie stored;
  stored.domain = normaliseCookieDomain(domain);
  stored.path = cookie.path.value_or("/");
  // A given expiry is kept even when it has passed; only prepareForRestore renews it.
  stored.expirationDate =
      cookie.expires ? wholeSeconds(*cookie.expires) : nowSeconds(now) + kFreshCookieSeconds;
  // Built from the stored domain and path, so both must be set before this.
  stored.url = urlFor(stored.domain, stored.path);
  stored.name = cookie.name;
  stored.value = cookie.value;
  stored.sameSite = sameSiteText(cookie.sameSite);
  stored.secure = cookie.secure;
  stored.httpOnly = cookie.httpOnly;
  return stored;
}

Result<std::vector<StoredCookie>> collectProviderCookies(const CookieLister& list, WallTime now) {
  auto cookies = list();
  // A failed listing is an error, whereas a listing without provider cookies succeeds with an
  // empty vector; isSignedIn relies on that difference.
  if (!cookies) return fail("cookies(): " + cookies.error());
  std::vector<StoredCookie> stored;
  for (const auto& cookie : *cookies) {
    if (auto record = toStoredCookie(cookie, now)) stored.push_back(std::move(*record));
  }
  return stored;
}

std::string cookieFingerprint(const std::vector<StoredCookie>& cookies) {
  std::vector<std::string> parts;
  parts.reserve(cookies.size());
  // The line feeds keep fields apart: without them, name "ab" with domain "c" would look like "a"
  // with "bc".
  for (const auto& cookie : cookies) parts.push_back(cookie.name + '\n' + cookie.domain + '\n' + cookie.value);
  // Sorting makes the result independent of the order in which the web view lists its cookies.
  std::ranges::sort(parts);
  std::string fingerprint;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Appended as a char; the string literal "\0" would append nothing.
    if (i > 0) fingerprint += '\0';
    fingerprint += parts[i];
  }
  return fingerprint;
}

bool holdsAuthCookie(const std::vector<StoredCookie>& cookies) {
  return std::ranges::any_of(cookies, [](const StoredCookie& cookie) { return isAuthCookieName(cookie.name); });
}

void prepareForRestore(std::vector<StoredCookie>& cookies, WallTime now) {
  const std::int64_t current = nowSeconds(now);
  for (auto& cookie : cookies) {
    cookie.domain = normaliseCookieDomain(cookie.domain);
    if (cookie.path.empty()) cookie.path.push_back('/');
    // Comes after the domain and path repairs because it uses both. A url already present is kept,
    // even if the domain has just changed.
    if (cookie.url.empty()) cookie.url = urlFor(cookie.domain, cookie.path);
    // An expiry equal to the current second counts as expired: with current at 1000, a stored 1000
    // becomes 15553000.
    if (cookie.expirationDate <= current) cookie.expirationDate = current + kFreshCookieSeconds;
  }
}

// One invalid text makes cookieStoreText fail for the whole list, so removing such records first
// lets the others be written.
std::size_t dropUnwritableCookies(std::vector<StoredCookie>& cookies) {
  return std::erase_if(cookies, [](const StoredCookie& cookie) {
    return !isValidUtf8(cookie.url) || !isValidUtf8(cookie.name) || !isValidUtf8(cookie.value) ||
           !isValidUtf8(cookie.domain) || !isValidUtf8(cookie.path) || !isValidUtf8(cookie.sameSite);
  });
}

std::size_t dropForeignCookies(std::vector<StoredCookie>& cookies) {
  // isProviderDomain does not trim white space, so a loaded " veltra.test" passes only after
  // prepareForRestore has normalised it.
  return std::erase_if(cookies, [](const StoredCookie& cookie) { return !isProviderDomain(cookie.domain); });
}

Result<std::string> cookieStoreText(const std::vector<StoredCookie>& cookies) {
  try {
    // The ordered type keeps members in insertion order, where plain json would sort them by key.
    // Starting from array() makes an empty list "[]" rather than "null".
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& cookie : cookies) {
      nlohmann::ordered_json object;
      object["url"] = cookie.url;
      object["name"] = cookie.name;
      object["value"] = cookie.value;
      object["domain"] = cookie.domain;
      object["path"] = cookie.path;
      object["secure"] = cookie.secure;
      object["httpOnly"] = cookie.httpOnly;
      object["expirationDate"] = cookie.expirationDate;
      object["sameSite"] = cookie.sameSite;
      array.push_back(std::move(object));
    }
    // dump throws on text that is not UTF-8; the handler below turns that into an error result.
    return array.dump(2);
  } catch (const std::exception& e) {
    return fail(withoutExceptionId(e.what()));
  }
}

std::optional<std::vector<StoredCookie>> parseCookieStoreText(std::string_view text) {
  auto document = parseJson(text);
  // An empty array gives nullopt, like unusable text, so callers never receive an empty list.
  if (!document || !document->is_array() || document->empty()) return std::nullopt;
  std::vector<StoredCookie> cookies;
  cookies.reserve(document->size());
  for (const auto& element : *document) {
    auto cookie = cookieFromJson(element);
    // One bad element rejects the whole text; no partial list is returned.
    if (!cookie) return std::nullopt;
    cookies.push_back(std::move(*cookie));
  }
  return cookies;
}

}  // namespace tessaly::signin
