/*
 * Tests version parsing, printing and ordering through tables of text. Each text goes through
 * SemVer::parse, which gives either a version or an error message; toString and the comparison
 * operators are then checked on the parsed value. Printing keeps build metadata while comparing
 * ignores it, so equal versions may print differently.
 */
#include "updates/semver.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaly::updates {
namespace {

// One input with its outcome. An empty canonical form marks a refusal, and error then holds the
// exact message expected.
struct ParseCase {
  std::string text;
  std::string canonical;  // "" when the text must be refused
  // Defaults to empty so that rows for accepted texts can leave it out.
  std::string error = "";
};

// Lower-case v prefixes are dropped, even two of them, but a capital V is refused. Numbers must
// fit in 64 unsigned bits: 18446744073709551615 is accepted and one more is too large. Leading
// zeros are refused in the three numbers and in numeric pre-release identifiers, yet "0a" and the
// build metadata "001" are kept as written.
TEST(SemVerParse, AcceptsValidVersionsAndRefusesInvalidOnes) {
  const ParseCase cases[] = {
      {"1.9.3", "1.9.3"},
      {"v2.0.0", "2.0.0"},
      {"vv2.0.0", "2.0.0"},
      {"0.0.0", "0.0.0"},
      {"2.0.6", "2.0.6"},
      {"1.0.0-alpha", "1.0.0-alpha"},
      {"1.0.0-alpha.1", "1.0.0-alpha.1"},
      {"1.0.0-0.3.7", "1.0.0-0.3.7"},
      {"1.0.0-x.7.z.92", "1.0.0-x.7.z.92"},
      {"1.0.0-x-y-z.--", "1.0.0-x-y-z.--"},
      {"1.0.0+20130313144700", "1.0.0+20130313144700"},
      {"1.0.0-beta+exp.sha.5114f85", "1.0.0-beta+exp.sha.5114f85"},
      {"1.0.0+001", "1.0.0+001"},
      {"1.0.0-0a", "1.0.0-0a"},
      {"18446744073709551615.0.0", "18446744073709551615.0.0"},
      {"", "", "empty version"},
      {"v", "", "empty version"},
      {"1", "", "missing minor version"},
      {"1.2", "", "missing patch version"},
      {"1.2.", "", "missing patch version"},
      {"1.2.3.4", "", "unexpected character '.' after patch version"},
      {"01.2.3", "", "the major version has a leading zero"},
      {"1.02.3", "", "the minor version has a leading zero"},
      {"1.2.03", "", "the patch version has a leading zero"},
      {"1.2.3-01", "", "numeric pre-release identifier \"01\" has a leading zero"},
      {"1.2.3-", "", "empty identifier in the pre-release"},
      {"1.2.3-a..b", "", "empty identifier in the pre-release"},
      {"1.2.3+", "", "empty identifier in the build metadata"},
      {"1.2.3-a_b", "", "unexpected character '_' in the pre-release"},
      {"1.2.3 ", "", "unexpected character ' ' after patch version"},
      {" 1.2.3", "", "unexpected character ' ' where the major version should start"},
      {"V1.2.3", "", "unexpected character 'V' where the major version should start"},
      {"1.x.3", "", "unexpected character 'x' where the minor version should start"},
      {"1,2.3", "", "unexpected character ',' after major version"},
      {"18446744073709551616.0.0", "", "the major version is too large"},
      {"1.2.3-\xC3\xA9", "", "unexpected character byte 0xc3 in the pre-release"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    const auto parsed = SemVer::parse(c.text);
    if (c.canonical.empty()) {
      // An assertion rather than an expectation, because error() may be read only when parsing
      // failed. A failure here ends the whole test, so later rows do not run.
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), c.error);
    } else {
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      EXPECT_EQ(parsed->toString(), c.canonical);
    }
  }
}

// Identifiers are split at dots only, so the hyphen in "x86-64" stays inside one identifier. The
// first hyphen after the patch number starts the pre-release, and the plus sign starts the build
// metadata.
TEST(SemVerParse, KeepsTheFieldsApart) {
  const auto parsed = SemVer::parse("v3.14.159-rc.2+linux.x86-64");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->major, 3u);
  EXPECT_EQ(parsed->minor, 14u);
  EXPECT_EQ(parsed->patch, 159u);
  EXPECT_EQ(parsed->preRelease, (std::vector<std::string>{"rc", "2"}));
  EXPECT_EQ(parsed->build, (std::vector<std::string>{"linux", "x86-64"}));
}

// Each row: lower < higher by precedence.
TEST(SemVerPrecedence, OrdersByTheSemanticVersioningRules) {
  // Numeric identifiers compare by value, so beta.2 comes before beta.11, and they rank below
  // alphanumeric ones. The 23-digit rows exceed 64 bits and differ in the last digit, so a
  // comparison that overflowed or rounded could not order them reliably. Letters compare by ASCII
  // code, which puts "Z" before "a".
  const std::pair<std::string, std::string> ascending[] = {
      {"1.9.3", "2.0.0"},
      {"1.9.3", "1.10.0"},
      {"1.9.3", "1.9.4"},
      {"1.9.9", "1.10.0"},
      {"2.0.6", "10.0.0"},
      {"1.0.0-alpha", "1.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-alpha.beta", "1.0.0-beta"},
      {"1.0.0-beta", "1.0.0-beta.2"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-beta.11", "1.0.0-rc.1"},
      {"1.0.0-rc.1", "1.0.0"},
      {"1.0.0-9", "1.0.0-10"},
      {"1.0.0-99999999999999999999998", "1.0.0-99999999999999999999999"},
      {"1.0.0-99999999999999999999999", "1.0.0-a"},
      {"1.0.0-Z", "1.0.0-a"},
      {"2.0.6", "2.0.7-rc.1"},
      {"2.0.5+build.9", "2.0.6+build.1"},
  };
  for (const auto& [lowerText, higherText] : ascending) {
    SCOPED_TRACE(lowerText + " < " + higherText);
    const auto lower = SemVer::parse(lowerText);
    const auto higher = SemVer::parse(higherText);
    // Both texts must have parsed before the results are dereferenced below.
    ASSERT_TRUE(lower && higher);
    // The operators are checked against each other, so that one pair cannot count as both ordered
    // and equal.
    EXPECT_TRUE(*lower < *higher);
    EXPECT_TRUE(*higher > *lower);
    EXPECT_FALSE(*lower == *higher);
  }
}

// Equality here means equal precedence, not equal text: "2.0.6+a" and "2.0.6+b" are equal, and
// neither is less or greater. Code that must tell such builds apart cannot rely on the ==
// operator.
TEST(SemVerPrecedence, IgnoresBuildMetadataAndTheLeadingV) {
  const std::pair<std::string, std::string> equivalent[] = {
      {"1.9.3", "1.9.3"},
      {"v2.0.0", "2.0.0"},
      {"2.0.6", "2.0.6+build.5"},
      {"2.0.6+a", "2.0.6+b"},
      {"1.0.0-rc.1+x", "1.0.0-rc.1"},
  };
  for (const auto& [a, b] : equivalent) {
    SCOPED_TRACE(a + " == " + b);
    const auto left = SemVer::parse(a);
    const auto right = SemVer::parse(b);
    ASSERT_TRUE(left && right);
    EXPECT_TRUE(*left == *right);
    EXPECT_FALSE(*left < *right);
    EXPECT_FALSE(*left > *right);
  }
}

}  // namespace
}  // namespace tessaly::updates
