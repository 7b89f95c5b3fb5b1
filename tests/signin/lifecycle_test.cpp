// The cookie lifecycle on the in-memory backend with a step clock: the
// restore before the first page with its retries, the apply steps and their
// notes, the poll, the saves, the navigations around a sign-in, and the
// sign-out with its exclusion of saves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "base/file_write.h"
#include "cookie_jar.h"
#include "lifecycle_harness.h"
#include "shell/main_thread.h"
#include "signin/cookie_changes.h"
#include "signin/cookie_store.h"
#include "signin/lifecycle.h"
#include "signin/tasks.h"
#include "trayshell/tray_state.h"

namespace tessaly::signin {
namespace {

using namespace std::chrono_literals;
using shell::WebCookie;
using testing::FakeBackend;
using testing::LifecycleHarness;
using CookieStep = FakeBackend::CookieStep;

const std::string kAuth = "X-VELTRA-WEBAUTH-TOKEN";
const std::string kHome = "https://www.veltracloud.test/app/home";

StoredCookie stored(std::string name, std::string value, std::string domain = ".veltra.test") {
  return StoredCookie{"https://veltra.test/", std::move(name), std::move(value), std::move(domain), "/", true, true,
                      1800000000, "lax"};
}

std::vector<std::string> namesIn(const std::vector<WebCookie>& jar) {
  std::vector<std::string> names;
  for (const auto& cookie : jar) names.push_back(cookie.name);
  return names;
}

// Where `call` first appears among the backend's calls; npos when it does
// not.
std::size_t indexOf(const std::vector<std::string>& calls, const std::string& call) {
  auto found = std::ranges::find(calls, call);
  return found == calls.end() ? std::string::npos : static_cast<std::size_t>(found - calls.begin());
}

std::size_t countOf(const std::vector<std::string>& calls, std::string_view prefix) {
  return static_cast<std::size_t>(
      std::ranges::count_if(calls, [&](const std::string& call) { return call.starts_with(prefix); }));
}

// The error of a result that should have failed; "" when it did not.
template <class T>
std::string errorOf(const Result<T>& result) {
  return result ? std::string() : result.error();
}

std::vector<std::string> repeated(const std::string& line, std::size_t times) {
  return std::vector<std::string>(times, line);
}

// The values of the cookies in the store file, in file order.
std::vector<std::string> storedValues(const LifecycleHarness& h) {
  std::vector<std::string> values;
  if (auto cookies = loadStoredCookies(h.storePath())) {
    for (const auto& cookie : *cookies) values.push_back(cookie.name + "=" + cookie.value);
  }
  return values;
}

WebCookie listed(std::string name, std::string value, std::string domain) {
  WebCookie cookie;
  cookie.name = std::move(name);
  cookie.value = std::move(value);
  cookie.domain = std::move(domain);
  cookie.path = "/";
  cookie.expires = std::chrono::sys_seconds(1800000000s);
  cookie.secure = true;
  return cookie;
}

// --- putting cookies into the web view -------------------------------------

TEST(ApplyCookies, PutsEveryFieldIntoTheJarWithTheSameSiteKindComparedExactly) {
  LifecycleHarness h;
  struct Row {
    std::string sameSite;
    WebCookie::SameSite kind;
  };
  const std::vector<Row> rows = {
      {"none", WebCookie::SameSite::None},   {"no_restriction", WebCookie::SameSite::None},
      {"strict", WebCookie::SameSite::Strict}, {"lax", WebCookie::SameSite::Lax},
      {"Strict", WebCookie::SameSite::Lax},  {"NONE", WebCookie::SameSite::Lax},
      {"", WebCookie::SameSite::Lax},        {"unspecified", WebCookie::SameSite::Lax},
  };
  std::vector<StoredCookie> cookies;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    StoredCookie cookie = stored("c" + std::to_string(i), "v" + std::to_string(i), ".veltracloud.test");
    cookie.path = "/p" + std::to_string(i);
    cookie.secure = i % 2 == 0;
    cookie.httpOnly = i % 3 == 0;
    cookie.expirationDate = 1800000000 + static_cast<std::int64_t>(i);
    cookie.sameSite = rows[i].sameSite;
    cookies.push_back(cookie);
  }

  auto applied = h.onWorker([&] { return applyCookiesToWebView(*h.main, cookies); });
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(*applied, static_cast<int>(rows.size()));

  auto jar = h.backend->cookieJar("main");
  ASSERT_EQ(jar.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("sameSite \"" + rows[i].sameSite + "\"");
    EXPECT_EQ(jar[i].name, cookies[i].name);
    EXPECT_EQ(jar[i].value, cookies[i].value);
    EXPECT_EQ(jar[i].domain, ".veltracloud.test");
    EXPECT_EQ(jar[i].path, cookies[i].path);
    EXPECT_EQ(jar[i].expires, WallTime(std::chrono::seconds(cookies[i].expirationDate)));
    EXPECT_EQ(jar[i].secure, cookies[i].secure);
    EXPECT_EQ(jar[i].httpOnly, cookies[i].httpOnly);
    EXPECT_EQ(jar[i].sameSite, rows[i].kind);
  }
  EXPECT_TRUE(h.lines().empty());
}

// Each step, failing for some records, ends their handling with its own
// note; the others go in, and the first note is reported.
TEST(ApplyCookies, AFailingStepEndsItsRecordAndIsNamedWithTheCookie) {
  struct Row {
    CookieStep step;
    std::string note;
  };
  const std::vector<Row> rows = {
      {CookieStep::Create, "CreateCookie"},          {CookieStep::SetExpires, "SetExpires"},
      {CookieStep::SetHttpOnly, "SetIsHttpOnly"},     {CookieStep::SetSecure, "SetIsSecure"},
      {CookieStep::SetSameSite, "SetSameSite"},       {CookieStep::AddOrUpdate, "AddOrUpdateCookie"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].note);
    LifecycleHarness h;
    h.backend->failCookieStep(rows[i].step, "b", "boom");
    h.backend->failCookieStep(rows[i].step, "c", "bang");
    // A step after the failing one is never tried.
    for (std::size_t later = i + 1; later < rows.size(); ++later)
      h.backend->failCookieStep(rows[later].step, "b", "later step tried");

    auto applied = h.onWorker([&] {
      return applyCookiesToWebView(*h.main, {stored("a", "1"), stored("b", "2"), stored("c", "3")});
    });
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(*applied, 1);
    EXPECT_EQ(namesIn(h.backend->cookieJar("main")), std::vector<std::string>{"a"});
    EXPECT_EQ(h.lines(), std::vector<std::string>{"[cookies] webview2 applied 1, 2 failed (e.g. " + rows[i].note +
                                                  " b: boom)"});
  }
}

TEST(ApplyCookies, NothingAppliedIsAnErrorMadeOfTheNotesOrSaysThereWasNothing) {
  LifecycleHarness h;
  h.backend->failCookieStep(CookieStep::SetSecure, "a", "refused");
  h.backend->failCookieStep(CookieStep::AddOrUpdate, "b", "rejected");
  auto applied = h.onWorker([&] { return applyCookiesToWebView(*h.main, {stored("a", "1"), stored("b", "2")}); });
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(), "SetIsSecure a: refused; AddOrUpdateCookie b: rejected");

  // Records without a name or a domain are skipped without a note.
  for (const auto& cookies : {std::vector<StoredCookie>{}, {stored("", "1"), stored("x", "2", "")}}) {
    auto none = h.onWorker([&] { return applyCookiesToWebView(*h.main, cookies); });
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "no cookies to apply");
  }
  EXPECT_TRUE(h.lines().empty());
  EXPECT_TRUE(h.backend->cookieJar("main").empty());
}

TEST(ApplyCookies, ARefusedOrUnansweredRequestIsAnError) {
  LifecycleHarness h;
  h.backend->failOperation("withCookieJar", "no manager");
  auto noJar = h.onWorker([&] { return applyCookiesToWebView(*h.main, {stored("a", "1")}); });
  EXPECT_EQ(errorOf(noJar), "CookieManager: no manager");
  h.backend->failOperation("withCookieJar", "");

  // The main thread lets go of the request without answering: no wait.
  h.backend->setJarAnswer(FakeBackend::JarAnswer::Drop);
  auto dropped = h.onWorker([&] { return applyCookiesToWebView(*h.main, {stored("a", "1")}); });
  EXPECT_EQ(errorOf(dropped), "cookie set wait: sender dropped");
  h.backend->setJarAnswer(FakeBackend::JarAnswer::Now);

  h.backend->setPostRefused(true);
  auto refused = h.onWorker([&] { return applyCookiesToWebView(*h.main, {stored("a", "1")}); });
  EXPECT_EQ(errorOf(refused), "with_webview: queue: event loop has ended");
  h.backend->setPostRefused(false);

  (void)h.main->destroy();
  h.sync();
  auto gone = h.onWorker([&] { return applyCookiesToWebView(*h.main, {stored("a", "1")}); });
  EXPECT_EQ(errorOf(gone), "with_webview: no such window");
}

TEST(ApplyCookies, AMainThreadThatNeverAnswersFailsTheWaitAfterTwentySeconds) {
  LifecycleHarness h;
  h.backend->setJarAnswer(FakeBackend::JarAnswer::Never);
  auto applying = std::async(std::launch::async, [&] { return applyCookiesToWebView(*h.main, {stored("a", "1")}); });
  h.clock.virtualClock().waitForSleepers(1);
  h.clock.advance(19999ms);
  EXPECT_EQ(h.clock.virtualClock().sleepers(), 1u) << "gave up before 20 s";
  h.clock.advance(1ms);
  auto applied = applying.get();
  EXPECT_EQ(errorOf(applied), "cookie set wait: timed out");
  h.sync();
  EXPECT_EQ(h.backend->heldJarTasks(), 1u);
}

// --- signed in ---------------------------------------------------------------

TEST(IsSignedIn, OnlyAnAuthCookieOnAProviderDomainCounts) {
  struct Row {
    WebCookie cookie;
    bool signedIn;
  };
  const std::vector<Row> rows = {
      {listed(kAuth, "t", ".veltra.test"), true},
      {listed("x-veltra-ds-web-session-token", "t", "app.veltracloud-cn.test"), true},
      {listed(kAuth, "t", "veltra.test.example"), false},
      {listed(kAuth, "t", "example.test"), false},
      {listed("session", "t", ".veltra.test"), false},
  };
  testing::FakeJar jar;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cookie.name + " on " + *row.cookie.domain);
    jar.set({row.cookie, listed("other", "x", "example.test")});
    EXPECT_EQ(isSignedIn(jar.lister(), WallTime(1700000000s)), row.signedIn);
  }
  jar.failWith("engine gone");
  EXPECT_EQ(errorOf(isSignedIn(jar.lister(), WallTime(1700000000s))), "cookies(): engine gone");
}

// --- the restore before the first page --------------------------------------

TEST(CookieRestore, FirstStartSaysSoAfterFiftyMillisecondsAndGoesHomeAtOnce) {
  LifecycleHarness h;
  h.runWorker([&] { cookieRestoreTask(*h.app, *h.main, kHome); });
  EXPECT_EQ(h.clock.nextSleep(), 50ms);
  EXPECT_TRUE(h.lines().empty());
  h.clock.advance(50ms);
  // The next sleep is the poll's: nothing waited between.
  EXPECT_EQ(h.clock.nextSleep(), 5000ms);
  h.sync();
  EXPECT_EQ(h.lines(), std::vector<std::string>{"[cookies] no persisted cookies"});
  EXPECT_NE(indexOf(h.calls(), "navigate main " + kHome), std::string::npos);
  EXPECT_EQ(countOf(h.calls(), "withCookieJar"), 0u);
}

TEST(CookieRestore, AStoredSignInIsInTheWebViewBeforeTheHomeUrlIsLoaded) {
  LifecycleHarness h;
  h.writeStore({stored(kAuth, "secret"), stored("pref", "1", "app.veltracloud.test")});
  struct stat first {};
  ASSERT_EQ(::stat(h.storePath().c_str(), &first), 0);

  h.runWorker([&] { cookieRestoreTask(*h.app, *h.main, kHome); });
  EXPECT_EQ(h.clock.nextSleep(), 50ms);
  h.clock.advance(50ms);
  EXPECT_EQ(h.clock.nextSleep(), 300ms);
  EXPECT_EQ(h.lines(), (std::vector<std::string>{"[cookies] applied 2 cookies from disk",
                                                 "[cookies] restored persisted Veltra cookies"}));
  EXPECT_EQ(namesIn(h.backend->cookieJar("main")), (std::vector<std::string>{kAuth, "pref"}));
  h.sync();
  EXPECT_EQ(countOf(h.calls(), "navigate"), 0u) << "home before the pause after restoring";

  h.clock.advance(300ms);
  EXPECT_EQ(h.clock.nextSleep(), 5000ms);
  h.sync();
  auto calls = h.calls();
  const std::size_t home = indexOf(calls, "navigate main " + kHome);
  ASSERT_NE(home, std::string::npos);
  EXPECT_LT(indexOf(calls, "addCookie main " + kAuth), home);
  EXPECT_LT(indexOf(calls, "addCookie main pref"), home);
  EXPECT_LT(indexOf(calls, "listCookies main"), home) << "the sign-in is checked before going home";

  // The first poll finds what was restored and does not write it again.
  h.clock.advance(5000ms);
  EXPECT_EQ(h.clock.nextSleep(), 5000ms);
  struct stat after {};
  ASSERT_EQ(::stat(h.storePath().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, first.st_ino) << "cookies.json was written again";
}

// Saving keeps only the provider's cookies; a file that holds more (written
// by hand, or by anything else) gives back only those.
TEST(CookieRestore, OnlyTheProvidersRecordsOfTheFileArePutBack) {
  struct Row {
    const char* name;
    std::vector<StoredCookie> file;
    std::vector<std::string> jar;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"a sign-in among other sites' cookies",
       {stored("ad", "x", ".ads.example"), stored(kAuth, "secret"), stored("pref", "1", "app.veltracloud.test"),
        stored("lookalike", "1", ".evilveltra.test")},
       {kAuth, "pref"},
       {"[cookies] applied 2 cookies from disk", "[cookies] restored persisted Veltra cookies"}},
      {"other sites' cookies only", {stored("ad", "x", ".ads.example"), stored(kAuth, "t", "example.com")}, {},
       {"[cookies] no persisted cookies"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LifecycleHarness h;
    h.writeStore(row.file);
    h.runWorker([&] { cookieRestoreTask(*h.app, *h.main, kHome); });
    EXPECT_EQ(h.clock.nextSleep(), 50ms);
    h.clock.advance(50ms);
    // The pause after restoring, or the poll's first wait.
    EXPECT_EQ(h.clock.nextSleep(), row.jar.empty() ? 5000ms : 300ms);
    h.sync();
    EXPECT_EQ(namesIn(h.backend->cookieJar("main")), row.jar);
    EXPECT_EQ(h.lines(), row.lines);
  }
}

// A run killed while it saved leaves "cookies.tmp.<pid>" with every token
// in it, which nothing renames; the restore at start and the sign-out
// remove those of other processes (only one instance runs), beside
// cookies.json and the settings file.
TEST(StaleTemporaryFiles, AreRemovedAtStartAndAtSignOut) {
  const std::string own = std::to_string(::getpid());
  struct Row {
    std::string name;
    bool removed;
  };
  const Row rows[] = {
      {"cookies.tmp.12345", true},  {"cookies.tmp.1", true},      {"settings.tmp.77", true},
      {"cookies.tmp." + own, false}, {"cookies.tmp.12x", false},   {"cookies.tmp.", false},
      {"cookies.json", false},       {"other.tmp.12345", false},  {"cookies.tmpl", false},
  };
  for (const bool atSignOut : {false, true}) {
    SCOPED_TRACE(atSignOut ? "at sign-out" : "at start");
    LifecycleHarness h;
    auto tray = std::make_shared<trayshell::TrayBaseState>();
    tray->settingsPath = h.storePath().parent_path() / "settings.json";
    h.app->manage(tray);
    h.writeStore({stored(kAuth, "secret")});
    for (const Row& row : rows) {
      if (row.name != "cookies.json") testing::writeFile(h.storePath().parent_path() / row.name, "tokens");
    }
    if (atSignOut) {
      h.runWorker([&] { signOut(*h.app, kHome, SignOutSteps{}); });
    } else {
      h.runWorker([&] { cookieRestoreTask(*h.app, *h.main, kHome); });
    }
    // Both wait 50 ms once they have removed them.
    EXPECT_EQ(h.clock.nextSleep(), 50ms);
    for (const Row& row : rows) {
      // The sign-out's own write of "[]" goes through this process's name.
      if (atSignOut && row.name == "cookies.tmp." + own) continue;
      EXPECT_EQ(std::filesystem::exists(h.storePath().parent_path() / row.name), !row.removed) << row.name;
    }
  }
}

TEST(CookieRestore, StoredCookiesWithoutASignInAreRestoredWithoutTheCheck) {
  LifecycleHarness h;
  StoredCookie expired = stored("pref", "1");
  expired.expirationDate = 1600000000;
  h.writeStore({expired});
  h.runWorker([&] { cookieRestoreTask(*h.app, *h.main, kHome); });
  EXPECT_EQ(h.clock.nextSleep(), 50ms);
  h.clock.advance(50ms);
  EXPECT_EQ(h.clock.nextSleep(), 300ms);
  EXPECT_EQ(h.lines(), (std::vector<std::string>{"[cookies] applied 1 cookies from disk",
                                                 "[cookies] restored persisted Veltra cookies"}));
  EXPECT_EQ(countOf(h.calls(), "listCookies"), 0u);
  // Put back with a fresh expiry instead of being dropped.
  auto jar = h.backend->cookieJar("main");
  ASSERT_EQ(jar.size(), 1u);
  EXPECT_EQ(jar[0].expires, WallTime(std::chrono::seconds(1700000000 + kFreshCookieSeconds)));
}

TEST(CookieRestore, SomeCookiesRefusedStillRestoresAndNamesTheFirst) {
  LifecycleHarness h;
  h.writeStore({stored(kAuth, "secret"), stored("a", "1"), stored("b", "2")});
  h.backend->failCookieStep(CookieStep::SetSecure, "a", "refused");
  h.backend->failCookieStep(CookieStep::Create, "b", "bad name");
  h.runWorker([&] { cookieRestoreTask(*h.app, *h.main, kHome); });
  EXPECT_EQ(h.clock.nextSleep(), 50ms);
  h.clock.advance(50ms);
  EXPECT_EQ(h.clock.nextSleep(), 300ms);
  EXPECT_EQ(h.lines(), (std::vector<std::string>{"[cookies] webview2 applied 1, 2 failed (e.g. SetIsSecure a: refused)",
                                                 "[cookies] applied 1 cookies from disk",
                                                 "[cookies] restored persisted Veltra cookies"}));
}

// Attempts that fail are retried after each wait of the table; after the
// tenth the home URL is loaded anyway and the file is left as it was.
TEST(CookieRestore, FailedAttemptsAreRetriedOnTheTableAndTheHomeUrlLoadsAfterTheTenth) {
  struct Row {
    std::string name;
    std::function<void(FakeBackend&)> prepare;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"every cookie refused",
       [](FakeBackend& b) { b.failCookieStep(CookieStep::Create, "", "refused"); },
       "CreateCookie " + kAuth + ": refused; CreateCookie pref: refused"},
      {"auth cookie missing afterwards", [](FakeBackend& b) { b.discardAddedCookie(kAuth); },
       "auth cookies missing in webview after restore"},
      {"no cookie jar", [](FakeBackend& b) { b.failOperation("withCookieJar", "gone"); }, "CookieManager: gone"},
      {"check cannot list", [](FakeBackend& b) { b.failOperation("listCookies", "engine gone"); },
       "auth check after restore: cookies(): engine gone"},
  };
  const std::vector<std::chrono::milliseconds> table = {50ms,   100ms,  200ms,  400ms,  800ms,
                                                        1600ms, 3200ms, 5000ms, 8000ms, 12000ms};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LifecycleHarness h;
    h.writeStore({stored(kAuth, "secret"), stored("pref", "1")});
    const auto file = h.storeText();
    row.prepare(*h.backend);
    h.runWorker([&] { cookieRestoreTask(*h.app, *h.main, kHome); });
    for (auto wait : table) {
      EXPECT_EQ(h.clock.nextSleep(), wait);
      h.clock.advance(wait);
    }
    EXPECT_EQ(h.clock.nextSleep(), 5000ms);
    h.sync();
    EXPECT_EQ(h.lines(), repeated("[cookies] restore retry: " + row.error, 10));
    auto calls = h.calls();
    EXPECT_EQ(countOf(calls, "withCookieJar"), 10u);
    EXPECT_EQ(countOf(calls, "navigate"), 1u);
    EXPECT_EQ(calls.back(), "navigate main " + kHome);
    EXPECT_EQ(h.storeText(), file);
  }
}

TEST(CookieRestore, AnUnansweredAttemptFailsAfterTwentySecondsAndTheNextOneRestores) {
  LifecycleHarness h;
  h.writeStore({stored(kAuth, "secret")});
  h.backend->setJarAnswer(FakeBackend::JarAnswer::Never);
  h.runWorker([&] { cookieRestoreTask(*h.app, *h.main, kHome); });
  EXPECT_EQ(h.clock.nextSleep(), 50ms);
  h.clock.advance(50ms);
  h.clock.virtualClock().waitForSleepers(1);  // waiting for the main thread
  h.sync();                                   // which has put the request aside
  ASSERT_EQ(h.backend->heldJarTasks(), 1u);
  h.backend->setJarAnswer(FakeBackend::JarAnswer::Now);
  h.clock.advance(19999ms);
  EXPECT_EQ(h.clock.untakenSleeps(), 0u);
  h.clock.advance(1ms);
  EXPECT_EQ(h.clock.nextSleep(), 100ms);
  EXPECT_EQ(h.lines(), std::vector<std::string>{"[cookies] restore retry: cookie set wait: timed out"});
  h.clock.advance(100ms);
  EXPECT_EQ(h.clock.nextSleep(), 300ms);
  EXPECT_EQ(h.lines().back(), "[cookies] restored persisted Veltra cookies");
}

TEST(CookieRestore, AHomeNavigationThatCannotStartIsReportedAndThePollStartsAnyway) {
  LifecycleHarness h;
  h.runWorker([&] { cookieRestoreTask(*h.app, *h.main, kHome); });
  EXPECT_EQ(h.clock.nextSleep(), 50ms);
  (void)h.main->destroy();
  h.sync();
  h.clock.advance(50ms);
  EXPECT_EQ(h.clock.nextSleep(), 5000ms);
  EXPECT_EQ(h.lines(), (std::vector<std::string>{"[cookies] no persisted cookies",
                                                 "[cookies] navigate after restore: no such window"}));
}

// --- the poll ----------------------------------------------------------------

TEST(CookiePoll, SavesEveryFiveSecondsSkipsWhileBusyOrQuittingAndEndsWithTheWindow) {
  LifecycleHarness h;
  auto store = h.store();
  h.runWorker([&] { cookieRestoreTask(*h.app, *h.main, kHome); });
  EXPECT_EQ(h.clock.nextSleep(), 50ms);
  h.clock.advance(50ms);
  EXPECT_EQ(h.clock.nextSleep(), 5000ms);

  // The user signs in.
  h.backend->setCookieJar("main", {listed(kAuth, "one", ".veltra.test"), listed("ad", "x", "ads.example")});
  h.clock.advance(4999ms);
  EXPECT_FALSE(std::filesystem::exists(h.storePath()));
  h.clock.advance(1ms);
  EXPECT_EQ(h.clock.nextSleep(), 5000ms);
  EXPECT_EQ(storedValues(h), std::vector<std::string>{kAuth + "=one"});

  // A turn while a restore or a sign-out works on the cookies is skipped
  // without even looking at them.
  store->cookieOperation.store(true);
  h.backend->setCookieJar("main", {listed(kAuth, "two", ".veltra.test")});
  h.backend->clearCalls();
  h.clock.advance(5000ms);
  EXPECT_EQ(h.clock.nextSleep(), 5000ms);
  EXPECT_EQ(countOf(h.calls(), "listCookies"), 0u);
  EXPECT_EQ(storedValues(h), std::vector<std::string>{kAuth + "=one"});

  store->cookieOperation.store(false);
  h.clock.advance(5000ms);
  EXPECT_EQ(h.clock.nextSleep(), 5000ms);
  EXPECT_EQ(storedValues(h), std::vector<std::string>{kAuth + "=two"});

  h.backend->failOperation("listCookies", "engine gone");
  h.clock.advance(5000ms);
  EXPECT_EQ(h.clock.nextSleep(), 5000ms);
  EXPECT_EQ(h.lines().back(), "[cookies] poll: cookies(): engine gone");

  h.backend->failOperation("listCookies", "");

  // An update sets the flag while it installs: no save then. It fails and
  // clears the flag, and the poll saves again.
  trayshell::setQuitting(*h.app, true);
  h.backend->setCookieJar("main", {listed(kAuth, "three", ".veltra.test")});
  h.backend->clearCalls();
  h.clock.advance(5000ms);
  EXPECT_EQ(h.clock.nextSleep(), 5000ms);
  EXPECT_EQ(countOf(h.calls(), "listCookies"), 0u);
  EXPECT_EQ(storedValues(h), std::vector<std::string>{kAuth + "=two"});
  trayshell::setQuitting(*h.app, false);
  h.clock.advance(5000ms);
  EXPECT_EQ(h.clock.nextSleep(), 5000ms);
  EXPECT_EQ(storedValues(h), std::vector<std::string>{kAuth + "=three"});

  // Quitting for good: the window goes, and so does the poll.
  trayshell::setQuitting(*h.app, true);
  ASSERT_TRUE(h.main->destroy());
  // The program may forget the window only after the poll's next look, so
  // the poll can take one more turn; the clock moves on until it has ended.
  h.advanceUntilWorkersEnd(5000ms);
  EXPECT_EQ(storedValues(h), std::vector<std::string>{kAuth + "=three"});
}

// Where the engine reports cookie changes, a turn asks it for the cookies
// only after a change, and a change is saved half a second after its first
// report rather than at the next regular turn.
TEST(CookiePoll, WhereTheEngineReportsChangesItListsOnlyAfterOneAndSavesItSoon) {
  LifecycleHarness h;
  h.backend->setReportsCookieChanges(true);
  auto store = h.store();
  VirtualClock& clock = h.clock.virtualClock();
  const Clock::TimePoint start = h.clock.now();
  auto listings = [&h] { return countOf(h.calls(), "listCookies"); };
  h.runWorker([&] { cookiePollTask(h.app->weak(), h.main->label()); });

  // The first regular turn lists what there is; the next, with nothing
  // reported in between, does not ask.
  clock.waitForSleeperUntil(start + 5000ms);
  EXPECT_EQ(countOf(h.calls(), "watchCookies main"), 1u);
  h.clock.advance(5000ms);
  clock.waitForSleeperUntil(start + 10000ms);
  EXPECT_EQ(listings(), 1u);
  h.clock.advance(5000ms);
  clock.waitForSleeperUntil(start + 15000ms);
  EXPECT_EQ(listings(), 1u);

  // The page signs in at 13 s; a second cookie of the same exchange comes
  // while the first waits. Both are in cookies.json at 13.5 s.
  h.clock.advance(3000ms);
  h.backend->setCookieJar("main", {listed(kAuth, "one", ".veltra.test")});
  clock.waitForSleeperUntil(start + 13500ms);
  h.backend->setCookieJar("main", {listed(kAuth, "one", ".veltra.test"), listed("pref", "1", ".veltra.test")});
  h.sync();
  h.clock.advance(499ms);
  EXPECT_FALSE(std::filesystem::exists(h.storePath()));
  h.clock.advance(1ms);
  clock.waitForSleeperUntil(start + 15000ms);
  EXPECT_EQ(storedValues(h), (std::vector<std::string>{kAuth + "=one", "pref=1"}));
  EXPECT_EQ(listings(), 2u);
  // The regular turn after it has nothing new to list.
  h.clock.advance(1500ms);
  clock.waitForSleeperUntil(start + 20000ms);
  EXPECT_EQ(listings(), 2u);

  // A turn while a sign-out clears the cookies is skipped, and the change
  // it left waits for the next regular turn rather than being lost.
  store->cookieOperation.store(true);
  h.backend->setCookieJar("main", {listed(kAuth, "two", ".veltra.test")});
  clock.waitForSleeperUntil(start + 15500ms);
  h.clock.advance(500ms);
  clock.waitForSleeperUntil(start + 20000ms);
  EXPECT_EQ(listings(), 2u);
  store->cookieOperation.store(false);
  h.clock.advance(4500ms);
  clock.waitForSleeperUntil(start + 25000ms);
  EXPECT_EQ(listings(), 3u);
  EXPECT_EQ(storedValues(h), std::vector<std::string>{kAuth + "=two"});

  // A listing that fails is tried again at the next regular turn, with no
  // further change reported.
  h.backend->failOperation("listCookies", "engine gone");
  h.backend->reportCookieChange("main");
  clock.waitForSleeperUntil(start + 20500ms);
  h.clock.advance(500ms);
  clock.waitForSleeperUntil(start + 25000ms);
  EXPECT_EQ(h.lines().back(), "[cookies] poll: cookies(): engine gone");
  EXPECT_EQ(listings(), 4u);
  h.backend->failOperation("listCookies", "");
  h.clock.advance(4500ms);
  clock.waitForSleeperUntil(start + 30000ms);
  EXPECT_EQ(listings(), 5u);

  // With nothing reported, every twelfth regular turn lists all the same,
  // for the cookies that expire without a word from the engine.
  for (int turn = 1; turn <= kTurnsBetweenListings; ++turn) {
    h.clock.advance(5000ms);
    clock.waitForSleeperUntil(start + 30000ms + turn * 5000ms);
    EXPECT_EQ(listings(), turn < kTurnsBetweenListings ? 5u : 6u) << "turn " << turn;
  }
}

// A main thread stuck in a task of its own: each turn of the poll gives up
// at the main thread's deadline with a line and lets go of the store; the
// poll goes on, and saves again once the main thread answers.
TEST(CookiePoll, AMainThreadThatStopsAnsweringCostsATurnNotThePoll) {
  LifecycleHarness h;
  h.runWorker([&] { cookieRestoreTask(*h.app, *h.main, kHome); });
  EXPECT_EQ(h.clock.nextSleep(), 50ms);
  h.clock.advance(50ms);
  EXPECT_EQ(h.clock.nextSleep(), 5000ms);
  h.backend->setCookieJar("main", {listed(kAuth, "one", ".veltra.test")});

  ASSERT_TRUE(h.stickLoop());

  h.clock.advance(5000ms);
  h.clock.virtualClock().waitForSleeperUntil(h.clock.now() + shell::kMainThreadWait);
  h.clock.advance(shell::kMainThreadWait);
  EXPECT_EQ(h.clock.nextSleep(), 5000ms);
  EXPECT_EQ(h.lines().back(), "[cookies] poll: cookies(): cookies: main thread wait: timed out");
  EXPECT_FALSE(std::filesystem::exists(h.storePath()));
  EXPECT_TRUE(h.store()->tryLock().owns_lock()) << "the store is free again";

  h.releaseLoop();
  h.clock.advance(5000ms);
  EXPECT_EQ(h.clock.nextSleep(), 5000ms);
  EXPECT_EQ(storedValues(h), std::vector<std::string>{kAuth + "=one"});
}

// --- saves -------------------------------------------------------------------

TEST(CookieSaveTask, SavesOnlyWhenSignedInAndReportsFailures) {
  struct Row {
    std::string name;
    std::vector<WebCookie> jar;
    std::function<void(LifecycleHarness&)> prepare;
    std::vector<std::string> stored;
    std::string line;  // prefix of the one line written, if any
  };
  const std::vector<Row> rows = {
      {"signed in", {listed(kAuth, "t", ".veltra.test"), listed("p", "1", "veltracloud.test")}, nullptr,
       {kAuth + "=t", "p=1"}, ""},
      {"not signed in", {listed("p", "1", "veltracloud.test")}, nullptr, {}, ""},
      {"a foreign auth cookie", {listed(kAuth, "t", "example.test")}, nullptr, {}, ""},
      {"cannot list",
       {},
       [](LifecycleHarness& h) { h.backend->failOperation("listCookies", "gone"); },
       {},
       "[cookies] save on auth: cookies(): gone"},
      {"cannot write",
       {listed(kAuth, "t", ".veltra.test")},
       [](LifecycleHarness& h) { testing::writeFile(h.dir.path() / LifecycleHarness::kIdentifier, "in the way"); },
       {},
       "[cookies] save on auth: mkdir: "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LifecycleHarness h;
    h.backend->setCookieJar("main", row.jar);
    if (row.prepare) row.prepare(h);
    h.onWorker([&] { cookieSaveTask(*h.main); });
    EXPECT_EQ(storedValues(h), row.stored);
    auto lines = h.lines();
    if (row.line.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_TRUE(lines[0].starts_with(row.line)) << lines[0];
    }
  }
}

TEST(SaveMainWindowCookies, SavesAndReportsAFailureAsPersist) {
  LifecycleHarness h;
  h.backend->setCookieJar("main", {listed(kAuth, "t", ".veltra.test")});
  h.onWorker([&] { saveMainWindowCookies(*h.app); });
  EXPECT_EQ(storedValues(h), std::vector<std::string>{kAuth + "=t"});

  h.backend->setCookieJar("main", {listed(kAuth, "u", ".veltra.test")});
  h.backend->failOperation("listCookies", "engine gone");
  h.onWorker([&] { saveMainWindowCookies(*h.app); });
  EXPECT_EQ(h.lines(), std::vector<std::string>{"[cookies] persist: cookies(): engine gone"});
  EXPECT_EQ(storedValues(h), std::vector<std::string>{kAuth + "=t"});

  (void)h.main->destroy();
  h.sync();
  h.backend->clearCalls();
  h.onWorker([&] { saveMainWindowCookies(*h.app); });
  EXPECT_TRUE(h.calls().empty());
}

// --- navigations around a sign-in --------------------------------------------

TEST(ReturnHome, GoesHomeAfterTwoHundredMillisecondsOnlyWhenSignedIn) {
  struct Row {
    std::string name;
    std::vector<WebCookie> jar;
    bool home;
  };
  const std::vector<Row> rows = {
      {"signed in", {listed(kAuth, "t", ".veltracloud.test")}, true},
      {"not signed in", {listed("p", "1", ".veltracloud.test")}, false},
      {"signed in elsewhere only", {listed(kAuth, "t", "example.test")}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LifecycleHarness h;
    h.backend->setCookieJar("main", row.jar);
    h.runWorker([&] { returnHomeTask(*h.app, kHome); });
    EXPECT_EQ(h.clock.nextSleep(), 200ms);
    h.sync();
    EXPECT_EQ(countOf(h.calls(), "listCookies"), 0u);
    h.clock.advance(200ms);
    h.waitForWorkers();
    h.sync();
    EXPECT_EQ(indexOf(h.calls(), "navigate main " + kHome) != std::string::npos, row.home);
    EXPECT_TRUE(h.lines().empty());
  }
}

TEST(SignInNavigation, SendsTheMainWindowThereAndReportsANavigationThatCannotStart) {
  LifecycleHarness h;
  const std::string signIn = "https://signin.veltra.test/login?next=1";
  h.onWorker([&] { signInNavigationTask(*h.app, signIn); });
  h.sync();
  EXPECT_NE(indexOf(h.calls(), "navigate main " + signIn), std::string::npos);

  h.backend->setPostRefused(true);
  h.onWorker([&] { signInNavigationTask(*h.app, signIn); });
  h.backend->setPostRefused(false);
  EXPECT_EQ(h.lines(), std::vector<std::string>{"[cookies] navigate auth window: queue: event loop has ended"});
}

// --- sign-out ----------------------------------------------------------------

struct SignOutRecord {
  std::vector<std::string> steps;
  std::mutex mutex;
  void add(std::string step) {
    std::lock_guard lock(mutex);
    steps.push_back(std::move(step));
  }
};

SignOutSteps stepsFor(LifecycleHarness& h, SignOutRecord& record) {
  return SignOutSteps{[&record] { record.add("clear preference"); },
                      [&h, &record] {
                        record.add("show");
                        (void)h.main->show();
                      }};
}

TEST(SignOut, WhileHiddenClearsTheWebViewAndTheFileThenGoesHomeAndShowsTheWindow) {
  LifecycleHarness h;
  h.writeStore({stored(kAuth, "secret"), stored("pref", "1")});
  h.backend->setCookieJar("main", {listed(kAuth, "secret", ".veltra.test"), listed("ad", "x", "ads.example"),
                                   listed("pref", "1", "app.veltracloud.test")});
  SignOutRecord record;
  h.runWorker([&] { signOut(*h.app, kHome, stepsFor(h, record)); });

  EXPECT_EQ(h.clock.nextSleep(), 50ms);
  EXPECT_EQ(h.storeText(), "[]");
  EXPECT_TRUE(h.backend->cookieJar("main").empty());
  EXPECT_EQ(record.steps, std::vector<std::string>{"clear preference"});
  h.sync();
  EXPECT_EQ(countOf(h.calls(), "navigate"), 0u);

  h.clock.advance(50ms);
  h.waitForWorkers();
  h.sync();
  EXPECT_EQ(record.steps, (std::vector<std::string>{"clear preference", "show"}));
  auto calls = h.calls();
  EXPECT_NE(indexOf(calls, "deleteCookie main " + kAuth + " .veltra.test /"), std::string::npos);
  EXPECT_NE(indexOf(calls, "deleteCookie main pref app.veltracloud.test /"), std::string::npos);
  EXPECT_EQ(countOf(calls, "deleteCookie"), 2u) << "only the provider's cookies are deleted one by one";
  EXPECT_NE(indexOf(calls, "clearBrowsingData main"), std::string::npos);
  EXPECT_LT(indexOf(calls, "navigate main " + kHome), indexOf(calls, "show main"));
  EXPECT_TRUE(h.backend->view("main")->visible);
  EXPECT_TRUE(h.lines().empty());

  // The next start finds nothing stored.
  auto next = h.onWorker([&] { return restoreCookies(*h.app, *h.main); });
  EXPECT_EQ(next, RestoreOutcome::NothingStored);
}

TEST(SignOut, GoesOnPastFailuresAndReportsEach) {
  LifecycleHarness h;
  h.writeStore({stored(kAuth, "secret")});
  h.backend->setCookieJar("main", {listed(kAuth, "secret", ".veltra.test"), listed("p", "1", "veltra.test")});
  h.backend->failOperation("deleteCookie", "busy");
  h.backend->failOperation("clearBrowsingData", "denied");
  SignOutRecord record;
  h.runWorker([&] { signOut(*h.app, kHome, stepsFor(h, record)); });
  EXPECT_EQ(h.clock.nextSleep(), 50ms);
  (void)h.main->destroy();
  h.sync();
  h.clock.advance(50ms);
  h.waitForWorkers();
  EXPECT_EQ(h.lines(), (std::vector<std::string>{"[cookies] delete failed: busy", "[cookies] delete failed: busy",
                                                 "[cookies] clear browsing data: denied",
                                                 "[cookies] navigate after sign out: no such window"}));
  EXPECT_EQ(h.storeText(), "[]");
  EXPECT_EQ(record.steps, (std::vector<std::string>{"clear preference", "show"}));
}

// When "[]" cannot be written, the stored sign-in must not survive to be
// put back at the next start: the file goes.
TEST(SignOut, AStoreThatCannotBeEmptiedIsRemoved) {
  LifecycleHarness h;
  h.writeStore({stored(kAuth, "secret")});
  std::filesystem::create_directories(temporaryPathFor(h.storePath()) / "blocked");
  SignOutRecord record;
  h.runWorker([&] { signOut(*h.app, kHome, stepsFor(h, record)); });
  EXPECT_EQ(h.clock.nextSleep(), 50ms);
  h.clock.advance(50ms);
  h.waitForWorkers();
  auto lines = h.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[cookies] sign out: write cookies.json: write tmp: ")) << lines[0];
  EXPECT_FALSE(std::filesystem::exists(h.storePath()));
  auto next = h.onWorker([&] { return restoreCookies(*h.app, *h.main); });
  EXPECT_EQ(next, RestoreOutcome::NothingStored);
}

TEST(SignOut, WithoutAMainWindowDoesNothing) {
  LifecycleHarness h;
  h.writeStore({stored(kAuth, "secret")});
  const auto file = h.storeText();
  (void)h.main->destroy();
  h.sync();
  h.backend->clearCalls();
  SignOutRecord record;
  h.onWorker([&] { signOut(*h.app, kHome, stepsFor(h, record)); });
  EXPECT_TRUE(record.steps.empty());
  EXPECT_TRUE(h.calls().empty());
  EXPECT_EQ(h.storeText(), file);
  EXPECT_EQ(h.clock.untakenSleeps(), 0u);
}

// --- exclusion -----------------------------------------------------------------

// The restore and the sign-out hold the store lock while they touch the
// web view's cookies, and so does every save while it lists them: none of
// them can run inside another.
TEST(CookieExclusion, TheStoreLockIsHeldWheneverTheLifecycleTouchesTheWebViewsCookies) {
  LifecycleHarness h;
  auto store = h.store();
  std::mutex mutex;
  std::vector<std::string> unlocked;
  int seen = 0;
  h.backend->setCookieObserver([&](const std::string& operation) {
    const bool free = store->tryLock().owns_lock();
    std::lock_guard lock(mutex);
    seen += 1;
    if (free) unlocked.push_back(operation);
  });

  h.writeStore({stored(kAuth, "secret")});
  auto restored = h.onWorker([&] { return restoreCookies(*h.app, *h.main); });
  EXPECT_EQ(restored, RestoreOutcome::Restored);
  h.backend->setCookieJar("main", {listed(kAuth, "other", ".veltra.test")});
  h.onWorker([&] { saveMainWindowCookies(*h.app); });
  h.runWorker([&] { signOut(*h.app, kHome, {}); });
  EXPECT_EQ(h.clock.nextSleep(), 50ms);
  h.clock.advance(50ms);
  h.waitForWorkers();

  std::lock_guard lock(mutex);
  EXPECT_GE(seen, 5);  // add, check, save's listing, sign-out's listing and clearing
  EXPECT_TRUE(unlocked.empty()) << unlocked.front();
}

// A save that is waiting for the web view's cookies when the sign-out
// starts cannot leave the signed-out user's cookies in the file.
TEST(CookieExclusion, ASaveInProgressWhenSigningOutLeavesTheStoreEmpty) {
  LifecycleHarness h;
  h.writeStore({stored(kAuth, "old")});
  h.backend->setCookieJar("main", {listed(kAuth, "newer", ".veltra.test")});

  // Hold the main thread so that the save waits for its listing.
  std::promise<void> release;
  std::promise<void> holding;
  ASSERT_TRUE(h.backend->post([&] {
    holding.set_value();
    release.get_future().wait();
  }));
  holding.get_future().wait();
  h.runWorker([&] { saveMainWindowCookies(*h.app); });
  h.runWorker([&] { signOut(*h.app, kHome, {}); });
  release.set_value();

  EXPECT_EQ(h.clock.nextSleep(), 50ms);
  h.clock.advance(50ms);
  h.waitForWorkers();
  EXPECT_EQ(h.storeText(), "[]");
  EXPECT_TRUE(h.backend->cookieJar("main").empty());
}

}  // namespace
}  // namespace tessaly::signin
