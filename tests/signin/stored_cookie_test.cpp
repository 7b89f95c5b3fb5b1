// The rules around a stored cookie: provider domains, domain normalisation,
// auth cookie names, the conversion of a web-view cookie, the fingerprint,
// the repair before a restore, and the text of cookies.json.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "signin/stored_cookie.h"
#include "support/temp_dir.h"

namespace tessaly::signin {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace of
// StoredCookie and not in the unnamed one below. Without it a failed EXPECT_EQ would have no
// readable form for the two records.
void PrintTo(const StoredCookie& c, std::ostream* out) {
  *out << "{" << c.url << " " << c.name << "=" << c.value << " domain=" << c.domain << " path=" << c.path
       << " secure=" << c.secure << " httpOnly=" << c.httpOnly << " exp=" << c.expirationDate
       << " sameSite=" << c.sameSite << "}";
}

namespace {

using shell::WebCookie;
using namespace std::chrono_literals;

// A fixed clock makes the expected expiries exact numbers, whatever day the tests run.
const WallTime kNow = WallTime(1700000000s);
// The same instant as kNow in the integer seconds that expirationDate holds; change the two
// together.
constexpr std::int64_t kNowSeconds = 1700000000;
// 180 days of 86400 seconds each, 180 * 86400 = 15552000.
constexpr std::int64_t k180Days = 15552000;

// A file that cannot be read throws, which fails the running test with the name of the fixture
// instead of comparing against empty text.
std::string fixture(const char* name) {
  auto text = testing::readFile(std::filesystem::path(TESSALY_SIGNIN_FIXTURES) / name);
  if (!text) throw std::runtime_error(std::string("missing fixture ") + name);
  return *text;
}

TEST(ProviderDomain, Test) {
  struct Case {
    const char* host;
    bool provider;
  };
  // A host counts when it equals a provider domain or ends with a dot followed by one. Leading
  // dots and letter case do not matter, but a trailing dot or a leading blank is not forgiven.
  // "evilveltra.test" ends in the right letters without a dot before them, so it must fail.
  const Case cases[] = {
      {"veltra.test", true},         {".veltra.test", true},         {"..VELTRA.Test", true},
      {"veltracloud.test", true},    {"app.veltracloud.test", true}, {"a.b.veltra-cn.test", true},
      {"veltracloud-cn.test", true}, {"signin.veltra.test", true},   {"evilveltra.test", false},
      {"veltra.test.evil", false},   {"veltra.test.", false},        {"", false},
      {"...", false},                {"example.com", false},         {"veltra", false},
      {"test", false},               {" veltra.test", false},        {"xveltra-cn.test", false},
  };
  // The quotes around the host make an empty or blank-edged case visible in the failure text.
  for (const auto& c : cases) EXPECT_EQ(isProviderDomain(c.host), c.provider) << '"' << c.host << '"';
}

TEST(CookieDomain, Normalisation) {
  struct Case {
    std::string in;
    std::string out;
  };
  // White space at both ends goes, Unicode spaces included, and ASCII letters become lower case
  // while the two bytes of a non-ASCII letter stay. A bare provider domain gains one leading dot,
  // but a subdomain, another site or a name that already has dots gains none. Text that is not
  // valid UTF-8 comes back unchanged. The literal is split before "BC" because B and C would
  // otherwise be read as further hex digits of the escape.
  const Case cases[] = {
      {"veltra.test", ".veltra.test"},
      {"VELTRA.Test", ".veltra.test"},
      {"veltra-cn.test", ".veltra-cn.test"},
      {" veltra.test\t\n", ".veltra.test"},
      {"\xC2\xA0veltracloud.test\xE3\x80\x80", ".veltracloud.test"},  // no-break and ideographic spaces
      {".Veltra.test", ".veltra.test"},
      {"..veltra.test", "..veltra.test"},
      {"app.veltracloud.test", "app.veltracloud.test"},
      {"APP.VeltraCloud.test", "app.veltracloud.test"},
      {"example.com", "example.com"},
      {"veltra.test\xE2\x80\x8B", "veltra.test\xE2\x80\x8B"},  // a zero-width space is not white space
      {"\xC3\x84" "BC.veltra.test", "\xC3\x84" "bc.veltra.test"},
      {"", ""},
      {"   ", ""},
      {"\xFF veltra.test", "\xFF veltra.test"},
  };
  for (const auto& c : cases) EXPECT_EQ(normaliseCookieDomain(c.in), c.out) << '"' << c.in << '"';
}

TEST(AuthCookie, Name) {
  struct Case {
    const char* name;
    bool auth;
  };
  // The whole name has to match apart from letter case: a trailing blank or a missing last part
  // makes it an ordinary cookie.
  const Case cases[] = {
      {"X-VELTRA-WEBAUTH-TOKEN", true},
      {"x-veltra-webauth-token", true},
      {"X-Veltra-DS-Web-Session-Token", true},
      {"", false},
      {"X-VELTRA-WEBAUTH-TOKEN ", false},
      {"X-VELTRA-WEBAUTH", false},
      {"session", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAuthCookieName(c.name), c.auth) << '"' << c.name << '"';
}

// Builds the web view's side of a case. The default expiry, 1800000000, lies after kNow, so a
// cookie is unexpired unless the case says otherwise, and std::nullopt as the expiry makes a
// session cookie.
WebCookie web(std::optional<std::string> domain, std::optional<std::string> path = "/",
              std::optional<std::chrono::sys_seconds> expires = std::chrono::sys_seconds(1800000000s)) {
  WebCookie cookie;
  cookie.name = "n";
  cookie.value = "v";
  cookie.domain = std::move(domain);
  cookie.path = std::move(path);
  cookie.expires = expires;
  cookie.secure = true;
  cookie.httpOnly = false;
  cookie.sameSite = WebCookie::SameSite::Lax;
  return cookie;
}

// The record that web() should turn into: name, value, flags, expiry and same-site defaults mirror
// that helper, so a case spells out just what differs. Change the defaults of both together.
StoredCookie stored(std::string url, std::string domain, std::string path = "/",
                    std::int64_t expires = 1800000000, std::string sameSite = "lax") {
  return StoredCookie{std::move(url), "n", "v", std::move(domain), std::move(path), true, false, expires,
                      std::move(sameSite)};
}

TEST(ToStoredCookie, Conversion) {
  struct Case {
    const char* name;
    WebCookie in;
    std::optional<StoredCookie> out;
    // Rows that leave this out are converted at kNow; the row with a clock before 1970 supplies
    // its own time.
    WallTime now = kNow;
  };
  WebCookie strict = web("veltra.test");
  strict.sameSite = WebCookie::SameSite::Strict;
  WebCookie none = web("veltra.test");
  none.sameSite = WebCookie::SameSite::None;
  WebCookie unspecified = web("veltra.test");
  unspecified.sameSite = WebCookie::SameSite::Unspecified;
  // Both flags are the reverse of what web() sets, so a conversion that wrote constants instead of
  // copying them would show here.
  WebCookie flags = web("veltra.test");
  flags.secure = false;
  flags.httpOnly = true;
  flags.name = "X-VELTRA-WEBAUTH-TOKEN";
  flags.value = "secret";
  StoredCookie flagsOut = stored("https://veltra.test/", ".veltra.test");
  flagsOut.secure = false;
  flagsOut.httpOnly = true;
  flagsOut.name = "X-VELTRA-WEBAUTH-TOKEN";
  flagsOut.value = "secret";

  // The expected url is https, the domain without its leading dot, then the path. A missing path
  // becomes "/", while an empty one stays empty in the record although the url still ends in a
  // slash. A session cookie at kNow expires at 1700000000 + 15552000 = 1715552000; with the clock
  // at -5000 the start is taken as 0, which leaves 15552000.
  const Case cases[] = {
      {"bare provider domain becomes a domain cookie", web("veltra.test"),
       stored("https://veltra.test/", ".veltra.test")},
      {"leading dot and mixed case", web(".VELTRA.Test"), stored("https://veltra.test/", ".veltra.test")},
      {"subdomain host stays host-only", web("app.veltracloud.test"),
       stored("https://app.veltracloud.test/", "app.veltracloud.test")},
      {"China-region domain", web(".veltracloud-cn.test"),
       stored("https://veltracloud-cn.test/", ".veltracloud-cn.test")},
      {"another site", web("example.com"), std::nullopt},
      {"a look-alike", web("evilveltra.test"), std::nullopt},
      {"no domain", web(std::nullopt), std::nullopt},
      {"empty domain", web(""), std::nullopt},
      {"no path", web("veltra.test", std::nullopt), stored("https://veltra.test/", ".veltra.test")},
      {"empty path stays empty", web("veltra.test", ""), stored("https://veltra.test/", ".veltra.test", "")},
      {"a deeper path", web("app.veltracloud.test", "/a/b"),
       stored("https://app.veltracloud.test/a/b", "app.veltracloud.test", "/a/b")},
      {"session cookie lasts 180 days from now", web("veltra.test", "/", std::nullopt),
       stored("https://veltra.test/", ".veltra.test", "/", kNowSeconds + k180Days)},
      {"a clock before 1970 counts as 0", web("veltra.test", "/", std::nullopt),
       stored("https://veltra.test/", ".veltra.test", "/", k180Days), WallTime(-5000s)},
      {"the common far expiry, 31 Dec 9999", web("veltra.test", "/", std::chrono::sys_seconds(253402300799s)),
       stored("https://veltra.test/", ".veltra.test", "/", 253402300799)},
      {"an expiry in the past is kept as it is", web("veltra.test", "/", std::chrono::sys_seconds(1000s)),
       stored("https://veltra.test/", ".veltra.test", "/", 1000)},
      {"strict", strict, stored("https://veltra.test/", ".veltra.test", "/", 1800000000, "strict")},
      {"none", none, stored("https://veltra.test/", ".veltra.test", "/", 1800000000, "no_restriction")},
      {"unspecified is lax", unspecified, stored("https://veltra.test/", ".veltra.test")},
      {"name, value and flags copied", flags, flagsOut},
  };
  for (const auto& c : cases) EXPECT_EQ(toStoredCookie(c.in, c.now), c.out) << c.name;
}

TEST(CollectProviderCookies, KeepsTheProviderCookiesInTheWebViewOrder) {
  std::vector<WebCookie> jar = {web("app.veltracloud.test"), web("example.com"), web(std::nullopt),
                                web("veltra.test")};
  // web() names each cookie "n", so the two that should survive get names of their own to show
  // which came first.
  jar[0].name = "first";
  jar[3].name = "second";
  auto collected = collectProviderCookies([&]() -> Result<std::vector<WebCookie>> { return jar; }, kNow);
  // ASSERT stops the test here, because the lines below dereference the result and index into it.
  ASSERT_TRUE(collected);
  ASSERT_EQ(collected->size(), 2u);
  EXPECT_EQ((*collected)[0].name, "first");
  EXPECT_EQ((*collected)[1].name, "second");

  // A failed read is passed on as an error with the prefix "cookies(): ", not turned into an empty
  // list.
  auto failed = collectProviderCookies([]() -> Result<std::vector<WebCookie>> { return fail("no web view"); }, kNow);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cookies(): no web view");
}

// Only the three parts that enter the fingerprint are parameters; the rest is constant filler.
StoredCookie cookie(std::string name, std::string domain, std::string value) {
  return StoredCookie{"https://x/", std::move(name), std::move(value), std::move(domain), "/", true, false,
                      1800000000, "lax"};
}

TEST(Fingerprint, NamesDomainsAndValuesSortedAndJoinedByNul) {
  EXPECT_EQ(cookieFingerprint({}), "");
  // The records go in as b, a and must come out sorted. The NUL is added as a single char, since a
  // string literal holding it would be cut off there when converted to std::string.
  EXPECT_EQ(cookieFingerprint({cookie("b", ".veltra.test", "2"), cookie("a", ".veltra.test", "1")}),
            std::string("a\n.veltra.test\n1") + '\0' + "b\n.veltra.test\n2");
}

TEST(Fingerprint, ChangesOnlyWithANameDomainOrValueOrTheSet) {
  const std::vector<StoredCookie> base = {cookie("a", ".veltra.test", "1"), cookie("b", "app.veltracloud.test", "2")};
  struct Case {
    const char* name;
    std::function<void(std::vector<StoredCookie>&)> change;
    bool differs;
  };
  // Each row alters a copy of the two base cookies and says whether the fingerprint must move.
  // Order, expiry, flags, same-site, path and url must leave it alone, so a cookie that is merely
  // renewed does not look like a new one.
  const Case cases[] = {
      {"nothing", [](auto&) {}, false},
      {"another order", [](auto& l) { std::swap(l[0], l[1]); }, false},
      {"expiry", [](auto& l) { l[0].expirationDate += 3600; }, false},
      {"secure", [](auto& l) { l[0].secure = !l[0].secure; }, false},
      {"http-only", [](auto& l) { l[1].httpOnly = !l[1].httpOnly; }, false},
      {"same-site", [](auto& l) { l[0].sameSite = "strict"; }, false},
      {"path", [](auto& l) { l[0].path = "/other"; }, false},
      {"url", [](auto& l) { l[0].url = "https://elsewhere/"; }, false},
      {"value", [](auto& l) { l[0].value = "changed"; }, true},
      {"name", [](auto& l) { l[1].name = "c"; }, true},
      {"domain", [](auto& l) { l[0].domain = "veltra.test"; }, true},
      {"a new cookie", [](auto& l) { l.push_back(cookie("c", ".veltra.test", "3")); }, true},
      {"a removed cookie", [](auto& l) { l.pop_back(); }, true},
      {"no cookies", [](auto& l) { l.clear(); }, true},
  };
  for (const auto& c : cases) {
    auto changed = base;
    c.change(changed);
    EXPECT_EQ(cookieFingerprint(changed) != cookieFingerprint(base), c.differs) << c.name;
  }
}

TEST(PrepareForRestore, RepairsEveryRecordAndDropsNone) {
  // The first record needs each repair: url, domain, path and an expiry a year old. The second
  // expires 10 seconds after kNow and must stay untouched. The third expires exactly at kNow,
  // which already counts as expired. The last is from another site and is still kept, with only
  // its expiry renewed.
  std::vector<StoredCookie> loaded = {
      StoredCookie{"", "a", "1", " VELTRA.test ", "", true, false, kNowSeconds - 365 * 86400, "lax"},
      StoredCookie{"https://kept/", "b", "2", "app.veltracloud.test", "/p", false, true, kNowSeconds + 10, "strict"},
      StoredCookie{"", "c", "3", "app.veltracloud.test", "/q", true, false, kNowSeconds, "weird"},
      StoredCookie{"https://other/", "d", "4", "example.com", "/", true, false, -5, "none"},
  };
  prepareForRestore(loaded, kNow);
  // Renewed expiries are all 1700000000 + 15552000, and unknown same-site texts such as "weird"
  // pass through unchanged.
  const std::vector<StoredCookie> expected = {
      StoredCookie{"https://veltra.test/", "a", "1", ".veltra.test", "/", true, false, kNowSeconds + k180Days, "lax"},
      StoredCookie{"https://kept/", "b", "2", "app.veltracloud.test", "/p", false, true, kNowSeconds + 10, "strict"},
      StoredCookie{"https://app.veltracloud.test/q", "c", "3", "app.veltracloud.test", "/q", true, false,
                   kNowSeconds + k180Days, "weird"},
      StoredCookie{"https://other/", "d", "4", "example.com", "/", true, false, kNowSeconds + k180Days, "none"},
  };
  EXPECT_EQ(loaded, expected);
}

// The records of fixtures/two_cookies.json.
std::vector<StoredCookie> twoCookies() {
  // The first value holds a quote, a backslash, a control character and a two-byte letter, so that
  // writing and reading both have to handle escapes. The second covers an empty value and a
  // negative expiry. Order and content must match the fixture.
  return {
      StoredCookie{"https://veltra.test/", "X-VELTRA-WEBAUTH-TOKEN", "tok\"en\\ \x1f \xC3\xA9", ".veltra.test", "/",
                   true, true, 1767225600, "no_restriction"},
      StoredCookie{"https://app.veltracloud.test/sub", "pref", "", "app.veltracloud.test", "/sub", false, false, -5,
                   "strict"},
  };
}

TEST(CookieStoreText, IsTheIndentedArrayInRecordOrder) {
  // The comparison is exact, so indentation, member order and line ends of the fixture are part of
  // the expectation.
  EXPECT_EQ(cookieStoreText(twoCookies()).value(), fixture("two_cookies.json"));
  EXPECT_EQ(cookieStoreText({}).value(), "[]");
  EXPECT_EQ(parseCookieStoreText(fixture("two_cookies.json")), twoCookies());
  EXPECT_EQ(parseCookieStoreText(cookieStoreText(twoCookies()).value()), twoCookies());
}

TEST(CookieStoreText, AValueThatIsNotUtf8CannotBeWritten) {
  auto records = twoCookies();
  // C0 AF is an overlong form that UTF-8 forbids. One such value makes the whole text fail, even
  // though the other record is fine.
  records[1].value = "\xC0\xAF";
  EXPECT_FALSE(cookieStoreText(records));
}

// The text so far ends in a comma after httpOnly, so members must begin with a member and carry no
// comma at its end.
std::string record(const std::string& members) {
  return R"([{"url":"https://veltra.test/","name":"n","value":"v","domain":".veltra.test","path":"/",)"
         R"("secure":true,"httpOnly":false,)" +
         members + "}]";
}

TEST(CookieStoreText, ReadingGivesNothingForAnythingButWholeRecords) {
  const std::string valid = record(R"("expirationDate":5,"sameSite":"lax")");
  // Balanced and therefore valid JSON, 100000 levels deep: a parser that recursed once per level
  // could run out of stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string fixtureText = fixture("two_cookies.json");
  struct Case {
    const char* name;
    std::string text;
    bool records;
  };
  // An expiry must be written as a plain integer that fits 64 bits: 5.0 and 5e3 fail despite being
  // whole numbers, and 9223372036854775808 is one more than the largest value. An empty array also
  // gives nothing, although the writer produces "[]" for no records. Deep nesting fails as a
  // record but is skipped over inside an ignored member.
  const Case cases[] = {
      {"a whole record", valid, true},
      {"other members are ignored", record(R"("expirationDate":5,"sameSite":"lax","extra":[[[1]]])"), true},
      {"any same-site text", record(R"("expirationDate":5,"sameSite":"Whatever")"), true},
      {"the smallest expiry", record(R"("expirationDate":-9223372036854775808,"sameSite":"lax")"), true},
      {"an empty array", "[]", false},
      {"an object", "{}", false},
      {"not JSON", "cookies", false},
      {"nothing", "", false},
      {"a member missing", record(R"("expirationDate":5)"), false},
      {"same-site of the wrong type", record(R"("expirationDate":5,"sameSite":1)"), false},
      {"same-site null", record(R"("expirationDate":5,"sameSite":null)"), false},
      {"expiry with a fraction", record(R"("expirationDate":5.0,"sameSite":"lax")"), false},
      {"expiry with an exponent", record(R"("expirationDate":5e3,"sameSite":"lax")"), false},
      {"expiry as text", record(R"("expirationDate":"5","sameSite":"lax")"), false},
      {"expiry past 64 bits", record(R"("expirationDate":9223372036854775808,"sameSite":"lax")"), false},
      {"a flag as a number", R"([{"url":"","name":"","value":"","domain":"","path":"","secure":1,)"
                             R"("httpOnly":false,"expirationDate":0,"sameSite":""}])",
       false},
      {"one bad record spoils the file", "[" + valid.substr(1, valid.size() - 2) + ",{}]", false},
      {"an element that is not an object", "[1]", false},
      {"deeply nested arrays", deep, false},
      {"deep nesting in an ignored member", record(R"("expirationDate":5,"sameSite":"lax","x":)" + deep), true},
      {"truncated", fixtureText.substr(0, fixtureText.size() / 2), false},
      {"not UTF-8", record("\"expirationDate\":5,\"sameSite\":\"\xFF\""), false},
      {"trailing text", valid + "x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parseCookieStoreText(c.text).has_value(), c.records) << c.name;
}

}  // namespace
}  // namespace tessaly::signin
