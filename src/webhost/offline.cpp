/*
 * Tracks whether the main window is offline and brings it back. A failed load is sorted by
 * decideLoadFailure; an unreachable provider sets the offline state, starts a worker that reloads
 * the home page after growing waits, and queues the built-in page. The next page that really
 * finishes clears the state, and the worker notices when it wakes. State, skip flag and schedule
 * number share one mutex, which is released before the main window is sent to the home URL.
 */
#include "webhost/offline.h"

#include <nlohmann/json.hpp>

#include "base/thread.h"
#include "webhost/main_window.h"
#include "webhost/site_permissions.h"

namespace tessaly::webhost {
namespace {

// The page is the start page with these rules added to its style sheet and
// this body in place of its own, so that the two share one head, one set of
// colours and one font.
constexpr std::string_view kPageStyle = R"(
  main { text-align: center; }
  h1 { font-size: 22px; font-weight: 600; margin: 0 0 8px; }
  p { font-size: 15px; margin: 0 0 20px; color: #515154; }
  button {
    font: inherit;
    font-size: 15px;
    padding: 8px 28px;
    border: 0;
    border-radius: 8px;
    background: #0a66d8;
    color: #fff;
    cursor: pointer;
  }
  button:hover { background: #0957b8; }
  )";

// The button's id must stay "retry": the script below finds it by that id.
constexpr std::string_view kPageBody = R"(
  <main>
    <h1>Can't connect</h1>
    <p>Tessaly can't reach the service right now.<br />Check your internet connection.
       Tessaly tries again by itself.</p>
    <button id="retry" type="button">Retry</button>
  </main>
)";

// Retry asks for the title bar's refresh (the home page), from the
// program's script world: only there can a page post to the program, and
// only the offline page itself, in the top frame, has this button.
constexpr std::string_view kRetryScript = R"((function () {
  'use strict';
  if (window !== window.top || window.location.href !== OFFLINE_PAGE) return;
  document.addEventListener('click', function (event) {
    var target = event.target;
    if (!target || typeof target.closest !== 'function' || !target.closest('#retry')) return;
    try {
      tessalyHost.post('refresh');
    } catch (ignored) {
      // Without the program's channel the waits still reload the page.
    }
  }, true);
})();
)";

bool isOfflinePage(std::string_view url) {
  auto parsed = Url::parse(url);
  return parsed && parsed->scheme() == shell::kAssetScheme && parsed->pathname() == "/" + std::string(kOfflinePage);
}

}  // namespace

// Attempts count from 0: attempt 0 waits 2 s, attempt 5 waits 60 s, and any higher one is clamped
// to the last entry.
std::chrono::milliseconds offlineRetryDelay(std::size_t attempt) {
  return kOfflineRetryDelays[std::min(attempt, kOfflineRetryDelays.size() - 1)];
}

// Splices by plain text search, so the start page needs a literal "<body>" without attributes
// after its first "</style>". The added rules go at the end of that style sheet, where they win
// over earlier rules of equal specificity.
Result<std::string> offlinePageHtml(std::string_view startPage) {
  const std::size_t styleEnd = startPage.find("</style>");
  if (styleEnd == std::string_view::npos) return fail("the start page has no style sheet");
  const std::size_t bodyTag = startPage.find("<body>", styleEnd);
  const std::size_t bodyEnd = startPage.rfind("</body>");
  if (bodyTag == std::string_view::npos || bodyEnd == std::string_view::npos || bodyEnd < bodyTag) {
    return fail("the start page has no body");
  }
  const std::size_t bodyStart = bodyTag + std::string_view("<body>").size();
  std::string page;
  page.reserve(startPage.size() + kPageStyle.size() + kPageBody.size());
  page.append(startPage.substr(0, styleEnd));
  page.append(kPageStyle);
  page.append(startPage.substr(styleEnd, bodyStart - styleEnd));
  page.append(kPageBody);
  page.append(startPage.substr(bodyEnd));
  return page;
}

shell::UserScript offlineRetryScript() {
  std::string source(kRetryScript);
  const std::string_view token = "OFFLINE_PAGE";
  // The JSON dump yields a quoted, escaped string that is also a valid script literal. Only the
  // first occurrence is replaced, and std::string::replace throws if the token is gone, so keep it
  // exactly once in the script.
  source.replace(source.find(token), token.size(), nlohmann::json(shell::assetUrl(kOfflinePage)).dump());
  return {std::move(source), shell::FrameScope::MainFrameOnly, shell::ScriptWorld::Program};
}

LoadFailureAction decideLoadFailure(const shell::LoadFailure& failure, const Url& home) {
  using Kind = shell::LoadFailure::Kind;
  if (failure.kind == Kind::Cancelled) return LoadFailureAction::Ignore;
  if (failure.kind == Kind::Other) return LoadFailureAction::EngineErrorPage;
  auto target = Url::parse(failure.url);
  if (!target || !target->host()) return LoadFailureAction::EngineErrorPage;
  const std::string_view host = *target->host();
  const bool provider = isProviderSite(host) || (home.host() && *home.host() == host);
  return provider ? LoadFailureAction::ShowOfflinePage : LoadFailureAction::EngineErrorPage;
}

OfflineRecovery::OfflineRecovery(const shell::App& app, std::shared_ptr<HomeUrl> home)
    : app_(app.weak()), home_(std::move(home)) {}

bool OfflineRecovery::onLoadFailed(const shell::LoadFailure& failure) {
  const LoadFailureAction action = decideLoadFailure(failure, home_->get());
  if (action == LoadFailureAction::Ignore) return false;
  std::lock_guard lock(mutex_);
  // Set for the engine's own error page too, since a finish follows that failure as well; a
  // cancelled load has already returned and leaves the flag alone.
  skipNextFinish_ = true;
  if (action == LoadFailureAction::EngineErrorPage) return false;
  // A reload that fails while already offline keeps the running schedule. Restarting it here would
  // put every wait back to 2 s.
  if (!offline_) {
    offline_ = true;
    startRetries();
  }
  // Not from inside the engine's report: the page is loaded once the
  // report is over.
  if (auto app = app_.lock()) {
    (void)app->queue([](shell::App& live) {
      if (auto window = live.window(kMainWindowLabel)) (void)window->navigate(shell::assetUrl(kOfflinePage));
    });
  }
  return true;
}

void OfflineRecovery::onPageLoad(const std::string& url, shell::PageLoadEvent event) {
  // The offline page's own finish must not end the offline state, nor use up the skip flag meant
  // for the failed load.
  if (event != shell::PageLoadEvent::Finished || isOfflinePage(url)) return;
  std::lock_guard lock(mutex_);
  if (skipNextFinish_) {
    skipNextFinish_ = false;
    return;
  }
  if (offline_) {
    offline_ = false;
    ++generation_;  // the waiting reload ends when it wakes
  }
}

void OfflineRecovery::onNetworkChanged(bool available) {
  if (!available) return;
  {
    std::lock_guard lock(mutex_);
    if (!offline_) return;
    // Replaces the running schedule, so if the reload below fails too, the next one comes after 2
    // s rather than up to a minute.
    startRetries();
  }
  if (auto app = app_.lock()) navigateMainWindow(*app, home_->get());
}

bool OfflineRecovery::offline() const {
  std::lock_guard lock(mutex_);
  return offline_;
}

// The worker's shared pointer keeps this object alive until its loop ends, which requires the
// object to be owned by a shared_ptr, as manageOfflineRecovery does.
void OfflineRecovery::startRetries() {
  const std::uint64_t generation = ++generation_;
  // A thread that cannot be started leaves the Retry button and the
  // network report.
  (void)spawnDetached("offline-retry", [self = shared_from_this(), generation] { self->retryLoop(generation); });
}

// Without success the reloads start about 2, 6, 14, 29, 59 and 119 s after the failure, then every
// 60 s. The state is checked after each sleep because it may have changed meanwhile.
void OfflineRecovery::retryLoop(std::uint64_t generation) {
  for (std::size_t attempt = 0;; ++attempt) {
    app_.clock().sleepFor(offlineRetryDelay(attempt));
    {
      std::lock_guard lock(mutex_);
      if (!offline_ || generation_ != generation) return;
    }
    // Locked anew each round, so a sleeping worker does not keep the application alive.
    auto app = app_.lock();
    if (!app) return;
    navigateMainWindow(*app, home_->get());
  }
}

std::shared_ptr<OfflineRecovery> manageOfflineRecovery(const shell::App& app, std::shared_ptr<HomeUrl> home) {
  if (auto existing = app.tryState<OfflineRecovery>()) return existing;
  auto recovery = std::make_shared<OfflineRecovery>(app, std::move(home));
  app.manage(recovery);
  // Read back so that the listener and the caller use the registered object.
  recovery = app.tryState<OfflineRecovery>();
  std::weak_ptr<OfflineRecovery> weak = recovery;
  app.listen<shell::NetworkChanged>([weak](const shell::NetworkChanged& event) {
    if (auto alive = weak.lock()) alive->onNetworkChanged(event.available);
  });
  return recovery;
}

}  // namespace tessaly::webhost
