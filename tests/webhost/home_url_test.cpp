/*
 * Checks how the home URL is first chosen and how it later changes host. initialHomeUrl turns the
 * main URL text, an optional region hint, an optional stored JSON value and the two application
 * hosts into a URL plus a preference to save, or into an error. HomeUrl then holds such a URL, and
 * its moveToHost swaps the host and reports whether anything changed. Each table row builds its
 * own values, so rows can be added or reordered freely.
 */
#include "webhost/home_url.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::webhost {
namespace {

using nlohmann::json;

constexpr AppHosts kHosts{"www.global.test", "www.china.test"};

Url parsed(std::string_view text) {
  auto url = Url::parse(text);
  EXPECT_TRUE(url) << text;
  return *url;
}

TEST(InitialHomeUrl, FromMainUrlRegionHintAndStoredPreference) {
  struct Case {
    const char* name;
    std::string_view mainUrl;
    std::optional<std::string> hint;
    // Two kinds of absence are kept apart: {} means no stored value at all, while json(nullptr) is
    // a stored null. Both leave the main URL's host in place.
    std::optional<json> stored;
    std::string href;
    std::optional<std::string> saved;
  };
  const Case cases[] = {
      {"main URL as it is", "https://www.global.test", {}, {}, "https://www.global.test/", {}},
      {"bare host gets https", "www.global.test", {}, {}, "https://www.global.test/", {}},
      {"bare host with a path", "www.global.test/app", {}, {}, "https://www.global.test/app", {}},
      {"stored number is ignored", "https://www.global.test", {}, json(42),
       "https://www.global.test/", {}},
      {"stored foreign host is ignored", "https://www.global.test", {}, json("www.other.test"),
       "https://www.global.test/", {}},
      {"stored null is ignored", "https://www.global.test", {}, json(nullptr),
       "https://www.global.test/", {}},
      {"stored object is ignored", "https://www.global.test", {},
       json{{"host", "www.china.test"}}, "https://www.global.test/", {}},
      {"stored China host switches", "https://www.global.test", {}, json("www.china.test"),
       "https://www.china.test/", "www.china.test"},
      {"stored China host is normalised", "https://www.global.test", {}, json(".WWW.China.test"),
       "https://www.china.test/", "www.china.test"},
      {"stored short China host", "https://www.global.test", {}, json("china.test"),
       "https://www.china.test/", "www.china.test"},
      {"stored global host on a China main URL", "https://www.china.test", {},
       json("www.global.test"), "https://www.global.test/", "www.global.test"},
      {"stored host equal to the main URL's is saved again", "https://www.global.test", {},
       json("www.global.test"), "https://www.global.test/", "www.global.test"},
      {"region hint wins over the stored host", "https://www.global.test", "www.china.test",
       json("www.global.test"), "https://www.china.test/", "www.china.test"},
      {"only the host changes", "https://www.global.test:8443/a/b?q=1#f", "www.china.test", {},
       "https://www.china.test:8443/a/b?q=1#f", "www.china.test"},
      {"a URL without a host keeps its value and saves nothing", "about:blank",
       "www.china.test", {}, "about:blank", {}},
  };
  for (const Case& c : cases) {
    auto got = initialHomeUrl(c.mainUrl, c.hint, c.stored, kHosts);
    // Stops the test at the first row without a URL, because the checks below read through the
    // result.
    ASSERT_TRUE(got) << c.name << ": " << got.error();
    EXPECT_EQ(got->url.href(), c.href) << c.name;
    EXPECT_EQ(got->preferenceToSave, c.saved) << c.name;
  }
}

TEST(InitialHomeUrl, FailsWhenTheMainUrlDoesNotParseEvenWithHttps) {
  for (std::string_view mainUrl : {"[zz", "", "exa mple.test", "bad host/path"}) {
    auto got = initialHomeUrl(mainUrl, std::nullopt, std::nullopt, kHosts);
    ASSERT_FALSE(got) << "main URL \"" << mainUrl << "\" gave " << got->url.href();
    EXPECT_TRUE(got.error().starts_with("main URL: ")) << got.error();
  }
}

TEST(HomeUrl, MovesToAnotherHostOnlyWhenItCan) {
  struct Case {
    const char* name;
    std::string_view start;
    std::string_view host;
    // False covers three cases: the host is already the same, the URL refuses the new one, or the
    // URL has no host to replace.
    bool moved;
    std::string href;
  };
  const Case cases[] = {
      {"other host", "https://www.global.test/app?x#y", "www.china.test", true,
       "https://www.china.test/app?x#y"},
      {"same host", "https://www.global.test/", "www.global.test", false,
       "https://www.global.test/"},
      {"host the URL refuses", "https://www.global.test/", "exa mple.test", false,
       "https://www.global.test/"},
      {"URL without a host", "about:blank", "www.china.test", false, "about:blank"},
  };
  for (const Case& c : cases) {
    HomeUrl home(parsed(c.start));
    EXPECT_EQ(home.moveToHost(c.host), c.moved) << c.name;
    // Read after the attempt, so a refused host must leave the old value whole, not half changed.
    EXPECT_EQ(home.get().href(), c.href) << c.name;
  }
}

}  // namespace
}  // namespace tessaly::webhost
