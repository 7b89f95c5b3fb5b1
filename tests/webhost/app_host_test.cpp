/*
 * Checks which host names count as one of the two application hosts and what canonical form they
 * get. One table drives both normaliseAppHost and isAppHost, which must agree on each row. The
 * last test calls them without a host pair, to cover the hosts built into the program.
 */
#include "webhost/app_host.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessaly::webhost {
namespace {

// Fixed names keep the table independent of the hosts in kAppHosts.
constexpr AppHosts kHosts{"www.global.test", "www.china.test"};

TEST(AppHost, Normalisation) {
  // An expected value of nullopt means the host is refused.
  struct Case {
    std::string_view host;
    std::optional<std::string_view> expected;
  };
  const Case cases[] = {
      {"www.global.test", "www.global.test"},
      {"www.china.test", "www.china.test"},
      // The host without its "www." label names the same application host.
      {"global.test", "www.global.test"},
      {"china.test", "www.china.test"},
      // Leading dots go, however many.
      {".www.global.test", "www.global.test"},
      {"...china.test", "www.china.test"},
      // ASCII capitals are lowered.
      {"WWW.Global.TEST", "www.global.test"},
      {".CHINA.TEST", "www.china.test"},
      // Nothing else is forgiven.
      {"www.global.test.", std::nullopt},
      {"www.global.test:443", std::nullopt},
      {"app.global.test", std::nullopt},
      {"www.www.global.test", std::nullopt},
      {"ww.global.test", std::nullopt},
      {"xglobal.test", std::nullopt},
      {"global.test.other.test", std::nullopt},
      {" www.global.test", std::nullopt},
      {"www.global.test ", std::nullopt},
      {"www", std::nullopt},
      {"www.", std::nullopt},
      {"test", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"...", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = normaliseAppHost(c.host, kHosts);
    if (c.expected) {
      // The expected view is copied into an optional string to match the type being compared.
      EXPECT_EQ(got, std::optional<std::string>(*c.expected)) << "host \"" << c.host << "\"";
    } else {
      EXPECT_EQ(got, std::nullopt) << "host \"" << c.host << "\"";
    }
    EXPECT_EQ(isAppHost(c.host, kHosts), c.expected.has_value()) << "host \"" << c.host << "\"";
  }
}

TEST(AppHost, TheBuildsHostsAreApplicationHosts) {
  EXPECT_TRUE(isAppHost(kAppHosts.global));
  EXPECT_TRUE(isAppHost(kAppHosts.china));
  // The leading dot shows that normalisation also applies to the default hosts.
  EXPECT_EQ(normaliseAppHost(std::string(".") + std::string(kAppHosts.china)),
            std::string(kAppHosts.china));
}

}  // namespace
}  // namespace tessaly::webhost
