// The navigation, new-window and page-load rules as tables: the sign-in host
// test, the root and return-home tests, and the decisions.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "buildsettings/build_settings.h"
#include "webhost/navigation.h"

namespace tessaly::webhost {
namespace {

// Parses a row's address for the functions that take a Url. Text that does not parse throws, which
// gtest reports as a failure of that test, so a mistyped row cannot pass as an expected false.
// allowNavigation, decideNewWindow and decidePageLoad take their target as text instead, which is
// why their tables can hold "" as a row.
Url url(const std::string& text) {
  auto parsed = Url::parse(text);
  if (!parsed) throw std::runtime_error("test URL does not parse: " + text);
  return *parsed;
}

const std::string kGlobal(buildsettings::provider::kGlobalAppHost);
const std::string kChina(buildsettings::provider::kChinaAppHost);

// A host must match as a whole once capitals and leading dots are set aside:
// "...Account.VELTRA-CN.test" counts as account.veltra-cn.test. Everything else stays significant,
// so a trailing dot, a further label in front or a port makes it a different host, and "." has
// nothing left to match.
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

// The path alone decides: it is empty or made of slashes only. A query or fragment does not count,
// so "/?q=1#f" is still the root, while "/app/" is not. about:blank has a path that is not a root.
TEST(ReturnHome, RootTable) {
  const std::pair<std::string, bool> rows[] = {
      {"https://www.veltracloud.test", true},      {"https://www.veltracloud.test/", true},
      {"https://www.veltracloud.test///", true},   {"https://www.veltracloud.test/?q=1#f", true},
      {"https://www.veltracloud.test/app", false}, {"https://www.veltracloud.test/app/", false},
      {"about:blank", false},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(isAtRoot(url(text)), expected) << text;
}

// Two things must hold together: the target is the root of an application host, and the home URL
// is on an application host but below its root. The two hosts need not be the same region, so the
// root of kChina answers true for a home on kGlobal.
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
    // The target comes first and the home second, the reverse of the fields in Row. Both are Url,
    // so swapped arguments would still compile.
    EXPECT_EQ(returnHomeTest(url(row.target), url(row.home)), row.expected) << row.home << " <- " << row.target;
  }
}

// The marker segment counts on whatever host or scheme, and also when it is not the first segment,
// as in "/app/__kumulo_win_chrome__/close". The action name after it is compared with case, so
// "Close" is let through. An address that is empty is allowed as well.
TEST(NavigationDecision, OnlyTheChromeActionPathIsCancelled) {
  // Whatever frame asks: a navigation decides nothing else, and the path
  // carries out no action (the title bar posts its actions).
  const std::pair<std::string, bool> rows[] = {
      {"https://" + kGlobal + "/app/__kumulo_win_chrome__/close", false},
      {"https://elsewhere.test/__kumulo_win_chrome__/refresh", false},
      {"tessaly://localhost/__kumulo_win_chrome__/refresh", false},
      {"https://" + kGlobal + "/__kumulo_win_chrome__/drag", false},
      {"https://" + kGlobal + "/__kumulo_win_chrome__/Close", true},  // no action: a page like any other
      {"https://" + kGlobal + "/", true},
      {"https://" + kChina + "/", true},
      {"https://elsewhere.test/page", true},
      {"https://signin.veltra.test/login", true},
      {"about:blank", true},
      {"file:///tmp/x", true},
      {"", true},
  };
  for (const auto& [target, allowed] : rows) EXPECT_EQ(allowNavigation(target), allowed) << target;
}

// The scheme is weighed before the host. Over http or https, provider and sign-in hosts give
// SignInNavigation and other hosts OpenInBrowser; mailto and tel also go to the browser, and the
// remaining schemes give Nothing. The chrome-action path overrides a provider host. A subdomain
// such as files.veltra.test belongs to the provider but notveltra.test does not, so a suffix match
// has to begin at a dot.
TEST(NewWindowDecision, Table) {
  using Kind = NewWindowDecision::Kind;
  struct Row {
    std::string name;
    std::string target;
    Kind kind;
  };
  const Row rows[] = {
      {"provider page", "https://" + kGlobal + "/docs/1", Kind::SignInNavigation},
      {"provider page of the other region", "https://" + kChina + "/", Kind::SignInNavigation},
      {"provider subdomain", "https://files.veltra.test/x", Kind::SignInNavigation},
      {"sign-in host", "https://signin.veltra.test/login?x=1", Kind::SignInNavigation},
      {"sign-in host in capitals", "https://IDM.VELTRA-CN.TEST/", Kind::SignInNavigation},
      {"outside site", "https://elsewhere.test/page", Kind::OpenInBrowser},
      {"outside site over http", "http://elsewhere.test:8080/", Kind::OpenInBrowser},
      {"look-alike domain", "https://notveltra.test/", Kind::OpenInBrowser},
      {"mail", "mailto:someone@elsewhere.test", Kind::OpenInBrowser},
      // Only web pages are the provider's or sign-in pages, whatever host
      // another scheme names.
      {"file on a provider host", "file://" + kGlobal + "/etc/passwd", Kind::Nothing},
      {"file on a sign-in host", "file://signin.veltra.test/etc/passwd", Kind::Nothing},
      {"ftp on a provider host", "ftp://" + kChina + "/x", Kind::Nothing},
      {"custom scheme on a provider host", "veltra://" + kGlobal + "/open", Kind::Nothing},
      {"provider page over http", "http://" + kChina + "/app", Kind::SignInNavigation},
      {"phone", "tel:+15550100", Kind::OpenInBrowser},
      {"blank", "about:blank", Kind::Nothing},
      {"blocked blank", "about:blank#blocked", Kind::Nothing},
      {"chrome-action path: nothing, whichever frame asks", "https://" + kGlobal + "/__kumulo_win_chrome__/maximize", Kind::Nothing},
      {"file", "file:///etc/passwd", Kind::Nothing},
      {"file with a host", "file://server/share/x", Kind::Nothing},
      {"custom scheme", "steam://run/440", Kind::Nothing},
      {"custom opaque scheme", "web+demo:payload", Kind::Nothing},
      {"script", "javascript:alert(1)", Kind::Nothing},
      {"data", "data:text/html,<p>x</p>", Kind::Nothing},
      {"not an address", "", Kind::Nothing},
  };
  for (const auto& row : rows) {
    const NewWindowDecision decision = decideNewWindow(row.target);
    EXPECT_EQ(decision.kind, row.kind) << row.name;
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
    // Dropping fields never changes the kind: an address that loses its whole query is still
    // handed over.
    EXPECT_EQ(decision.kind, NewWindowDecision::Kind::OpenInBrowser) << target;
    EXPECT_EQ(decision.url, expected) << target;
  }
}

// The gap of 5000 ms runs from the last unasked hand-off that was allowed. The click at 2 ms does
// not restart it, or the step at 5000 ms would come 4998 ms later and be refused. Likewise the
// click at 5001 ms leaves 10000 ms allowed, counted from 5000 ms.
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
  // One object lives through all the steps, so each result depends on the steps before it and the
  // rows cannot be reordered.
  HandOffPace pace;
  // The first step falls on the clock's zero point and must still be allowed, so a pace that took
  // zero as the time of an earlier hand-off would fail here.
  const Clock::TimePoint start{};
  for (const auto& step : steps) {
    EXPECT_EQ(pace.allow(step.userGesture, start + step.at), step.allowed)
        << step.at.count() << " ms, gesture " << step.userGesture;
  }
}

// The three results are decided separately. returnHome comes only with Started or Redirected, and
// saveCookies only with Finished on a provider or sign-in page. The file row shows the
// independence: it gives no host to follow and yet returns home.
TEST(PageLoadDecision, Table) {
  using enum shell::PageLoadEvent;
  struct Row {
    std::string name;
    std::string url;
    shell::PageLoadEvent event;
    std::string home;
    // While a web page starts, its host is reported even when it is foreign, as with
    // elsewhere.test; homeAfterFollowing is what ignores such a host. Once finished, a foreign
    // page reports none.
    std::optional<std::string> followHost;
    bool returnHome;
    bool saveCookies;
  };
  const std::string below = "https://" + kGlobal + "/app/notes";
  const std::string root = "https://" + kGlobal + "/";
  const Row rows[] = {
      {"a page starts", "https://" + kGlobal + "/app", Started, below, kGlobal, false, false},
      {"a provider page finishes", "https://" + kGlobal + "/app", Finished, below, kGlobal, false, true},
      {"redirected", "https://" + kGlobal + "/app", Redirected, below, kGlobal, false, false},
      {"root after sign-in", root, Started, below, kGlobal, true, false},
      {"redirected to the root", "https://" + kGlobal, Redirected, below, kGlobal, true, false},
      // The home URL follows the other region first, so the root of that
      // region's host still brings the window back.
      {"root of the other region", "https://" + kChina + "/", Started, below, kChina, true, false},
      {"root, finished: started already", root, Finished, below, kGlobal, false, true},
      {"home at the root", root, Started, root, kGlobal, false, false},
      {"other region finished", "https://" + kChina + "/", Finished, below, kChina, false, true},
      {"sign-in page", "https://signin.veltra.test/login", Finished, below, "signin.veltra.test", false, true},
      {"outside site starts", "https://elsewhere.test/", Started, below, "elsewhere.test", false, false},
      {"outside site finishes", "https://elsewhere.test/", Finished, below, std::nullopt, false, false},
      {"look-alike", "https://notveltra.test/", Finished, below, std::nullopt, false, false},
      // Only web pages tell where the provider's service is.
      {"start page", "tessaly://localhost/index.html", Started, below, std::nullopt, false, false},
      {"start page finished", "tessaly://localhost/index.html", Finished, below, std::nullopt, false, false},
      // A root is a root whatever the scheme, as the return-home test has it.
      {"file on an application host", "file://" + kChina + "/", Started, below, std::nullopt, true, false},
      {"blank", "about:blank", Finished, below, std::nullopt, false, false},
      {"not an address", "", Started, below, std::nullopt, false, false},
  };
  for (const auto& row : rows) {
    // The home is passed as it was before any following, so the row for the other region starts
    // from a home on kGlobal and still expects returnHome.
    const PageLoadDecision decision = decidePageLoad(row.url, row.event, url(row.home));
    EXPECT_EQ(decision.followHost, row.followHost) << row.name;
    EXPECT_EQ(decision.returnHome, row.returnHome) << row.name;
    EXPECT_EQ(decision.saveCookies, row.saveCookies) << row.name;
  }
}

// Following replaces the host and nothing else: port 8443, path, query and fragment all survive
// the move.
TEST(NavigationDecision, HomeAfterFollowing) {
  const Url home = url("https://" + kGlobal + ":8443/app?x#y");
  EXPECT_EQ(homeAfterFollowing(home, kChina).href(), "https://" + kChina + ":8443/app?x#y");
  // A leading dot and capitals give the same home as kChina itself, so the reported spelling does
  // not end up in the URL.
  EXPECT_EQ(homeAfterFollowing(home, ".VELTRACLOUD-CN.test").href(), "https://" + kChina + ":8443/app?x#y");
  // A host that is not an application host leaves the home as it was, and so does the host it
  // already has.
  EXPECT_EQ(homeAfterFollowing(home, "elsewhere.test").href(), home.href());
  EXPECT_EQ(homeAfterFollowing(home, kGlobal).href(), home.href());
}

}  // namespace
}  // namespace tessaly::webhost
