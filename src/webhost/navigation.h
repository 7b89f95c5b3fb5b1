// What the main window does when a page navigates, asks for a new window or
// loads: each rule is a pure decision from the address (and a copy of the
// home URL) to what should happen, and a thin handler carries it out. The
// handlers run on the main thread and never navigate or change a window
// themselves: navigations go to worker threads, window changes to the
// main-thread queue.
//
// The engine asks about the navigations of every frame of the page without
// saying which frame, so a navigation decides nothing about the window or
// the region: the region follows, and the window returns home, from the
// top frame's own loads (started, redirected, finished), which no frame
// inside the page can cause.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/url.h"
#include "shell/app.h"
#include "shell/types.h"
#include "webhost/chrome_action.h"
#include "webhost/home_url.h"

namespace tessaly::webhost {

// The provider's sign-in hosts: leading dots dropped and ASCII letters
// lower-cased, the host is one of the build's sign-in hosts.
bool isSignInHost(std::string_view host);

// A URL is at the root when its path, trailing "/" removed, is empty.
bool isAtRoot(const Url& url);

// After a sign-in the provider sends the window to its application root;
// when the home URL is a page below that root the window goes back to it.
// Holds when the home URL is on an application host and not at the root and
// the target is at the root of an application host.
bool returnHomeTest(const Url& target, const Url& home);

// The home URL as the regional host update would leave it after `host`.
Url homeAfterFollowing(const Url& home, std::string_view host);

// Whether a navigation of any frame may go ahead: all but those to the
// chrome-action path, which are cancelled and carry nothing out (the title
// bar asks for its actions by message, not by address).
bool allowNavigation(std::string_view target);

struct NewWindowDecision {
  enum class Kind {
    Nothing,           // refused, nothing opens (blank pages, unsafe schemes, the chrome-action path)
    SignInNavigation,  // the main window goes to `url` itself
    OpenInBrowser,     // the desktop's default handler opens `url`
  };
  Kind kind = Kind::Nothing;
  std::string url;
};

// Schemes of the addresses a new-window request may hand to the desktop:
// the same the system-browser opener allows.
inline constexpr std::string_view kBrowserSchemes[] = {"http", "https", "mailto", "tel"};

// The new window itself is always refused; this says what is done instead.
// Provider pages and sign-in pages (over https or http) open in the main
// window, whose own load then moves the region; blank pages and the
// chrome-action path do nothing; other web, mail and phone addresses go to
// the desktop, a mail address with only its subject, body, cc and bcc
// fields; any other scheme (file, a custom protocol handler) is refused and
// nothing opens, whatever its host.
NewWindowDecision decideNewWindow(std::string_view target);

// A mail address as the desktop's mail program gets it: the recipients and
// the subject, body, cc and bcc fields as the page wrote them; any other
// field (an attachment, say) is dropped.
std::string mailAddressForDesktop(const Url& mailto);

// Pages hand addresses to the desktop freely when the user asked for it (a
// click or a key press); without that, at most one address per
// `kUnaskedHandOffGap`, so that a page cannot flood the desktop with
// browser windows or start the mail and phone handlers again and again.
// Main thread only.
inline constexpr std::chrono::seconds kUnaskedHandOffGap{5};

class HandOffPace {
 public:
  // Whether a hand-off may go now; one that may is counted.
  bool allow(bool userGesture, Clock::TimePoint now);

 private:
  std::optional<Clock::TimePoint> lastUnasked_;
};

struct PageLoadDecision {
  // For the regional host update: the web page a load starts on or is
  // redirected to, and a provider page that finished.
  std::optional<std::string> followHost;
  bool returnHome = false;   // started or redirected: the return-home test holds
  bool saveCookies = false;  // finished provider page
};

// `url` is the top frame's; `home` a copy of the home URL before the event,
// against which the return-home test is made as the regional host update
// leaves it.
PageLoadDecision decidePageLoad(std::string_view url, shell::PageLoadEvent event, const Url& home);

// The cookie lifecycle's tasks, as the handlers start them. Each starter
// returns at once, its task running on a worker thread of its own that
// nobody waits for; an empty one is skipped.
struct LifecycleTasks {
  // Sends the main window to the URL (a sign-in or provider page).
  std::function<void(const shell::App&, const std::string& url)> signInNavigation;
  // Waits a moment, then sends a signed-in main window to the home URL copy.
  std::function<void(const shell::App&, const Url& home)> returnHome;
  // Saves the provider's cookies of the window when they changed.
  std::function<void(const shell::App&, const shell::Window& window)> saveCookies;
};

// The handlers, carrying the decisions out.
bool onNavigation(const std::string& target);
// A message of the title bar: the chrome action it names, carried out with
// a copy of the home URL; any other message is dropped.
void onHostMessage(const shell::App& app, HomeUrl& home, const std::string& message);
void onNewWindow(const shell::App& app, const LifecycleTasks& tasks, HandOffPace& pace,
                 const shell::NewWindowRequest& request);
void onPageLoad(const shell::App& app, HomeUrl& home, const LifecycleTasks& tasks,
                const shell::Window& window, const std::string& url, shell::PageLoadEvent event);

}  // namespace tessaly::webhost
