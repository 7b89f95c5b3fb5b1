/*
 * Table-driven checks of how the updater describes a platform and fills in an endpoint address.
 * The bundle type decides which keys platformKeys yields, and platform and version both go into
 * expandEndpoint. Its expected addresses contain the version in the form percentEncodeVersion
 * gives, so the encoding table and the expansion table have to change together.
 */
#include "updates/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaly::updates {
namespace {

// The key order matters: the specific key comes before the general one. A bundle type of "unknown"
// adds no key of its own, so linux/x86_64 yields just "linux-x86_64".
TEST(PlatformKeys, NameTheInstallerKindFirstWhileItIsKnown) {
  struct Case {
    Platform platform;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {{"windows", "x86_64", "nsis"}, {"windows-x86_64-nsis", "windows-x86_64"}},
      {{"windows", "x86_64", "msi"}, {"windows-x86_64-msi", "windows-x86_64"}},
      {{"linux", "x86_64", "unknown"}, {"linux-x86_64"}},
      {{"linux", "aarch64", "deb"}, {"linux-aarch64-deb", "linux-aarch64"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform.target + "/" + c.platform.arch + "/" + c.platform.bundleType);
    EXPECT_EQ(platformKeys(c.platform), c.keys);
  }
}

TEST(PlatformKeys, UnknownInstallerKindsBecomeUnknown) {
  // Matching is exact and case-sensitive: "NSIS" and the empty string both become "unknown".
  const std::pair<std::string, std::string> cases[] = {
      {"msi", "msi"},   {"nsis", "nsis"}, {"appimage", "appimage"}, {"deb", "deb"},
      {"rpm", "rpm"},   {"", "unknown"},  {"NSIS", "unknown"},      {"dmg", "unknown"},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(bundleTypeOrUnknown(given), expected) << given;
}

TEST(PlatformKeys, ThisBuildIsLinuxOnX86_64) {
  const Platform platform = buildPlatform();
  EXPECT_EQ(platform.target, "linux");
  EXPECT_EQ(platform.arch, "x86_64");
  // Passing the value through again must not change it, which holds only for a recognised kind or
  // "unknown".
  EXPECT_EQ(platform.bundleType, bundleTypeOrUnknown(platform.bundleType));
}

TEST(EndpointTemplate, EncodesControlPlusAndNonAsciiBytesOfTheVersion) {
  // Space, slash, percent, question mark and hash pass through unchanged. Hex digits are upper
  // case, and each byte of a multi-byte character is escaped separately.
  const std::pair<std::string, std::string> cases[] = {
      {"2.0.6", "2.0.6"},
      {"2.0.6+build.5", "2.0.6%2Bbuild.5"},
      {"1.0.0-rc.1+a+b", "1.0.0-rc.1%2Ba%2Bb"},
      {std::string("1\x01\x1f\x7f", 4), "1%01%1F%7F"},
      {"1.0.0-\xC3\xA9", "1.0.0-%C3%A9"},
      {"1 0/%?#", "1 0/%?#"},
  };
  for (const auto& [version, encoded] : cases) EXPECT_EQ(percentEncodeVersion(version), encoded) << version;
}

TEST(EndpointTemplate, SubstitutesEveryOccurrenceEncodedFormsFirst) {
  const Platform windows{"windows", "x86_64", "nsis"};
  struct Case {
    std::string url;
    std::string version;
    std::string expanded;
  };
  const Case cases[] = {
      {"https://r.test/releases/latest/download/latest.json", "2.0.6",
       "https://r.test/releases/latest/download/latest.json"},
      {"https://r.test/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D/%7B%7Bbundle_type%7D%7D",
       "2.0.6", "https://r.test/windows/x86_64/2.0.6/nsis"},
      {"https://r.test/u?t={{target}}&a={{arch}}&v={{current_version}}&k={{bundle_type}}", "2.0.6+b.1",
       "https://r.test/u?t=windows&a=x86_64&v=2.0.6%2Bb.1&k=nsis"},
      {"https://r.test/%7B%7Bcurrent_version%7D%7D/x?v={{current_version}}&again={{current_version}}", "1.0.0+z",
       "https://r.test/1.0.0%2Bz/x?v=1.0.0%2Bz&again=1.0.0%2Bz"},
      // Names are matched exactly: other variables and other spellings stay.
      {"https://r.test/{{ target }}/{{TARGET}}/{{other}}/%7b%7btarget%7d%7d", "2.0.6",
       "https://r.test/{{ target }}/{{TARGET}}/{{other}}/%7b%7btarget%7d%7d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(expandEndpoint(c.url, c.version, windows), c.expanded);
  }
}

}  // namespace
}  // namespace tessaly::updates
