#include "webhost/offline.h"

#include <nlohmann/json.hpp>

#include "base/thread.h"
#include "webhost/main_window.h"
#include "webhost/site_permissions.h"

namespace tessaly::webhost {
namespace {

constexpr std::string_view kPageHtml = R"(<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="UTF-8" />
  <meta name="viewport" content="width=device-width, initial-scale=1.0" />
  <title>Tessaly</title>
  <style>
  html,body {
    margin: 0;
    height: 100%;
    background: #f5f5f7;
    color: #1d1d1f;
    font-family: system-ui, sans-serif;
    display: grid;
    place-items: center;
    text-align: center;
  }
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
  </style>
</head>
<body>
  <main>
    <h1>Can't connect</h1>
    <p>Tessaly can't reach the service right now.<br />Check your internet connection.
       Tessaly tries again by itself.</p>
    <button id="retry" type="button">Retry</button>
  </main>
</body>
</html>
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

std::chrono::milliseconds offlineRetryDelay(std::size_t attempt) {
  return kOfflineRetryDelays[std::min(attempt, kOfflineRetryDelays.size() - 1)];
}

std::string_view offlinePageHtml() { return kPageHtml; }

shell::UserScript offlineRetryScript() {
  std::string source(kRetryScript);
  const std::string_view token = "OFFLINE_PAGE";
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
  skipNextFinish_ = true;
  if (action == LoadFailureAction::EngineErrorPage) return false;
  if (!offline_) {
    offline_ = true;
    startRetries();
  }
  // Not from inside the engine's report: the page is loaded once the
  // report is over.
  if (auto app = app_.lock()) {
    (void)app->queue([weak = app_] {
      auto live = weak.lock();
      auto window = live ? live->window(kMainWindowLabel) : std::nullopt;
      if (window) (void)window->navigate(shell::assetUrl(kOfflinePage));
    });
  }
  return true;
}

void OfflineRecovery::onPageLoad(const std::string& url, shell::PageLoadEvent event) {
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
    startRetries();
  }
  if (auto app = app_.lock()) navigateMainWindow(*app, home_->get());
}

bool OfflineRecovery::offline() const {
  std::lock_guard lock(mutex_);
  return offline_;
}

void OfflineRecovery::startRetries() {
  const std::uint64_t generation = ++generation_;
  // A thread that cannot be started leaves the Retry button and the
  // network report.
  (void)spawnDetached("offline-retry", [self = shared_from_this(), generation] { self->retryLoop(generation); });
}

void OfflineRecovery::retryLoop(std::uint64_t generation) {
  for (std::size_t attempt = 0;; ++attempt) {
    app_.clock().sleepFor(offlineRetryDelay(attempt));
    {
      std::lock_guard lock(mutex_);
      if (!offline_ || generation_ != generation) return;
    }
    auto app = app_.lock();
    if (!app) return;
    navigateMainWindow(*app, home_->get());
  }
}

std::shared_ptr<OfflineRecovery> manageOfflineRecovery(const shell::App& app, std::shared_ptr<HomeUrl> home) {
  if (auto existing = app.tryState<OfflineRecovery>()) return existing;
  auto recovery = std::make_shared<OfflineRecovery>(app, std::move(home));
  app.manage(recovery);
  recovery = app.tryState<OfflineRecovery>();
  std::weak_ptr<OfflineRecovery> weak = recovery;
  app.listen(std::string(shell::kNetworkChangedEvent), [weak](const std::string& payload) {
    if (auto alive = weak.lock()) alive->onNetworkChanged(payload == "true");
  });
  return recovery;
}

}  // namespace tessaly::webhost
