/*
 * Checks how a site's permission requests are decided, how the answers are kept on disk and how
 * the prompt is worded. The decision tests feed one fixed record of answers, plus the
 * provider-site predicate, to the deciding functions and compare whole results. The file tests
 * send the same record through text and a real file in a temporary directory. The prompt test
 * needs no record: it takes origin, kinds and the remembered flag directly.
 */
#include "webhost/site_permissions.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tessaly::webhost {
namespace {

using shell::PermissionKind;
using shell::PermissionState;
using Kind = PermissionDecision::Kind;

const std::string kMail = "https://mail.veltracloud.test";
const std::string kSignIn = "https://signin.veltra.test";
const std::string kOutside = "https://ads.example.test";

// Holds two grants and one denial, all for kMail. kSignIn has no entry on purpose, so the tables
// can tell an own site without an answer (asked) from an outside site (denied).
PermissionRecord sampleRecord() {
  PermissionRecord record;
  record.set(kMail, PermissionKind::Notifications, true);
  record.set(kMail, PermissionKind::Camera, true);
  record.set(kMail, PermissionKind::Location, false);
  return record;
}

TEST(SitePermissionsDecision, AsksOnceForOwnSitesAndDeniesOthers) {
  struct Case {
    const char* name;
    shell::PermissionRequest request;
    PermissionDecision expected;
  };
  // A request row lists the kinds, the requesting origin and, for storage access, the site it is
  // embedded in. An expected Ask carries just the kinds still unanswered: camera is already
  // granted, so camera plus microphone asks for microphone alone. A stored denial outranks an
  // unknown kind, so location plus clipboard is denied with nothing to ask. Answers are keyed by
  // the whole origin, so the http row finds none of the https grants. Device names are derived
  // from camera or microphone access and are denied, not asked, without it.
  const Case cases[] = {
      {"remembered allow", {{PermissionKind::Notifications}, kMail, {}}, {Kind::Allow, {}, true}},
      {"remembered deny", {{PermissionKind::Location}, kMail, {}}, {Kind::Deny, {}, true}},
      {"new kind is asked", {{PermissionKind::ClipboardRead}, kMail, {}}, {Kind::Ask, {PermissionKind::ClipboardRead}, true}},
      {"sign-in host is asked", {{PermissionKind::Notifications}, kSignIn, {}},
       {Kind::Ask, {PermissionKind::Notifications}, true}},
      {"only the unknown half is asked", {{PermissionKind::Camera, PermissionKind::Microphone}, kMail, {}},
       {Kind::Ask, {PermissionKind::Microphone}, true}},
      {"a denied half denies the whole", {{PermissionKind::Location, PermissionKind::ClipboardRead}, kMail, {}},
       {Kind::Deny, {}, true}},
      {"other site denied without a prompt", {{PermissionKind::Notifications}, kOutside, {}}, {Kind::Deny, {}, true}},
      {"same host, other scheme is another site", {{PermissionKind::Notifications}, "http://mail.veltracloud.test", {}},
       {Kind::Ask, {PermissionKind::Notifications}, true}},
      {"not a web origin", {{PermissionKind::Notifications}, "file:///home/user/page.html", {}}, {Kind::Deny, {}, true}},
      {"no origin", {{PermissionKind::Notifications}, "", {}}, {Kind::Deny, {}, true}},
      {"nothing asked", {{}, kMail, {}}, {Kind::Deny, {}, true}},
      {"lookalike host", {{PermissionKind::Notifications}, "https://veltracloud.test.example.test", {}},
       {Kind::Deny, {}, true}},
      {"storage access inside another site", {{PermissionKind::StorageAccess}, kSignIn, kOutside}, {Kind::Deny, {}, true}},
      {"storage access between own sites", {{PermissionKind::StorageAccess}, kSignIn, kMail},
       {Kind::Ask, {PermissionKind::StorageAccess}, true}},
      {"device names follow an allowed camera", {{PermissionKind::DeviceInfo}, kMail, {}}, {Kind::Allow, {}, true}},
      {"device names without camera or microphone", {{PermissionKind::DeviceInfo}, kSignIn, {}}, {Kind::Deny, {}, true}},
      {"screen capture is asked each time", {{PermissionKind::ScreenCapture}, kMail, {}},
       {Kind::Ask, {PermissionKind::ScreenCapture}, false}},
  };
  const PermissionRecord record = sampleRecord();
  for (const Case& c : cases) {
    // The row's name is printed on failure, because the loop reports the same source line for
    // every row.
    EXPECT_EQ(decidePermission(c.request, record, isProviderSite), c.expected) << c.name;
  }
}

TEST(SitePermissionsDecision, QueriesAnswerFromTheRecord) {
  struct Case {
    PermissionKind kind;
    std::string origin;
    PermissionState expected;
  };
  // A query reports state without asking: an unanswered kind is Prompt on an own site but Denied
  // on an outside one.
  const Case cases[] = {
      {PermissionKind::Notifications, kMail, PermissionState::Granted},
      {PermissionKind::Location, kMail, PermissionState::Denied},
      {PermissionKind::Microphone, kMail, PermissionState::Prompt},
      {PermissionKind::Notifications, kSignIn, PermissionState::Prompt},
      {PermissionKind::Notifications, kOutside, PermissionState::Denied},
      {PermissionKind::ScreenCapture, kMail, PermissionState::Prompt},
  };
  const PermissionRecord record = sampleRecord();
  for (const Case& c : cases) {
    EXPECT_EQ(decidePermissionQuery({c.kind, c.origin}, record, isProviderSite), c.expected)
        << permissionKindName(c.kind) << " " << c.origin;
  }
}

TEST(SitePermissionsFile, RoundTripsAndDropsWhatItCannotUse) {
  const PermissionRecord record = sampleRecord();
  auto back = parsePermissions(serializePermissions(record));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, record);

  // Each entry is judged alone, so a bad one doesn't discard its neighbours. Dropped here are a
  // value that isn't a boolean, the names teleport and push, a key that isn't an origin, a site
  // whose value is an array, and a stored screen-capture grant, since that kind is asked each
  // time.
  auto mixed = parsePermissions(R"({
    "https://mail.veltracloud.test": {"notifications": true, "camera": "yes", "teleport": true, "push": false},
    "not an origin": {"notifications": true},
    "https://signin.veltra.test": ["notifications"],
    "https://idm.veltra.test": {"screen-capture": true, "microphone": false}
  })");
  ASSERT_TRUE(mixed) << mixed.error();
  PermissionRecord expected;
  expected.set(kMail, PermissionKind::Notifications, true);
  expected.set("https://idm.veltra.test", PermissionKind::Microphone, false);
  EXPECT_EQ(*mixed, expected);

  // Unlike a bad entry, text that doesn't parse or whose top level isn't an object fails as a
  // whole.
  for (const char* broken : {"", "[]", "{\"a\":", "null"}) EXPECT_FALSE(parsePermissions(broken)) << broken;
}

TEST(SitePermissionsFile, AnswersAreWrittenPrivatelyAndForgotten) {
  testing::TempDir dir;
  const auto file = dir.path() / "data" / "permissions.json";
  auto permissions = SitePermissions::load(file);
  // Nothing has been written yet, so a missing file has to load as an empty record.
  EXPECT_EQ(permissions->record(), PermissionRecord{});

  // The prompt's reply, as a window would give it, goes through the same
  // path as the user's answer.
  PermissionRecord record = sampleRecord();
  auto written = std::make_shared<SitePermissions>(file, record, isProviderSite);
  // Starts from a filled record so that the empty one loaded below proves the answers were cleared
  // on disk. It also leaves the data directory in place, which the plain stream writes further
  // down can't create themselves.
  ASSERT_TRUE(written->forgetAll());
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask strips the file type bits from st_mode, leaving the permission bits: read and write
  // for the owner, nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  EXPECT_EQ(SitePermissions::load(file)->record(), PermissionRecord{});

  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before load reads it.
  std::ofstream(file) << serializePermissions(record);
  auto loaded = SitePermissions::load(file);
  EXPECT_EQ(loaded->record(), record);
  EXPECT_TRUE(loaded->notificationsAllowed(kMail));
  // Camera and location answers for the same site are left out of this list.
  EXPECT_EQ(loaded->notificationAnswers(), (std::vector<std::pair<std::string, bool>>{{kMail, true}}));

  // A broken file is an empty record, not a failed start.
  std::ofstream(file) << "{ broken";
  EXPECT_EQ(SitePermissions::load(file)->record(), PermissionRecord{});
}

TEST(SitePermissionsPrompt, NamesTheSiteAndWhatItWants) {
  struct Case {
    std::string origin;
    std::vector<PermissionKind> kinds;
    bool remembered;
    std::string text;
  };
  // The rows cover one, two and three kinds, since the joining changes: "and" between two, a comma
  // and then "and" for three. The scheme is left out of the shown site, but a port such as 8443
  // stays. The flag picks the closing sentence.
  const Case cases[] = {
      {kMail, {PermissionKind::Notifications}, true,
       "mail.veltracloud.test wants to show notifications.\n\nTessaly remembers your answer for this site until you "
       "sign out."},
      {"https://mail.veltracloud.test:8443", {PermissionKind::Camera, PermissionKind::Microphone}, true,
       "mail.veltracloud.test:8443 wants to use your camera and microphone.\n\nTessaly remembers your answer for this "
       "site until you sign out."},
      {kMail, {PermissionKind::Location, PermissionKind::ClipboardRead, PermissionKind::PointerLock}, true,
       "mail.veltracloud.test wants to know your location, read your clipboard and hide and hold your mouse pointer."
       "\n\nTessaly remembers your answer for this site until you sign out."},
      {kMail, {PermissionKind::ScreenCapture}, false,
       "mail.veltracloud.test wants to see your screen.\n\nYou are asked again next time."},
  };
  for (const Case& c : cases) {
    auto prompt = permissionPrompt("Tessaly", c.origin, c.kinds, c.remembered);
    EXPECT_EQ(prompt.title, "Tessaly");
    EXPECT_EQ(prompt.text, c.text);
  }
}

}  // namespace
}  // namespace tessaly::webhost
