// The cookie store file's text (cookies.json), as a restore reads it.
// Oracles: records read from a text are written and read back unchanged, and
// writing is stable; the repair before a restore keeps every record, and
// repairing twice changes nothing more.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "check.h"
#include "signin/stored_cookie.h"

using tessaly::fuzz::check;
using namespace tessaly::signin;

namespace {

void checkRoundTrip(const std::vector<StoredCookie>& cookies) {
  auto text = cookieStoreText(cookies);
  check(text.has_value(), "records read from a file can be written");
  auto again = parseCookieStoreText(*text);
  check(again.has_value() && *again == cookies, "written records read back unchanged");
  auto textAgain = cookieStoreText(*again);
  check(textAgain.has_value() && *textAgain == *text, "writing is stable");
  check(cookieFingerprint(*again) == cookieFingerprint(cookies), "the fingerprint follows the records");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto cookies = parseCookieStoreText(tessaly::fuzz::textOf(data, size));
  if (!cookies) return 0;
  check(!cookies->empty(), "a store with records is never empty");
  checkRoundTrip(*cookies);

  const WallTime now{std::chrono::seconds(1765000000)};
  std::vector<StoredCookie> repaired = *cookies;
  prepareForRestore(repaired, now);
  check(repaired.size() == cookies->size(), "the repair removes no record");
  for (const auto& cookie : repaired) {
    check(!cookie.path.empty() && !cookie.url.empty(), "a repaired record has a path and a url");
    check(cookie.expirationDate > 1765000000, "a repaired record has not expired");
  }
  std::vector<StoredCookie> twice = repaired;
  prepareForRestore(twice, now);
  check(twice == repaired, "repairing is stable");
  checkRoundTrip(repaired);
  return 0;
}
