// The navigation, new-window and page-load rules as tables: the sign-in host
// test, the root and return-home tests, and the decisions.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "buildsettings/build_settings.h"
#include "webhost/navigation.h"

namespace tessaly::webhost {
namespace {

Url url(const std::string& text) {
  auto parsed = Url::parse(text);
  if (!parsed) throw std::runtime_error("test URL does not parse: " + text);
  return *parsed;
}

const std::string kGlobal(buildsettings::provider::kGlobalAppHost);
const std::string kChina(buildsettings::provider::kChinaAppHost);

TEST(SignInHost, Table) {
  const std::pair<std::string, bool> rows[] = {
      {"signin.veltra.test", true},
      {"idm.veltra.test", true},
      {"account.veltra.test", true},
      {"signin.veltra-cn.test", true},
      {"idm.veltra-cn.test", true},
      {"account.veltra-cn.test", true},
      {"SIGNIN.Veltra.TEST", true},
      {".signin.veltra.test", true},
      {"...Account.VELTRA-CN.test", true},
      {"signin.veltra.test.", false},
      {"x.signin.veltra.test", false},
      {"veltra.test", false},
      {"www.veltracloud.test", false},
      {"signin.veltra.test:443", false},
      {"", false},
      {".", false},
  };
  for (const auto& [host, expected] : rows) EXPECT_EQ(isSignInHost(host), expected) << host;
}

TEST(ReturnHome, RootTable) {
  const std::pair<std::string, bool> rows[] = {
      {"https://www.veltracloud.test", true},      {"https://www.veltracloud.test/", true},
      {"https://www.veltracloud.test///", true},   {"https://www.veltracloud.test/?q=1#f", true},
      {"https://www.veltracloud.test/app", false}, {"https://www.veltracloud.test/app/", false},
      {"about:blank", false},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(isAtRoot(url(text)), expected) << text;
}

TEST(ReturnHome, TestTable) {
  struct Row {
    std::string home;
    std::string target;
    bool expected;
  };
  const std::string below = "https://" + kGlobal + "/app/notes";
  const Row rows[] = {
      {below, "https://" + kGlobal + "/", true},
      {below, "https://" + kGlobal, true},
      {below, "https://" + kGlobal + "//", true},
      {below, "https://veltracloud.test/", true},  // without its "www."
      {below, "https://" + kChina + "/", true},
      {below, "https://" + kGlobal + "/?signedin=1", true},
      {below, "https://" + kGlobal + "/app", false},
      {below, "https://signin.veltra.test/", false},
      {below, "https://elsewhere.test/", false},
      {below, "https://other." + kGlobal + "/", false},
      {below, "about:blank", false},
      // A home URL at the root never brings the window back.
      {"https://" + kGlobal + "/", "https://" + kGlobal + "/", false},
      {"https://" + kGlobal, "https://" + kGlobal + "/", false},
      // Nor one that is not on an application host.
      {"https://elsewhere.test/app", "https://" + kGlobal + "/", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(returnHomeTest(url(row.target), url(row.home)), row.expected) << row.home << " <- " << row.target;
  }
}

TEST(NavigationDecision, Table) {
  struct Row {
    std::string name;
    std::string target;
    std::string home;
    bool allow;
    std::optional<ChromeAction> action;
    std::optional<std::string> followHost;
    bool returnHome;
  };
  const std::string below = "https://" + kGlobal + "/app/notes";
  const Row rows[] = {
      {"chrome action", "https://" + kGlobal + "/app/__kumulo_win_chrome__/close", below, false, ChromeAction::Close,
       std::nullopt, false},
      {"chrome action anywhere", "https://elsewhere.test/__kumulo_win_chrome__/refresh", below, false,
       ChromeAction::Refresh, std::nullopt, false},
      {"unknown action is a page", "https://" + kGlobal + "/__kumulo_win_chrome__/Close", below, true, std::nullopt,
       kGlobal, false},
      {"root after sign-in", "https://" + kGlobal + "/", below, true, std::nullopt, kGlobal, true},
      // The home URL follows the other region first, so the root of that
      // region's host still brings the window back.
      {"root of the other region", "https://" + kChina + "/", below, true, std::nullopt, kChina, true},
      {"page below the root", "https://" + kGlobal + "/app/other", below, true, std::nullopt, kGlobal, false},
      {"home at the root", "https://" + kGlobal + "/", "https://" + kGlobal + "/", true, std::nullopt, kGlobal, false},
      {"outside site stays in the window", "https://elsewhere.test/page", below, true, std::nullopt,
       "elsewhere.test", false},
      {"sign-in page", "https://signin.veltra.test/login", below, true, std::nullopt, "signin.veltra.test", false},
      {"no host", "about:blank", below, true, std::nullopt, std::nullopt, false},
      {"empty host", "file:///tmp/x", below, true, std::nullopt, std::nullopt, false},
      {"not an address", "", below, true, std::nullopt, std::nullopt, false},
  };
  for (const auto& row : rows) {
    const NavigationDecision decision = decideNavigation(row.target, url(row.home));
    EXPECT_EQ(decision.allow, row.allow) << row.name;
    EXPECT_EQ(decision.action, row.action) << row.name;
    EXPECT_EQ(decision.followHost, row.followHost) << row.name;
    EXPECT_EQ(decision.returnHome, row.returnHome) << row.name;
  }
}

TEST(NewWindowDecision, Table) {
  using Kind = NewWindowDecision::Kind;
  struct Row {
    std::string name;
    std::string target;
    Kind kind;
    std::optional<ChromeAction> action;
    std::optional<std::string> followHost;
  };
  const Row rows[] = {
      {"provider page", "https://" + kGlobal + "/docs/1", Kind::SignInNavigation, std::nullopt, kGlobal},
      {"provider page of the other region", "https://" + kChina + "/", Kind::SignInNavigation, std::nullopt, kChina},
      {"provider subdomain", "https://files.veltra.test/x", Kind::SignInNavigation, std::nullopt,
       "files.veltra.test"},
      {"sign-in host", "https://signin.veltra.test/login?x=1", Kind::SignInNavigation, std::nullopt,
       "signin.veltra.test"},
      {"sign-in host in capitals", "https://IDM.VELTRA-CN.TEST/", Kind::SignInNavigation, std::nullopt,
       "idm.veltra-cn.test"},
      {"outside site", "https://elsewhere.test/page", Kind::OpenInBrowser, std::nullopt, "elsewhere.test"},
      {"outside site over http", "http://elsewhere.test:8080/", Kind::OpenInBrowser, std::nullopt,
       "elsewhere.test"},
      {"look-alike domain", "https://notveltra.test/", Kind::OpenInBrowser, std::nullopt, "notveltra.test"},
      {"mail", "mailto:someone@elsewhere.test", Kind::OpenInBrowser, std::nullopt, std::nullopt},
      // Only web pages are the provider's or sign-in pages, whatever host
      // another scheme names; nor do they move the region.
      {"file on a provider host", "file://" + kGlobal + "/etc/passwd", Kind::Nothing, std::nullopt, std::nullopt},
      {"file on a sign-in host", "file://signin.veltra.test/etc/passwd", Kind::Nothing, std::nullopt,
       std::nullopt},
      {"ftp on a provider host", "ftp://" + kChina + "/x", Kind::Nothing, std::nullopt, std::nullopt},
      {"custom scheme on a provider host", "veltra://" + kGlobal + "/open", Kind::Nothing, std::nullopt,
       std::nullopt},
      {"provider page over http", "http://" + kChina + "/app", Kind::SignInNavigation, std::nullopt, kChina},
      {"phone", "tel:+15550100", Kind::OpenInBrowser, std::nullopt, std::nullopt},
      {"blank", "about:blank", Kind::Nothing, std::nullopt, std::nullopt},
      {"blocked blank", "about:blank#blocked", Kind::Nothing, std::nullopt, std::nullopt},
      {"chrome action", "https://" + kGlobal + "/__kumulo_win_chrome__/maximize", Kind::ChromeAction,
       ChromeAction::Maximize, std::nullopt},
      {"file", "file:///etc/passwd", Kind::Nothing, std::nullopt, std::nullopt},
      {"file with a host", "file://server/share/x", Kind::Nothing, std::nullopt, std::nullopt},
      {"custom scheme", "steam://run/440", Kind::Nothing, std::nullopt, std::nullopt},
      {"custom opaque scheme", "web+demo:payload", Kind::Nothing, std::nullopt, std::nullopt},
      {"script", "javascript:alert(1)", Kind::Nothing, std::nullopt, std::nullopt},
      {"data", "data:text/html,<p>x</p>", Kind::Nothing, std::nullopt, std::nullopt},
      {"not an address", "", Kind::Nothing, std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    const NewWindowDecision decision = decideNewWindow(row.target);
    EXPECT_EQ(decision.kind, row.kind) << row.name;
    EXPECT_EQ(decision.action, row.action) << row.name;
    EXPECT_EQ(decision.followHost, row.followHost) << row.name;
    if (decision.kind == Kind::SignInNavigation || decision.kind == Kind::OpenInBrowser) {
      EXPECT_EQ(decision.url, row.target) << row.name << ": the address as the page gave it";
    }
  }
}

TEST(NewWindowDecision, MailAddressesKeepOnlyTheirMessageFields) {
  const std::pair<std::string, std::string> rows[] = {
      {"mailto:a@x.test", "mailto:a@x.test"},
      {"mailto:a@x.test,b@x.test?subject=Hi%20there&body=Line", "mailto:a@x.test,b@x.test?subject=Hi%20there&body=Line"},
      {"mailto:a@x.test?attach=/home/u/.ssh/id_ed25519&subject=Keys", "mailto:a@x.test?subject=Keys"},
      {"mailto:a@x.test?Attachment=%2Fetc%2Fshadow", "mailto:a@x.test"},
      {"mailto:?to=b@x.test&CC=c@x.test&bcc=d@x.test&x-other=1&BODY=b", "mailto:?CC=c@x.test&bcc=d@x.test&BODY=b"},
      {"mailto:a@x.test?subject", "mailto:a@x.test?subject"},
      {"mailto:a@x.test?&&attach=x&", "mailto:a@x.test"},
      {"mailto:a@x.test?subjectx=1&attachsubject=2", "mailto:a@x.test"},
  };
  for (const auto& [target, expected] : rows) {
    const NewWindowDecision decision = decideNewWindow(target);
    EXPECT_EQ(decision.kind, NewWindowDecision::Kind::OpenInBrowser) << target;
    EXPECT_EQ(decision.url, expected) << target;
  }
}

TEST(HandOffPace, UnaskedHandOffsAreSpacedAndAskedOnesAlwaysGo) {
  using namespace std::chrono_literals;
  struct Step {
    std::chrono::milliseconds at;
    bool userGesture;
    bool allowed;
  };
  const Step steps[] = {
      {0ms, false, true},      // the first one goes
      {1ms, false, false},     // the next one too soon
      {2ms, true, true},       // a click always goes
      {4999ms, false, false},  // still within the gap from the first
      {5000ms, false, true},   // the gap has passed
      {5001ms, true, true},
      {9999ms, false, false},  // refused ones do not restart the gap
      {10000ms, false, true},
  };
  HandOffPace pace;
  const Clock::TimePoint start{};
  for (const auto& step : steps) {
    EXPECT_EQ(pace.allow(step.userGesture, start + step.at), step.allowed)
        << step.at.count() << " ms, gesture " << step.userGesture;
  }
}

TEST(PageLoadDecision, Table) {
  using shell::PageLoadEvent;
  struct Row {
    std::string url;
    PageLoadEvent event;
    std::optional<std::string> followHost;
    bool saveCookies;
  };
  const Row rows[] = {
      {"https://" + kGlobal + "/app", PageLoadEvent::Started, std::nullopt, false},
      {"https://" + kGlobal + "/app", PageLoadEvent::Finished, kGlobal, true},
      {"https://" + kChina + "/", PageLoadEvent::Finished, kChina, true},
      {"https://signin.veltra.test/login", PageLoadEvent::Finished, "signin.veltra.test", true},
      {"https://elsewhere.test/", PageLoadEvent::Finished, std::nullopt, false},
      {"https://notveltra.test/", PageLoadEvent::Finished, std::nullopt, false},
      {"tessaly://localhost/index.html", PageLoadEvent::Finished, std::nullopt, false},
      {"about:blank", PageLoadEvent::Finished, std::nullopt, false},
      {"", PageLoadEvent::Finished, std::nullopt, false},
  };
  for (const auto& row : rows) {
    const PageLoadDecision decision = decidePageLoad(row.url, row.event);
    EXPECT_TRUE(decision.runScripts) << row.url;
    EXPECT_EQ(decision.followHost, row.followHost) << row.url;
    EXPECT_EQ(decision.saveCookies, row.saveCookies) << row.url;
  }
}

TEST(NavigationDecision, HomeAfterFollowing) {
  const Url home = url("https://" + kGlobal + ":8443/app?x#y");
  EXPECT_EQ(homeAfterFollowing(home, kChina).href(), "https://" + kChina + ":8443/app?x#y");
  EXPECT_EQ(homeAfterFollowing(home, ".VELTRACLOUD-CN.test").href(), "https://" + kChina + ":8443/app?x#y");
  EXPECT_EQ(homeAfterFollowing(home, "elsewhere.test").href(), home.href());
  EXPECT_EQ(homeAfterFollowing(home, kGlobal).href(), home.href());
}

}  // namespace
}  // namespace tessaly::webhost
