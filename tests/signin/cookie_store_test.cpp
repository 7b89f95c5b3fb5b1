// The cookie store file: when a save writes and what, the keep-sign-in rule,
// the emptying at sign-out, the region hint, the file's mode, and failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>

#include "base/clock.h"
#include "base/stderr_capture.h"
#include "cookie_jar.h"
#include "signin/cookie_store.h"
#include "support/fake_backend.h"
#include "support/temp_dir.h"

namespace tessaly::signin {
namespace {

using namespace std::chrono_literals;
using shell::WebCookie;
using testing::authCookie;
using testing::FakeJar;
using testing::readFile;
using testing::TempDir;
using testing::webCookie;
using testing::writeFile;

// Reads a whole file from the folder that the build passes in TESSALY_SIGNIN_FIXTURES. A missing
// file throws with its name, so the test stops there instead of comparing against nothing.
std::string fixture(const char* name) {
  auto text = readFile(std::filesystem::path(TESSALY_SIGNIN_FIXTURES) / name);
  if (!text) throw std::runtime_error(std::string("missing fixture ") + name);
  return *text;
}

// A store in a folder of its own that does not exist yet, on a clock that
// reads 2023-11-14.
struct StoreFixture {
  TempDir dir;
  VirtualClock clock;
  // Members are initialised in the order they are declared: folder is built from dir, path from
  // folder, and store from path and clock. Moving one above what it depends on would read a member
  // that does not exist yet.
  std::filesystem::path folder = dir / "app";
  std::filesystem::path path = folder / "cookies.json";
  CookieStore store{path, clock};
  FakeJar jar;

  StoreFixture() { clock.setWall(WallTime(1700000000s)); }

  // Goes through the same saveCookies call as the program, with the fixture's jar standing for the
  // web view. What a save sees is therefore set with jar.set() beforehand.
  Result<void> save() { return saveCookies(store, jar.lister()); }
  bool exists() const { return std::filesystem::exists(path); }
};

TEST(SaveCookies, WritesTheProviderCookiesExactlyAndPrivately) {
  StoreFixture f;
  // The value holds a quote, a backslash, the control character 0x1F and a two-byte UTF-8 letter,
  // so both JSON escaping and bytes that need none are compared with the fixture.
  WebCookie token = authCookie("tok\"en\\ \x1f \xC3\xA9");
  token.expires = std::chrono::sys_seconds(1767225600s);
  token.sameSite = WebCookie::SameSite::None;
  WebCookie pref = webCookie("pref", "", "app.veltracloud.test");
  pref.path = "/sub";
  // Five seconds before the epoch: a negative expiry has to get through the conversion and the
  // file as well.
  pref.expires = std::chrono::sys_seconds(-5s);
  pref.secure = false;
  pref.httpOnly = false;
  pref.sameSite = WebCookie::SameSite::Strict;
  // The foreign cookie stands between the two provider cookies, so the comparison also shows that
  // dropping it leaves its neighbours and their order alone.
  f.jar.set({token, webCookie("other", "x", "example.com"), pref});

  ASSERT_TRUE(f.save());
  EXPECT_EQ(readFile(f.path), fixture("two_cookies.json"));
  EXPECT_EQ(testing::modeOf(f.path), 0600u);
  EXPECT_EQ(testing::modeOf(f.folder), 0700u);
  // The temporary file carries the process id in its name. After a successful save it has been
  // renamed to cookies.json, so nothing may remain under the old name.
  EXPECT_FALSE(std::filesystem::exists(f.folder / ("cookies.tmp." + std::to_string(::getpid()))));
  EXPECT_EQ(loadStoredCookies(f.path), parseCookieStoreText(fixture("two_cookies.json")));
}

// The steps run on one store and build on each other: each is compared with the fingerprint of the
// last save that wrote, not with the previous row. "A foreign cookie more", for example, is still
// measured against a=1 from the third row. Reordering or removing rows changes what later rows
// expect.
TEST(SaveCookies, WritesOnlyWhenNamesDomainsOrValuesChange) {
  StoreFixture f;
  struct Step {
    const char* name;
    std::vector<WebCookie> jar;
    bool writes;
  };
  // This cookie and the two after it keep the name, domain and value of a=1 and differ only in
  // expiry, flags or path, none of which is part of the fingerprint.
  WebCookie laterExpiry = webCookie("a", "1");
  laterExpiry.expires = std::chrono::sys_seconds(1900000000s);
  WebCookie otherFlags = webCookie("a", "1");
  otherFlags.secure = false;
  otherFlags.httpOnly = false;
  otherFlags.sameSite = WebCookie::SameSite::Strict;
  WebCookie otherPath = webCookie("a", "1");
  otherPath.path = "/x";
  const Step steps[] = {
      {"nothing at all, no file: the empty fingerprint is the start", {}, false},
      {"only foreign cookies", {webCookie("a", "1", "example.com")}, false},
      {"a first provider cookie", {webCookie("a", "1")}, true},
      {"the same again", {webCookie("a", "1")}, false},
      {"a new expiry", {laterExpiry}, false},
      {"new flags", {otherFlags}, false},
      {"a new path", {otherPath}, false},
      {"a foreign cookie more", {webCookie("a", "1"), webCookie("z", "9", "example.com")}, false},
      {"a new value", {webCookie("a", "2")}, true},
      {"a new cookie", {webCookie("a", "2"), webCookie("b", "1", "app.veltracloud.test")}, true},
      {"a cookie removed", {webCookie("b", "1", "app.veltracloud.test")}, true},
      {"another domain", {webCookie("b", "1", "veltracloud.test")}, true},
      {"none left", {}, true},
  };
  for (const auto& step : steps) {
    f.jar.set(step.jar);
    std::filesystem::remove(f.path);  // only a write brings it back
    ASSERT_TRUE(f.save()) << step.name;
    EXPECT_EQ(f.exists(), step.writes) << step.name;
  }
}

// A changed fingerprint alone is not enough to write: if the file holds a sign-in and the web view
// has none, the file stays. Otherwise a web view that has not got its cookies back yet would wipe
// the stored sign-in.
TEST(SaveCookies, KeepsAStoredSignInWhileTheWebViewHasNone) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file
    std::vector<WebCookie> jar;
    bool writes;
  };
  const std::string signedIn = cookieStoreText({*toStoredCookie(authCookie("old"), WallTime(0s))}).value();
  const std::string notSignedIn = cookieStoreText({*toStoredCookie(webCookie("pref", "1"), WallTime(0s))}).value();
  // The damaged row does contain the sign-in cookie's name, but its record lacks the other fields.
  // The file does not parse, so it does not count as a stored sign-in and may be replaced.
  const Case cases[] = {
      {"stored sign-in, web view has other cookies only", signedIn, {webCookie("pref", "2")}, false},
      {"stored sign-in, web view has nothing", signedIn, {}, false},
      {"stored sign-in, web view signed in anew", signedIn, {authCookie("new")}, true},
      {"stored sign-in, web view signed in on another domain", signedIn,
       {authCookie("new", "veltracloud-cn.test")}, true},
      {"no stored sign-in", notSignedIn, {webCookie("pref", "2")}, true},
      {"no file", std::nullopt, {webCookie("pref", "2")}, true},
      {"an empty store", "[]", {webCookie("pref", "2")}, true},
      {"a damaged store is replaced", "[{\"name\":\"X-VELTRA-WEBAUTH-TOKEN\"}]", {webCookie("pref", "2")}, true},
      {"a foreign store is replaced", "{\"cookies\":[]}", {webCookie("pref", "2")}, true},
  };
  for (const auto& c : cases) {
    StoreFixture f;
    std::filesystem::create_directories(f.folder);
    if (c.file) writeFile(f.path, *c.file);
    // Whatever was saved last, it was not this: only the rule decides.
    f.store.setLastSavedFingerprint("stale");
    f.jar.set(c.jar);
    ASSERT_TRUE(f.save()) << c.name;
    const auto after = readFile(f.path);
    // A row with no file counts as written as soon as a file appears; the other rows need text
    // that differs from what was put there.
    const bool written = after && after != c.file;
    EXPECT_EQ(written, c.writes) << c.name;
    if (c.writes) {
      std::vector<StoredCookie> expected;
      // Converted at the fixture's clock reading, the time the save itself uses, so that an expiry
      // derived from the current time comes out equal.
      for (const auto& cookie : c.jar) expected.push_back(*toStoredCookie(cookie, f.clock.wallNow()));
      EXPECT_EQ(after, cookieStoreText(expected).value()) << c.name;
    }
  }
}

// The flag makes a save return success without doing anything. Zero listings show that it is
// tested before the web view is asked, and the second save shows that skipping left no trace that
// would hold back the next one.
TEST(SaveCookies, DoesNothingWhileACookieOperationRuns) {
  StoreFixture f;
  f.jar.set({authCookie("t")});
  f.store.cookieOperation = true;
  ASSERT_TRUE(f.save());
  EXPECT_EQ(f.jar.listings(), 0);
  EXPECT_FALSE(f.exists());
  f.store.cookieOperation = false;
  ASSERT_TRUE(f.save());
  EXPECT_TRUE(f.exists());
}

TEST(SaveCookies, AfterARestoreTheRestoredCookiesAreNotWrittenAgain) {
  StoreFixture f;
  f.jar.set({authCookie("t"), webCookie("pref", "1")});
  // The fingerprint is built with the cookies in the opposite order from the jar and with a
  // conversion time of 0 instead of the clock's. The save still finds it equal, so neither order
  // nor expiry may enter into it.
  f.store.setLastSavedFingerprint(
      cookieFingerprint({*toStoredCookie(webCookie("pref", "1"), WallTime(0s)),
                         *toStoredCookie(authCookie("t"), WallTime(0s))}));
  ASSERT_TRUE(f.save());
  EXPECT_FALSE(f.exists());
}

TEST(SaveCookies, ReportsEachFailingStep) {
  {
    StoreFixture f;
    f.jar.failWith("web view gone");
    auto saved = f.save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "cookies(): web view gone");
  }
  {
    VirtualClock clock;
    // The store can be built without a usable path; the error it was given is kept and comes out
    // of the save unchanged.
    CookieStore store(fail("app_data_dir: no application data folder"), clock);
    FakeJar jar;
    auto saved = saveCookies(store, jar.lister());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "app_data_dir: no application data folder");
    // The jar is asked before the path is looked at. It is also empty, which with a good path
    // would mean nothing to write, so the path error has to be reported ahead of the check for
    // changes.
    EXPECT_EQ(jar.listings(), 1);
  }
  {
    StoreFixture f;
    // A regular file now occupies the folder's own path, so creating the folder fails and the save
    // stops before any temporary file.
    writeFile(f.folder, "a file where the folder should be");
    f.jar.set({authCookie("t")});
    auto saved = f.save();
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with("mkdir: ")) << saved.error();
  }
}

// The engine hands over a site's cookie bytes as they are; one that is not
// UTF-8 cannot go into the file, and must not keep the others out of it.
TEST(SaveCookies, ACookieThatIsNotUtf8IsLeftOutAndTheRestSaved) {
  struct Row {
    const char* name;
    WebCookie bad;
  };
  WebCookie badPath = webCookie("p", "1");
  badPath.path = "/\xC0\xAF";
  // Each row breaks UTF-8 in its own way: 0xFF occurs in no sequence, E9 lacks its continuation
  // bytes, C0 AF is an overlong slash and ED A0 80 encodes a surrogate. The bad subdomain still
  // ends in the provider's domain, so it is counted as unsaved and not passed over as foreign.
  const Row rows[] = {
      {"a name", webCookie("n\xFF", "1")},
      {"a value", webCookie("v", "caf\xE9")},
      {"a subdomain", webCookie("d", "1", "\xFF.veltracloud.test")},
      {"a path", badPath},
      {"the sign-in itself", authCookie("\xED\xA0\x80")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StoreFixture f;
    f.jar.set({webCookie("keep", "1"), row.bad, authCookie("t")});
    test_support::StderrCapture captured;
    ASSERT_TRUE(f.save());
    // Said once a run, not at every save.
    f.jar.set({webCookie("keep", "2"), row.bad, authCookie("t")});
    // The value of "keep" went from 1 to 2, so this save really writes and has a reason to report
    // the bad cookie again; the message must still appear once. Every row has a new store and
    // expects the line afresh, so the memory of having said it cannot be shared by the whole
    // process.
    ASSERT_TRUE(f.save());
    EXPECT_EQ(captured.finish(),
              "[cookies] not saved: 1 cookie whose text is not UTF-8; the others are saved\n");
    const auto saved = loadStoredCookies(f.path);
    ASSERT_TRUE(saved.has_value());
    std::vector<std::string> names;
    for (const auto& cookie : *saved) names.push_back(cookie.name + "=" + cookie.value);
    // The two good cookies keep their order around the gap, and the sign-in is stored even in the
    // row where another cookie of the same kind was left out.
    EXPECT_EQ(names, (std::vector<std::string>{"keep=2", "X-VELTRA-WEBAUTH-TOKEN=t"}));
  }
}

TEST(SaveCookies, AFailedWriteKeepsTheOldFileAndIsTriedAgainByTheNextSave) {
  StoreFixture f;
  f.jar.set({authCookie("old")});
  ASSERT_TRUE(f.save());
  const auto before = readFile(f.path);

  // A non-empty folder in the temporary file's place makes the write fail
  // before the rename.
  const auto blocker = f.folder / ("cookies.tmp." + std::to_string(::getpid()));
  // create_directories makes the blocker and a child in it; the child is what keeps the blocker
  // from being removed as an empty folder.
  std::filesystem::create_directories(blocker / "x");
  f.jar.set({authCookie("new")});
  auto saved = f.save();
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("write tmp: ")) << saved.error();
  EXPECT_EQ(readFile(f.path), before);

  std::filesystem::remove_all(blocker);
  // The jar is the same as in the failed save. This one writes only because the failure left the
  // fingerprint at "old"; had it been updated before the rename, the new cookies would be taken
  // for saved.
  ASSERT_TRUE(f.save());
  EXPECT_EQ(loadStoredCookies(f.path).value().at(0).value, "new");
}

TEST(ClearCookieStore, EmptiesTheFileAndTheFingerprint) {
  StoreFixture f;
  f.jar.set({authCookie("t")});
  ASSERT_TRUE(f.save());
  // Makes sure there is a fingerprint to lose, so that the empty one after the clearing means
  // something.
  ASSERT_FALSE(f.store.lastSavedFingerprint().empty());

  ASSERT_TRUE(clearCookieStore(f.store));
  EXPECT_EQ(readFile(f.path), "[]");
  EXPECT_EQ(testing::modeOf(f.path), 0600u);
  // The fingerprint has to go together with the file's content. If it stayed, a sign-in with the
  // same cookies would look unchanged and the file would remain "[]".
  EXPECT_EQ(f.store.lastSavedFingerprint(), "");
  // An empty array loads as no stored cookies, not as an empty list, so callers have one case to
  // handle for signed out and for no file.
  EXPECT_EQ(loadStoredCookies(f.path), std::nullopt);

  // The same cookies, seen again after the sign-out, are written again.
  ASSERT_TRUE(f.save());
  EXPECT_EQ(loadStoredCookies(f.path).value().at(0).value, "t");
}

TEST(ClearCookieStore, CreatesTheFolderAndWantsTheStoreLockItIsGiven) {
  StoreFixture f;
  {
    // A caller that already holds the store lock passes it in, so that the clearing is one step
    // with whatever else it does under that lock. The block ends the hold before the checks below.
    auto held = f.store.lock();
    ASSERT_TRUE(clearCookieStore(f.store, held));
  }
  EXPECT_EQ(readFile(f.path), "[]");
  EXPECT_EQ(testing::modeOf(f.folder), 0700u);

  StoreFixture other;
  // This lock is held, but on another store, so it proves nothing about f.store. The default-made
  // lock below holds no store at all; both are refused.
  auto foreign = other.store.lock();
  EXPECT_FALSE(clearCookieStore(f.store, foreign));
  StoreLock released;
  EXPECT_FALSE(clearCookieStore(f.store, released));

  VirtualClock clock;
  CookieStore nowhere(fail("app_data_dir: no application data folder"), clock);
  auto cleared = clearCookieStore(nowhere);
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error(), "app_data_dir: no application data folder");
}

TEST(ClearCookieStore, AWriteFailureIsNamed) {
  StoreFixture f;
  std::filesystem::create_directories(f.folder / ("cookies.tmp." + std::to_string(::getpid())) / "x");
  auto cleared = clearCookieStore(f.store);
  ASSERT_FALSE(cleared);
  // The clearing puts its own step in front of the error from the shared write, the same "write
  // tmp: " that a failed save reports alone.
  EXPECT_TRUE(cleared.error().starts_with("write cookies.json: write tmp: ")) << cleared.error();
}

// Only a regular file is read, and only up to a limit; anything else is no
// stored cookies, without following a link or waiting on a FIFO.
TEST(LoadStoredCookies, OnlyARegularFileOfSaneSizeIsRead) {
  // The refused rows reuse this valid text where they have content, so what turns them away is the
  // kind of file, its size or the trailing bytes, not a bad record.
  const std::string one = cookieStoreText({*toStoredCookie(authCookie("t"), WallTime(0s))}).value();
  struct Row {
    const char* name;
    std::function<void(const std::filesystem::path& path, const std::filesystem::path& folder)> make;
    bool read;
  };
  // The FIFO has no writer, so an ordinary blocking open for reading would hang the test. The
  // oversized file is the valid text plus exactly 4 MiB of spaces, which puts it over the limit by
  // the length of the text.
  const Row rows[] = {
      {"a regular file", [&](const auto& path, const auto&) { writeFile(path, one); }, true},
      {"a link to a good file",
       [&](const auto& path, const auto& folder) {
         writeFile(folder / "elsewhere.json", one);
         std::filesystem::create_symlink(folder / "elsewhere.json", path);
       },
       false},
      {"a FIFO", [](const auto& path, const auto&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, false},
      {"a folder", [](const auto& path, const auto&) { std::filesystem::create_directory(path); }, false},
      {"over 4 MiB (a valid array padded with spaces)",
       [&](const auto& path, const auto&) { writeFile(path, one + std::string(4 * 1024 * 1024, ' ')); }, false},
      {"a NUL after the array", [&](const auto& path, const auto&) { writeFile(path, one + std::string(1, '\0') + "]"); },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StoreFixture f;
    std::filesystem::create_directories(f.folder);
    row.make(f.path, f.folder);
    EXPECT_EQ(loadStoredCookies(f.path).has_value(), row.read);
    // Even the readable file gives no hint, as its sign-in is not on a China-region domain. The
    // call is here to show that the hint also copes with links, FIFOs and folders.
    EXPECT_EQ(storedRegionHint(f.path), std::nullopt);
  }
}

TEST(LoadStoredCookies, AnExpiredCookieIsPutBackWithAFreshExpiry) {
  StoreFixture f;
  std::filesystem::create_directories(f.folder);
  WebCookie old = authCookie("t");
  // 365 days are 31536000 seconds, so the cookie ran out at 1668464000, a year before the
  // fixture's clock. Loading still returns it; the expiry is dealt with only in prepareForRestore,
  // which changes the loaded cookies in place.
  old.expires = std::chrono::sys_seconds(1700000000s - 24h * 365);
  writeFile(f.path, cookieStoreText({*toStoredCookie(old, WallTime(0s))}).value());
  auto loaded = loadStoredCookies(f.path);
  ASSERT_TRUE(loaded);
  prepareForRestore(*loaded, f.clock.wallNow());
  EXPECT_EQ(loaded->at(0).expirationDate, 1700000000 + kFreshCookieSeconds);

  EXPECT_EQ(loadStoredCookies(f.folder / "missing.json"), std::nullopt);
  // A folder given as the path is answered like a missing file.
  EXPECT_EQ(loadStoredCookies(f.folder), std::nullopt);
}

TEST(RegionHint, ComesFromAChinaRegionSignIn) {
  struct Case {
    const char* name;
    std::string file;
    bool hint;
  };
  // Builds the file text with the real writer. The rows that need an odd spelling or a missing
  // field are written out by hand instead.
  auto store = [](std::vector<WebCookie> cookies) {
    std::vector<StoredCookie> records;
    for (const auto& c : cookies) records.push_back(*toStoredCookie(c, WallTime(0s)));
    return cookieStoreText(records).value();
  };
  // Names and domains match without regard to case, and leading dots are ignored. A domain must
  // match whole or after a dot: "evilveltra-cn.test" ends in the right letters but has no dot
  // before them. One incomplete record makes the file unreadable, so it yields no hint even though
  // its name and domain fit.
  const Case cases[] = {
      {"auth cookie on a subdomain of the China-region company domain",
       store({authCookie("t", "idm.veltra-cn.test")}), true},
      {"auth cookie on the China-region cloud domain", store({authCookie("t", ".veltracloud-cn.test")}), true},
      {"after other records", store({webCookie("a", "1"), authCookie("t", "veltra-cn.test")}), true},
      {"the same cookie on the global cloud domain", store({authCookie("t", "veltracloud.test")}), false},
      {"another cookie on a China-region domain", store({webCookie("pref", "1", "veltra-cn.test")}), false},
      {"an upper-case domain",
       R"([{"url":"","name":"x-veltra-webauth-token","value":"","domain":"..A.VELTRA-CN.TEST","path":"",)"
       R"("secure":true,"httpOnly":false,"expirationDate":0,"sameSite":""}])",
       true},
      {"a look-alike domain",
       R"([{"url":"","name":"X-VELTRA-WEBAUTH-TOKEN","value":"","domain":"evilveltra-cn.test","path":"",)"
       R"("secure":true,"httpOnly":false,"expirationDate":0,"sameSite":""}])",
       false},
      {"a record without same-site",
       R"([{"url":"","name":"X-VELTRA-WEBAUTH-TOKEN","value":"","domain":"veltra-cn.test","path":"",)"
       R"("secure":true,"httpOnly":false,"expirationDate":0}])",
       false},
      {"an empty store", "[]", false},
      {"an object", "{}", false},
      {"not JSON", "\x01\x02", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeFile(dir / "cookies.json", c.file);
    // Both China-region domains lead to the same host; the hint does not repeat the cookie's own
    // domain.
    EXPECT_EQ(storedRegionHint(dir / "cookies.json"),
              c.hint ? std::optional<std::string>("www.veltracloud-cn.test") : std::nullopt)
        << c.name;
  }
  TempDir empty;
  EXPECT_EQ(storedRegionHint(empty / "cookies.json"), std::nullopt);
}

// The application record of these tests: only what the shell needs here.
shell::AppConfig appConfig() {
  shell::AppConfig config;
  config.productName = "Tessaly";
  config.version = "2.0.6";
  config.identifier = "org.example.test";
  return config;
}

TEST(CookieStoreOfTheApplication, LivesInTheApplicationDataFolder) {
  TempDir roaming;
  auto fake = std::make_unique<testing::FakeBackend>();
  // build() takes the backend over, so a plain pointer is kept to change the known folder
  // afterwards. It is good only while the application lives.
  auto* backend = fake.get();
  fake->setKnownFolder(shell::KnownFolder::RoamingAppData, roaming.path());
  shell::Builder builder;
  auto app = builder.build(appConfig(), std::move(fake));
  ASSERT_TRUE(app);

  EXPECT_EQ(cookieStorePath(*app), roaming / "org.example.test" / "cookies.json");
  auto store = cookieStore(*app);
  ASSERT_TRUE(store);
  // Asking twice gives the same object. Savers and the sign-out depend on that, because the lock,
  // the operation flag and the fingerprint live in the store.
  EXPECT_EQ(cookieStore(*app), store);
  EXPECT_EQ(store->path(), roaming / "org.example.test" / "cookies.json");
  EXPECT_EQ(storedRegionHint(*store), std::nullopt);

  // With the roaming folder gone, the path is worked out anew and fails, although a store was
  // already made from the earlier answer.
  backend->setKnownFolder(shell::KnownFolder::RoamingAppData, std::nullopt);
  auto path = cookieStorePath(*app);
  ASSERT_FALSE(path);
  EXPECT_TRUE(path.error().starts_with("app_data_dir: ")) << path.error();
  // The step's name must stand in front once, not be added again by each layer the error passes
  // through.
  EXPECT_FALSE(path.error().starts_with("app_data_dir: app_data_dir")) << path.error();
}

}  // namespace
}  // namespace tessaly::signin
