/*
 * Turns the web view's navigations, host messages, new-window requests and page loads into
 * actions. The decision functions work only on the values they are given, and the handlers at the
 * end read the shared home URL and carry the results out. A page load can move the home URL to
 * another application host, start a return home and start a cookie save. A new-window request
 * becomes a sign-in navigation, a hand-off to the desktop, which is rate-limited unless the user
 * asked for it, or nothing.
 */
#include "webhost/navigation.h"

#include <algorithm>

#include "base/ascii.h"
#include "buildsettings/build_settings.h"
#include "shell/facilities/opener.h"
#include "signin/stored_cookie.h"
#include "webhost/app_host.h"

namespace tessaly::webhost {
namespace {

std::string normaliseHost(std::string_view host) {
  while (!host.empty() && host.front() == '.') host.remove_prefix(1);
  return asciiLower(host);
}

// The URL's host; nothing for a URL without one or with an empty one.
std::optional<std::string> hostOf(const Url& url) {
  auto host = url.host();
  if (!host || host->empty()) return std::nullopt;
  return std::string(*host);
}

bool hasAppHost(const Url& url) {
  auto host = hostOf(url);
  return host && isAppHost(*host);
}

bool isBrowserScheme(std::string_view scheme) {
  return std::find(std::begin(kBrowserSchemes), std::end(kBrowserSchemes), scheme) != std::end(kBrowserSchemes);
}

bool isWebScheme(std::string_view scheme) { return scheme == "https" || scheme == "http"; }

}  // namespace

// Matches whole hosts only, so a subdomain of a listed host does not count. Leading dots and
// letter case in `host` are ignored, but list entries are compared as written: one with capitals
// or a leading dot would never match.
bool isSignInHost(std::string_view host) {
  const std::string normalised = normaliseHost(host);
  if (normalised.empty()) return false;
  const auto& hosts = buildsettings::provider::kSignInHosts;
  return std::find(hosts.begin(), hosts.end(), normalised) != hosts.end();
}

// Only the path counts: an address with an empty path, "/" or "//" is at the root whatever its
// query says.
bool isAtRoot(const Url& url) {
  std::string_view path = url.pathname();
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path.empty();
}

// True when the application landed on its root although home lies deeper, say home at "/team/a"
// and the target at "/". A home that is itself at the root gives false; otherwise each arrival
// there would ask for another return.
bool returnHomeTest(const Url& target, const Url& home) {
  return hasAppHost(home) && !isAtRoot(home) && hasAppHost(target) && isAtRoot(target);
}

// Swaps only the host, so the home path survives a change of region. Hosts that are not
// application hosts leave home unchanged.
Url homeAfterFollowing(const Url& home, std::string_view host) {
  auto appHost = normaliseAppHost(host);
  if (!appHost || home.host() == std::string_view(*appHost)) return home;
  Url moved = home;
  if (!moved.setHost(*appHost)) return home;
  return moved;
}

bool allowNavigation(std::string_view target) { return !readChromeAction(target).has_value(); }

NewWindowDecision decideNewWindow(std::string_view target) {
  NewWindowDecision decision;
  auto parsed = Url::parse(target);
  if (parsed && readChromeAction(*parsed)) return decision;
  decision.url = std::string(target);
  // Only a web page can be the provider's or a sign-in page: a file or a
  // custom scheme that names a provider host must not reach the main
  // window, where file://<provider host>/etc/passwd would show a local file.
  const auto webHost = parsed && isWebScheme(parsed->scheme()) ? hostOf(*parsed) : std::nullopt;
  if (webHost && (signin::isProviderDomain(*webHost) || isSignInHost(*webHost))) {
    decision.kind = NewWindowDecision::Kind::SignInNavigation;
    return decision;
  }
  if (target.starts_with("about:blank")) return decision;
  // Only web, mail and phone addresses leave the program; a page must not be
  // able to start whatever handler the desktop has for file: or a custom
  // scheme.
  if (parsed && isBrowserScheme(parsed->scheme())) {
    decision.kind = NewWindowDecision::Kind::OpenInBrowser;
    if (parsed->scheme() == "mailto") decision.url = mailAddressForDesktop(*parsed);
  }
  return decision;
}

std::string mailAddressForDesktop(const Url& mailto) {
  std::string address = "mailto:" + std::string(mailto.pathname());
  const auto query = mailto.query();
  if (!query) return address;
  // Stays '?' until a field is kept, so dropped leading fields leave no gap: "x=1&subject=Hi&CC=a"
  // becomes "?subject=Hi&CC=a". Kept fields are copied undecoded.
  char separator = '?';
  std::string_view rest = *query;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view field = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    const std::string_view name = field.substr(0, field.find('='));
    for (std::string_view kept : {"subject", "body", "cc", "bcc"}) {
      if (equalsIgnoringAsciiCase(name, kept)) {
        address += separator;
        address += field;
        separator = '&';
        break;
      }
    }
  }
  return address;
}

bool HandOffPace::allow(bool userGesture, Clock::TimePoint now) {
  if (userGesture) return true;
  // A refused request does not restart the wait. With a gap of G, requests at 0, 0.6G and 1.2G are
  // allowed, refused and allowed; requests with a user gesture neither wait nor count.
  if (lastUnasked_ && now - *lastUnasked_ < kUnaskedHandOffGap) return false;
  lastUnasked_ = now;
  return true;
}

PageLoadDecision decidePageLoad(std::string_view url, shell::PageLoadEvent event, const Url& home) {
  using Event = shell::PageLoadEvent;
  PageLoadDecision decision;
  auto parsed = Url::parse(url);
  if (!parsed) return decision;
  if (event == Event::Finished) {
    auto host = hostOf(*parsed);
    if (host && signin::isProviderDomain(*host)) {
      decision.followHost = host;
      decision.saveCookies = true;
    }
    return decision;
  }
  // Only a web page tells where the provider's service is.
  if (isWebScheme(parsed->scheme())) decision.followHost = hostOf(*parsed);
  // Tests against the home that following this host will produce. This matters when home is not
  // yet on an application host: the first visit to one moves it there, and the return can then be
  // due at once.
  const Url homeNow = decision.followHost ? homeAfterFollowing(home, *decision.followHost) : home;
  decision.returnHome = returnHomeTest(*parsed, homeNow);
  return decision;
}

bool onNavigation(const std::string& target) { return allowNavigation(target); }

void onHostMessage(const shell::App& app, HomeUrl& home, const std::string& message) {
  if (auto action = chromeActionNamed(message)) runChromeAction(app, *action, home.get());
}

void onNewWindow(const shell::App& app, const LifecycleTasks& tasks, HandOffPace& pace,
                 const shell::NewWindowRequest& request) {
  const NewWindowDecision decision = decideNewWindow(request.url);
  switch (decision.kind) {
    case NewWindowDecision::Kind::SignInNavigation:
      if (tasks.signInNavigation) tasks.signInNavigation(app, decision.url);
      return;
    case NewWindowDecision::Kind::OpenInBrowser:
      if (!pace.allow(request.userGesture, app.clock().now())) return;
      // The outcome is not shown anywhere: the request is refused either way.
      if (auto opener = app.tryState<shell::Opener>()) (void)opener->open(decision.url);
      return;
    case NewWindowDecision::Kind::Nothing:
      return;
  }
}

void onPageLoad(const shell::App& app, HomeUrl& home, const LifecycleTasks& tasks,
                const shell::Window& window, const std::string& url, shell::PageLoadEvent event) {
  const PageLoadDecision decision = decidePageLoad(url, event, home.get());
  // Must come before the return home, which reads the home URL again and needs the moved host that
  // the decision assumed.
  if (decision.followHost) updateRegionalHost(app, home, *decision.followHost);
  if (decision.returnHome && tasks.returnHome) tasks.returnHome(app, home.get());
  if (decision.saveCookies && tasks.saveCookies) tasks.saveCookies(app, window);
}

}  // namespace tessaly::webhost
