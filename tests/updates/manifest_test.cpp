/*
 * Checks how a release manifest is read and how a package is picked from it. JSON text goes
 * through the parser, which yields either a manifest or one exact error message; the publication
 * date check is also tested directly, as its grammar has many edge cases. The last test parses
 * manifests first and then asks for a package by a list of platform keys. The error texts are
 * compared word for word, so rewording a message means changing these tables too.
 */
#include "updates/manifest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessaly::updates {
namespace {

// Rows fill this by position, so the order of the members matters. The defaults let an error row
// stop after its error text.
struct ManifestCase {
  std::string name;
  std::string json;
  // Either the error text (or its opening, when `errorPrefix`), or what the
  // manifest holds.
  std::string error = "";
  // Set where only the start of the message is fixed, as for malformed JSON, whose error goes on
  // after "parse error".
  bool errorPrefix = false;
  // Compared with the parsed version written out again, so it has no leading v even when the input
  // does.
  std::string version = "";
  // An absent member and a null one both give nullopt. In the rows, {} in this place also means
  // nullopt, not an empty string.
  std::optional<std::string> notes = std::nullopt;
  std::optional<std::string> pubDate = std::nullopt;
  std::optional<ReleasePackage> package = std::nullopt;
  // Success rows set either this or `package`, not both. An empty map differs from nullopt: the
  // first means `platforms` was an empty object, the second that it was absent or null.
  std::optional<std::map<std::string, ReleasePackage>> platforms = std::nullopt;
};

// Only the members, without braces, so that a row can put its own members and a comma in front and
// the closing brace after.
const std::string kFlat = R"("url": "https://r.test/p.AppImage", "signature": "c2ln")";

TEST(ManifestParse, AppliesEveryMemberRule) {
  const ReleasePackage flat{"https://r.test/p.AppImage", "c2ln"};
  const ManifestCase cases[] = {
      {"flat package", R"({"version": "2.0.0", )" + kFlat + "}", "", false, "2.0.0", {}, {}, flat},
      {"leading v ignored", R"({"version": "v2.0.0", )" + kFlat + "}", "", false, "2.0.0", {}, {}, flat},
      {"name instead of version", R"({"name": "v2.1.0", )" + kFlat + "}", "", false, "2.1.0", {}, {}, flat},
      {"version preferred to name", R"({"version": "2.2.0", "name": "junk", )" + kFlat + "}", "", false, "2.2.0",
       {}, {}, flat},
      {"null version falls back to name", R"({"version": null, "name": "2.3.0", )" + kFlat + "}", "", false,
       "2.3.0", {}, {}, flat},
      {"notes and date", R"({"version": "2.0.7", "notes": "Fixes.", "pub_date": "2024-05-01T12:00:00Z", )" + kFlat +
                             "}",
       "", false, "2.0.7", "Fixes.", "2024-05-01T12:00:00Z", flat},
      {"null optional members", R"({"version": "2.0.7", "notes": null, "pub_date": null, "platforms": null, )" +
                                      kFlat + "}",
       "", false, "2.0.7", {}, {}, flat},
      {"other members ignored", R"({"version": "2.0.7", "extra": [1, 2], "size": 10, )" + kFlat + "}", "", false,
       "2.0.7", {}, {}, flat},
      {"url kept as the URL parser writes it",
       R"({"version": "2.0.7", "url": "HTTPS://R.test:443/a b/../p", "signature": "c2ln"})", "", false, "2.0.7", {},
       {}, ReleasePackage{"https://r.test/p", "c2ln"}},
      {"platforms replace the flat members",
       R"({"version": "2.0.7", "url": "not a url", "platforms": {
            "linux-x86_64": {"url": "https://r.test/l", "signature": "bA=="},
            "windows-x86_64": {"url": "https://r.test/w.exe", "signature": "dw=="}}})",
       "", false, "2.0.7", {}, {}, std::nullopt,
       std::map<std::string, ReleasePackage>{{"linux-x86_64", {"https://r.test/l", "bA=="}},
                                             {"windows-x86_64", {"https://r.test/w.exe", "dw=="}}}},
      {"empty platforms", R"({"version": "2.0.7", "platforms": {}})", "", false, "2.0.7", {}, {}, std::nullopt,
       std::map<std::string, ReleasePackage>{}},

      {"not JSON", R"({"version": )", "invalid release JSON: parse error", true},
      {"not an object", R"(["2.0.7"])", "invalid release JSON: expected an object"},
      {"no version", "{" + kFlat + "}", "the `version` field was not set on the updater response"},
      {"version of another type", R"({"version": 2, )" + kFlat + "}",
       "invalid type for `version`: expected a string"},
      {"version not semantic", R"({"version": "2.0", )" + kFlat + "}",
       "invalid value for `version`: missing patch version"},
      {"name not semantic", R"({"name": "latest", )" + kFlat + "}",
       "invalid value for `name`: unexpected character 'l' where the major version should start"},
      {"notes of another type", R"({"version": "2.0.7", "notes": ["a"], )" + kFlat + "}",
       "invalid type for `notes`: expected a string"},
      {"bad pub_date", R"({"version": "2.0.7", "pub_date": "yesterday", )" + kFlat + "}",
       "invalid value for `pub_date`: expected a date as YYYY-MM-DD"},
      {"pub_date without zone", R"({"version": "2.0.7", "pub_date": "2024-05-01T12:00:00", )" + kFlat + "}",
       "invalid value for `pub_date`: expected a time zone ('Z' or an offset)"},
      {"pub_date of another type", R"({"version": "2.0.7", "pub_date": 1714564800, )" + kFlat + "}",
       "invalid type for `pub_date`: expected a string"},
      {"flat without url", R"({"version": "2.0.7", "signature": "c2ln"})",
       "the `url` field was not set on the updater response"},
      {"flat without signature", R"({"version": "2.0.7", "url": "https://r.test/p"})",
       "the `signature` field was not set on the updater response"},
      {"flat url not absolute", R"({"version": "2.0.7", "url": "/p.AppImage", "signature": "c2ln"})",
       "invalid value for `url`: missing scheme"},
      {"flat signature of another type", R"({"version": "2.0.7", "url": "https://r.test/p", "signature": 5})",
       "invalid type for `signature`: expected a string"},
      {"platforms of another type", R"({"version": "2.0.7", "platforms": []})",
       "invalid type for `platforms`: expected an object"},
      {"platform entry of another type", R"({"version": "2.0.7", "platforms": {"linux-x86_64": "https://r.test/l"}})",
       "invalid type for `platforms.linux-x86_64`: expected an object"},
      {"platform entry without url", R"({"version": "2.0.7", "platforms": {"linux-x86_64": {"signature": "c2ln"}}})",
       "the `url` field was not set for the `linux-x86_64` platform"},
      {"platform entry without signature",
       R"({"version": "2.0.7", "platforms": {"linux-x86_64": {"url": "https://r.test/l"}}})",
       "the `signature` field was not set for the `linux-x86_64` platform"},
      {"platform entry with a bad url",
       R"({"version": "2.0.7", "platforms": {"linux-x86_64": {"url": "https://", "signature": "c2ln"}}})",
       "invalid value for `platforms.linux-x86_64.url`: missing host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto manifest = parseManifestText(c.json);
    // An empty error text marks a row that must parse, so a row that expects a failure has to give
    // some text.
    if (!c.error.empty()) {
      // A failed assertion leaves the whole test, so the rows after it do not run. It is needed
      // because the error may be read only from a failed result.
      ASSERT_FALSE(manifest.has_value());
      if (c.errorPrefix) {
        EXPECT_TRUE(manifest.error().starts_with(c.error)) << manifest.error();
      } else {
        EXPECT_EQ(manifest.error(), c.error);
      }
      // An error row has no manifest to look into, and its remaining members are just the
      // defaults.
      continue;
    }
    // The message after << is evaluated only when the check fails, so error() is not called on a
    // good manifest.
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    EXPECT_EQ(manifest->version.toString(), c.version);
    EXPECT_EQ(manifest->notes, c.notes);
    EXPECT_EQ(manifest->pubDate, c.pubDate);
    // Comparing the optionals themselves also checks absence: a flat row fails if `platforms` is
    // set, and a platforms row fails if a flat package is kept.
    EXPECT_EQ(manifest->package, c.package);
    EXPECT_EQ(manifest->platforms, c.platforms);
  }
}

TEST(ManifestPubDate, FollowsTheRfc3339Grammar) {
  // An empty second text means the date is accepted. The February rows cover the leap year rule:
  // 2024 divides by 4, 1900 is a century and has no 29th, and 2000 divides by 400 and has one.
  // Second 60 passes as a leap second while 61 does not. T and Z may be lower case, but a space in
  // place of T is refused, and so is an offset without its colon.
  const std::pair<std::string, std::string> cases[] = {
      {"2024-05-01T12:00:00Z", ""},
      {"2024-05-01t12:00:00z", ""},
      {"2024-05-01T12:00:00.123456Z", ""},
      {"2024-05-01T12:00:00+02:00", ""},
      {"2024-05-01T12:00:00-09:30", ""},
      {"2024-02-29T00:00:00Z", ""},
      {"2000-02-29T00:00:00Z", ""},
      {"2016-12-31T23:59:60Z", ""},
      {"1900-02-29T00:00:00Z", "day out of range"},
      {"2023-02-29T00:00:00Z", "day out of range"},
      {"2024-04-31T00:00:00Z", "day out of range"},
      {"2024-13-01T00:00:00Z", "month out of range"},
      {"2024-00-01T00:00:00Z", "month out of range"},
      {"2024-05-01", "expected 'T' after the date"},
      {"2024-05-01 12:00:00Z", "expected 'T' after the date"},
      {"2024-5-01T12:00:00Z", "expected a date as YYYY-MM-DD"},
      {"2024-05-01T24:00:00Z", "hour out of range"},
      {"2024-05-01T12:60:00Z", "minute out of range"},
      {"2024-05-01T12:00:61Z", "second out of range"},
      {"2024-05-01T12:00Z", "expected a time as hh:mm:ss"},
      {"2024-05-01T12:00:00.Z", "expected digits after the decimal point"},
      {"2024-05-01T12:00:00+0200", "expected a time zone offset as +hh:mm or -hh:mm"},
      {"2024-05-01T12:00:00+24:00", "time zone offset out of range"},
      {"2024-05-01T12:00:00ZZ", "unexpected text after the date-time"},
      {"", "expected a date as YYYY-MM-DD"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    // Called directly, so the messages lack the "invalid value for `pub_date`: " opening that the
    // manifest parser puts before them.
    const auto checked = checkRfc3339(text);
    if (error.empty()) {
      EXPECT_TRUE(checked.has_value()) << checked.error();
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), error);
    }
  }
}

TEST(ManifestChoosePackage, TakesTheFirstPlatformKeyPresent) {
  // The plain Linux key stands before the deb one here, so choosing deb shows that the order of
  // the caller's keys decides, not the order in the document.
  const auto manifest = parseManifestText(R"({"version": "2.0.7", "platforms": {
      "linux-x86_64": {"url": "https://r.test/plain", "signature": "cA=="},
      "linux-x86_64-deb": {"url": "https://r.test/deb", "signature": "ZA=="},
      "darwin-aarch64": {"url": "https://r.test/mac", "signature": "bQ=="}}})");
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  const auto onlyWindows = parseManifestText(
      R"({"version": "2.0.7", "platforms": {"windows-x86_64": {"url": "https://r.test/w", "signature": "dw=="}}})");
  ASSERT_TRUE(onlyWindows.has_value()) << onlyWindows.error();
  // Has no `platforms`, so the requested keys are not consulted and even "anything" yields the
  // flat package.
  const auto flat = parseManifestText(R"({"version": "2.0.7", )" + kFlat + "}");
  ASSERT_TRUE(flat.has_value()) << flat.error();

  struct Case {
    // Points into the parsed results above, which must be declared before the table and checked
    // for success before they are dereferenced.
    const Manifest* manifest;
    // Most wanted key first. It must not be empty, because the loop uses the first key as the name
    // of the row.
    std::vector<std::string> keys;
    std::string url;  // "" when the choice fails
    std::string error = "";
  };
  // Asking for rpm and then plain Linux falls through to the plain entry, since the rpm key is
  // missing. When no key is present, the error lists the requested keys in their order, each in
  // quotes and separated by a comma and a space.
  const Case cases[] = {
      {&*manifest, {"linux-x86_64-deb", "linux-x86_64"}, "https://r.test/deb"},
      {&*manifest, {"linux-x86_64-rpm", "linux-x86_64"}, "https://r.test/plain"},
      {&*manifest, {"linux-x86_64"}, "https://r.test/plain"},
      {&*onlyWindows, {"windows-x86_64-nsis", "windows-x86_64"}, "https://r.test/w"},
      {&*onlyWindows, {"linux-x86_64"}, "",
       "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object"},
      {&*manifest, {"windows-x86_64-nsis", "windows-x86_64"}, "",
       "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the response "
       "`platforms` object"},
      {&*flat, {"anything"}, "https://r.test/p.AppImage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys.front());
    const auto chosen = choosePackage(*c.manifest, c.keys);
    if (c.url.empty()) {
      ASSERT_FALSE(chosen.has_value());
      EXPECT_EQ(chosen.error(), c.error);
    } else {
      ASSERT_TRUE(chosen.has_value()) << chosen.error();
      // The URL alone identifies the entry, as no two packages in these manifests share one.
      EXPECT_EQ(chosen->url, c.url);
    }
  }
}

}  // namespace
}  // namespace tessaly::updates
