// The build settings are replaced wholesale by a release build; these tests
// hold every replacement to the shape the program relies on.
#include "buildsettings/build_settings.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/url.h"

namespace tessaly {
namespace {

namespace bs = buildsettings;

// Accepts non-empty text of a-z, 0-9, '-' and '.' that neither starts nor ends with a dot: "ab.c"
// passes, while ".ab.c", "ab.c." and "AB.c" fail.
bool isLowerCaseHostText(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

TEST(BuildSettings, UserAgentIsA117CharacterDesktopSafariOnAnIntelMac) {
  const std::string agent(bs::provider::kUserAgent);
  // The length is checked apart from the layout because the pattern's version fields take any
  // number of digits and would let an agent of another length through.
  EXPECT_EQ(agent.size(), 117u);
  // Token, platform comment, engine with its comment, version, browser; one
  // space between parts.
  static const std::regex layout(
      R"(Mozilla/5\.0 \(Macintosh; Intel Mac OS X [0-9_]+\) )"
      R"(AppleWebKit/[0-9.]+ \(KHTML, like Gecko\) Version/[0-9.]+ Safari/[0-9.]+)");
  EXPECT_TRUE(std::regex_match(agent, layout)) << agent;
}

TEST(BuildSettings, MainUrlIsHttpsWithAnEmptyPath) {
  auto url = Url::parse(bs::provider::kMainUrl);
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->pathname(), "/");
  EXPECT_FALSE(url->query());
  EXPECT_FALSE(url->fragment());
  // Parsing adds the root slash, so the setting has to be written without one; a setting that
  // already ends in a slash would be compared with a doubled one.
  EXPECT_EQ(url->href(), std::string(bs::provider::kMainUrl) + "/");
}

TEST(BuildSettings, ApplicationHostsAreDistinctWwwHosts) {
  for (std::string_view host : {bs::provider::kGlobalAppHost, bs::provider::kChinaAppHost}) {
    EXPECT_TRUE(host.starts_with("www.")) << host;
    EXPECT_TRUE(isLowerCaseHostText(host)) << host;
  }
  EXPECT_NE(bs::provider::kGlobalAppHost, bs::provider::kChinaAppHost);
}

TEST(BuildSettings, DomainsAndHostsAreLowerCaseWithoutLeadingDots) {
  // Cookie domains are held to the same rule as hosts, so the notation with a leading dot fails
  // here.
  for (std::string_view domain : bs::provider::kCookieDomains) {
    EXPECT_TRUE(isLowerCaseHostText(domain)) << domain;
  }
  for (std::string_view host : bs::provider::kSignInHosts) {
    EXPECT_TRUE(isLowerCaseHostText(host)) << host;
  }
}

TEST(BuildSettings, IdentifierEndsWithThePackageName) {
  // The dot belongs to the suffix, so a bare "tessaly" fails.
  EXPECT_TRUE(std::string_view(bs::identity::kIdentifier).ends_with(".tessaly"));
  EXPECT_EQ(bs::identity::kVersion, "2.0.6");
}

}  // namespace
}  // namespace tessaly
