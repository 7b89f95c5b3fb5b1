// Cookies of a web view in real WebKitGTK: stored cookies put in through the
// jar's steps (the program's own applying) are in the web view with every
// field before its first request, cookies a site sets are listed, changes
// are reported to watchers, one cookie can be deleted and all browsing data
// cleared.
#include <libsoup/soup.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine.h"
#include "shell/cookie_jar.h"
#include "signin/lifecycle.h"
#include "support/temp_dir.h"

namespace tessaly::shell::enginetest {
namespace {

namespace fs = std::filesystem;
using signin::StoredCookie;

// A web server on the loopback interface, served by the test's own loop. It
// keeps the Cookie header of each request by path; "/set" answers with a
// cookie as a sign-in would, "/store" keeps a value in the page's storage.
class Site {
 public:
  Site() : server_(soup_server_new(nullptr, nullptr)) {
    // With no path given, the handler gets the requests for all paths. It is handed `this` as its
    // data, so the object must stay where it is, which is why copying is deleted below.
    soup_server_add_handler(server_, nullptr, &Site::handle, this, nullptr);
    base_ = listenOnLoopback(server_);
  }
  ~Site() {
    // Disconnecting comes before the reference is dropped, so the server stops listening before
    // the object its handler points to is gone.
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  std::string url(const std::string& path) const { return base_ + path; }
  // The Cookie header of the first request for `path`; "" when it had none,
  // nullopt when there was no request.
  std::optional<std::string> cookieHeader(const std::string& path) const {
    auto found = cookies_.find(path);
    if (found == cookies_.end()) return std::nullopt;
    return found->second;
  }

 private:
  // Static because libsoup calls a plain C function; the object comes back through `data`. An
  // unknown path also gets the plain page and status 200, so tests can invent paths such as
  // "/app/page" or "/read".
  static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<Site*>(data);
    SoupMessageHeaders* request = soup_server_message_get_request_headers(message);
    const char* cookie = soup_message_headers_get_one(request, "Cookie");
    // try_emplace leaves an existing entry alone, so a reload of the same path does not change
    // what was recorded. A request without the header is stored as "", which keeps it apart from a
    // path that was not asked for.
    self->cookies_.try_emplace(path, cookie != nullptr ? cookie : "");
    SoupMessageHeaders* response = soup_server_message_get_response_headers(message);
    std::string body = "<!doctype html><html><body>site</body></html>";
    if (g_strcmp0(path, "/set") == 0) {
      soup_message_headers_append(response, "Set-Cookie",
                                  "X-VELTRA-WEBAUTH-TOKEN=signed-in; Max-Age=3600; Path=/; HttpOnly; SameSite=Strict");
    } else if (g_strcmp0(path, "/store") == 0) {
      body = "<!doctype html><html><body><script>localStorage.setItem('kept', 'yes')</script></body></html>";
    }
    // The body is a local string, so libsoup has to take a copy that outlives this function.
    soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, body.data(), body.size());
    soup_server_message_set_status(message, 200, nullptr);
  }

  SoupServer* server_;
  std::string base_;
  std::map<std::string, std::string> cookies_;
};

// A hidden window on the built-in start page, with a profile of its own.
struct Profile {
  // Declared before the view, so it is destroyed after it: the web view goes first, then the
  // folder its data lies in.
  tessaly::testing::TempDir folder;
  std::optional<TestView> view;

  Profile() {
    WebViewSpec spec = pageSpec("/index.html");
    // Each profile stores its data below its own temporary folder, so cookies of one test do not
    // count in the listings of another.
    spec.dataDirectory = folder.path() / "webview";
    view.emplace(spec);
  }
  WebViewId id() const { return view->id(); }
};

// Turns a call that answers through a callback into one that returns its answer. `ask` receives
// the callback to pass on, and waitFor runs until it has stored a result; when the wait gives up,
// the caller gets an error instead of a hang. T has to be written out at the call, since it cannot
// be deduced from a lambda.
template <class T>
Result<T> answerOf(const std::function<void(std::function<void(Result<T>)>)>& ask) {
  std::optional<Result<T>> answer;
  ask([&answer](Result<T> value) { answer.emplace(std::move(value)); });
  if (!waitFor([&] { return answer.has_value(); })) return fail("no answer in time");
  return std::move(*answer);
}

Result<std::vector<WebCookie>> listed(WebViewId id) {
  return answerOf<std::vector<WebCookie>>([id](auto done) { engine().backend->listCookies(id, std::move(done)); });
}

// Returns the first match, or nullptr when there is none. The pointer leads into the vector passed
// in, so it is valid while that vector lives and is unchanged.
const WebCookie* find(const std::vector<WebCookie>& cookies, const std::string& name) {
  for (const auto& cookie : cookies) {
    if (cookie.name == name) return &cookie;
  }
  return nullptr;
}

// The program's own applying, on this (the main) thread.
Result<int> apply(WebViewId id, std::vector<StoredCookie> cookies) {
  return answerOf<int>([id, &cookies](std::function<void(Result<int>)> done) {
    // The cookies are captured by value, so the callback does not depend on the caller's list.
    // Failing to get the jar is reported under the prefix "CookieManager: "; otherwise the answer
    // is the number of cookies applied.
    engine().backend->withCookieJar(id, [cookies, done](Result<std::shared_ptr<CookieJar>> jar) {
      if (!jar) return done(fail("CookieManager: " + jar.error()));
      signin::applyCookiesToJar(*jar, cookies, done);
    });
  });
}

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

StoredCookie stored(std::string name, std::string value, std::string domain, std::string path, bool secure,
                    bool httpOnly, std::int64_t expires, std::string sameSite) {
  // The fields are filled by position. `secure` and `httpOnly` are neighbouring flags, so swapping
  // them would still compile.
  return StoredCookie{"", std::move(name), std::move(value), std::move(domain), std::move(path), secure, httpOnly,
                      expires, std::move(sameSite)};
}

// 9999-12-31 23:59:59 UTC, the expiry sites write for "never".
constexpr std::int64_t kLastSecond = 253402300799;

TEST(Cookies, AppliedCookiesAreInTheJarWithEveryFieldBeforeTheFirstRequest) {
  Site site;
  Profile profile;
  // Both times are taken once and used for the input and for the expected rows, so the comparison
  // can be exact to the second even if the clock moves on meanwhile.
  const std::int64_t hour = nowSeconds() + 3600;
  const std::int64_t year = nowSeconds() + 365 * 24 * 3600;
  // The rows differ in path, domain, flags, expiry and SameSite. Both "none" and "no_restriction"
  // are expected back as SameSite::None.
  auto applied = apply(profile.id(), {
                                         stored("plain", "p", "127.0.0.1", "/", false, false, hour, "lax"),
                                         stored("hidden", "h", "127.0.0.1", "/", false, true, year, "strict"),
                                         stored("scoped", "s", "127.0.0.1", "/app", false, false, hour, "none"),
                                         stored("elsewhere", "e", "127.0.0.1", "/other", false, false, hour, "lax"),
                                         stored("X-VELTRA-WEBAUTH-TOKEN", "t", ".veltra.test", "/", true, true,
                                                year, "no_restriction"),
                                         stored("forever", "f", "127.0.0.1", "/", false, false, kLastSecond, "lax"),
                                     });
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(*applied, 6);

  auto cookies = listed(profile.id());
  ASSERT_TRUE(cookies) << cookies.error();
  ASSERT_EQ(cookies->size(), 6u);
  // What the listing should return, with SameSite as the engine's enum instead of the stored text.
  // Values are not part of it; the request header further down shows those of three cookies.
  struct Expected {
    std::string name;
    std::string domain;
    std::string path;
    std::int64_t expires;
    bool secure;
    bool httpOnly;
    WebCookie::SameSite sameSite;
  };
  const std::vector<Expected> rows = {
      {"plain", "127.0.0.1", "/", hour, false, false, WebCookie::SameSite::Lax},
      {"hidden", "127.0.0.1", "/", year, false, true, WebCookie::SameSite::Strict},
      {"scoped", "127.0.0.1", "/app", hour, false, false, WebCookie::SameSite::None},
      {"elsewhere", "127.0.0.1", "/other", hour, false, false, WebCookie::SameSite::Lax},
      {"X-VELTRA-WEBAUTH-TOKEN", ".veltra.test", "/", year, true, true, WebCookie::SameSite::None},
      // Past what a clock counting nanoseconds holds (2262): read back as it is.
      {"forever", "127.0.0.1", "/", kLastSecond, false, false, WebCookie::SameSite::Lax},
  };
  // Rows are looked up by name, so the order in which the engine lists cookies does not matter.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const WebCookie* cookie = find(*cookies, row.name);
    ASSERT_NE(cookie, nullptr);
    EXPECT_EQ(cookie->domain, row.domain);
    EXPECT_EQ(cookie->path, row.path);
    ASSERT_TRUE(cookie->expires.has_value());
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(cookie->expires->time_since_epoch()).count(),
              row.expires);
    EXPECT_EQ(cookie->secure, row.secure);
    EXPECT_EQ(cookie->httpOnly, row.httpOnly);
    EXPECT_EQ(cookie->sameSite, row.sameSite);
  }

  // The very first request of the page carries them, each by its path.
  ASSERT_EQ(engine().backend->navigate(profile.id(), site.url("/app/page")), Result<void>{});
  ASSERT_TRUE(waitFor([&] { return profile.view->record().finished(site.url("/app/page")); }));
  auto header = site.cookieHeader("/app/page");
  ASSERT_TRUE(header.has_value());
  EXPECT_NE(header->find("plain=p"), std::string::npos) << *header;
  EXPECT_NE(header->find("hidden=h"), std::string::npos) << *header;
  EXPECT_NE(header->find("scoped=s"), std::string::npos) << *header;
  EXPECT_EQ(header->find("elsewhere"), std::string::npos) << *header;
  EXPECT_EQ(header->find("X-VELTRA"), std::string::npos) << *header;
  // The page sees what is not HTTP-only.
  auto visible = profile.view->evaluate("document.cookie.split('; ').sort().join('; ')");
  // "hidden" is missing here although the request carried it, because it is HTTP-only. Sorting in
  // the script makes the text comparable as a whole.
  EXPECT_EQ(visible.value_or("?"), "forever=f; plain=p; scoped=s");
}

TEST(Cookies, AFailingStepIsNamedAsOnEveryBackend) {
  Profile profile;
  const std::int64_t hour = nowSeconds() + 3600;
  // Past the year 9999, which no date of the engine can hold.
  const std::int64_t never = 400000000000;
  // When no cookie of the list can be applied, the whole call fails, and the error names the step,
  // the cookie and the cause.
  auto none = apply(profile.id(), {stored("late", "1", "127.0.0.1", "/", false, false, never, "lax")});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "SetExpires late: expiry out of range");

  // One cookie that fails does not stop those after it: of two, the second still goes in and the
  // answer is 1, not an error.
  auto some = apply(profile.id(), {stored("late", "1", "127.0.0.1", "/", false, false, never, "lax"),
                                   stored("fine", "2", "127.0.0.1", "/", false, false, hour, "lax")});
  ASSERT_TRUE(some) << some.error();
  EXPECT_EQ(*some, 1);
  auto cookies = listed(profile.id());
  ASSERT_TRUE(cookies) << cookies.error();
  EXPECT_EQ(find(*cookies, "late"), nullptr);
  EXPECT_NE(find(*cookies, "fine"), nullptr);
}

TEST(Cookies, ACookieASiteSetsIsListed) {
  Site site;
  Profile profile;
  ASSERT_EQ(engine().backend->navigate(profile.id(), site.url("/set")), Result<void>{});
  ASSERT_TRUE(waitFor([&] { return profile.view->record().finished(site.url("/set")); }));
  auto cookies = listed(profile.id());
  ASSERT_TRUE(cookies) << cookies.error();
  const WebCookie* token = find(*cookies, "X-VELTRA-WEBAUTH-TOKEN");
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(token->value, "signed-in");
  EXPECT_EQ(token->domain, "127.0.0.1");
  EXPECT_EQ(token->path, "/");
  EXPECT_TRUE(token->httpOnly);
  EXPECT_EQ(token->sameSite, WebCookie::SameSite::Strict);
  ASSERT_TRUE(token->expires.has_value());
  const auto left = *token->expires - std::chrono::system_clock::now();
  // Max-Age is 60 minutes. The lower bound leaves time for loading and listing, the upper one a
  // minute for rounding.
  EXPECT_GT(left, std::chrono::minutes(55));
  EXPECT_LE(left, std::chrono::minutes(61));
}

// What lets the poll skip a listing when nothing changed: WebKit tells the
// watchers of a cookie a site sets and of one the program deletes.
TEST(Cookies, WatchersHearOfACookieASiteSetsAndOfOneThatIsDeleted) {
  Site site;
  Profile profile;
  int changes = 0;
  ASSERT_EQ(engine().backend->watchCookies(profile.id(), [&changes] { ++changes; }), Result<void>{});
  ASSERT_EQ(engine().backend->navigate(profile.id(), site.url("/set")), Result<void>{});
  ASSERT_TRUE(waitFor([&] { return changes > 0; })) << "no change reported for a cookie the site set";
  ASSERT_TRUE(waitFor([&] { return profile.view->record().finished(site.url("/set")); }));
  // Taken after the page has finished, so the check below needs a further report beyond those
  // already counted for the load.
  const int afterSet = changes;
  auto cookies = listed(profile.id());
  ASSERT_TRUE(cookies) << cookies.error();
  const WebCookie* token = find(*cookies, "X-VELTRA-WEBAUTH-TOKEN");
  ASSERT_NE(token, nullptr);
  // The cookie goes back just as it was listed, so the engine can match it by the fields it gave
  // out itself.
  auto deleted = answerOf<void>([&](auto done) { engine().backend->deleteCookie(profile.id(), *token, done); });
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_TRUE(waitFor([&] { return changes > afterSet; })) << "no change reported for a deleted cookie";

  // An id that belongs to no web view is refused at once through the return value, without a
  // callback.
  EXPECT_EQ(engine().backend->watchCookies(987654, [] {}), Result<void>(fail("no such web view")));
}

TEST(Cookies, DeletingOneCookieAsListedLeavesTheOthers) {
  Profile profile;
  const std::int64_t hour = nowSeconds() + 3600;
  // Two cookies share the name "drop" but differ in domain and path, so deleting by name alone
  // would not tell them apart. The loop below deletes both, each with its own listed fields.
  ASSERT_TRUE(apply(profile.id(), {stored("keep", "1", ".veltra.test", "/", true, false, hour, "lax"),
                                   stored("drop", "2", ".veltra.test", "/", true, false, hour, "lax"),
                                   stored("drop", "3", "app.veltracloud.test", "/x", true, false, hour, "lax")}));
  auto before = listed(profile.id());
  ASSERT_TRUE(before) << before.error();
  ASSERT_EQ(before->size(), 3u);
  // `before` is a snapshot, so deleting from the jar does not disturb this loop.
  for (const auto& cookie : *before) {
    if (cookie.name != "drop") continue;
    auto deleted = answerOf<void>([&](auto done) { engine().backend->deleteCookie(profile.id(), cookie, done); });
    EXPECT_TRUE(deleted) << deleted.error();
  }
  auto after = listed(profile.id());
  ASSERT_TRUE(after) << after.error();
  ASSERT_EQ(after->size(), 1u);
  EXPECT_EQ(after->front().name, "keep");
}

TEST(Cookies, ClearingBrowsingDataRemovesEveryCookieAndTheStorage) {
  Site site;
  Profile profile;
  ASSERT_EQ(engine().backend->navigate(profile.id(), site.url("/set")), Result<void>{});
  ASSERT_TRUE(waitFor([&] { return profile.view->record().finished(site.url("/set")); }));
  ASSERT_EQ(engine().backend->navigate(profile.id(), site.url("/store")), Result<void>{});
  ASSERT_TRUE(waitFor([&] { return profile.view->record().finished(site.url("/store")); }));
  // Shows that the value really was stored; without this, finding nothing after the clearing would
  // prove nothing.
  ASSERT_EQ(profile.view->evaluate("localStorage.getItem('kept')").value_or("?"), "yes");
  // A cookie of a domain this view has not visited, so clearing has to reach beyond the current
  // site. Together with the one from "/set" it makes the two counted below.
  ASSERT_TRUE(apply(profile.id(), {stored("other", "1", ".example.test", "/", true, false, nowSeconds() + 60, "lax")}));
  auto before = listed(profile.id());
  ASSERT_TRUE(before) << before.error();
  EXPECT_EQ(before->size(), 2u);

  auto cleared = answerOf<void>([&](auto done) { engine().backend->clearBrowsingData(profile.id(), done); });
  ASSERT_TRUE(cleared) << cleared.error();
  auto after = listed(profile.id());
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(after->empty());
  // A new document of the site finds its storage gone.
  ASSERT_EQ(engine().backend->navigate(profile.id(), site.url("/read")), Result<void>{});
  ASSERT_TRUE(waitFor([&] { return profile.view->record().finished(site.url("/read")); }));
  // String() turns a missing item into the text "null", which differs from the "?" that stands for
  // a script that gave no result.
  EXPECT_EQ(profile.view->evaluate("String(localStorage.getItem('kept'))").value_or("?"), "null");
  // "/read" is requested here for the first time, so the recorded header dates from after the
  // clearing. "" means a request came without cookies, while "?" would mean that none came.
  EXPECT_EQ(site.cookieHeader("/read").value_or("?"), "");
}

TEST(Cookies, AWebViewThatIsGoneHasNoJar) {
  std::optional<std::string> error;
  // The error is checked right after the call with no wait, so for an unknown id the callback has
  // to run before withCookieJar returns.
  engine().backend->withCookieJar(987654, [&](Result<std::shared_ptr<CookieJar>> jar) {
    error = jar ? "a jar" : jar.error();
  });
  EXPECT_EQ(error, "no such web view");
  auto cookies = listed(987654);
  // Listing goes through answerOf, so this also shows that the callback is answered with the error
  // and not left to time out.
  EXPECT_EQ(cookies ? "listed" : cookies.error(), "no such web view");
}

}  // namespace
}  // namespace tessaly::shell::enginetest
