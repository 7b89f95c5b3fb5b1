// When the provider cannot be reached, the main window shows a page of the
// program's own instead of the engine's bare error text, and loads the home
// page again by itself: as soon as the desktop reports the network back,
// and otherwise after growing waits on the application clock. A provider
// page that loaded is never replaced because one of its parts failed: only
// the failure of a whole page of the top frame counts.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/url.h"
#include "shell/app.h"
#include "shell/types.h"
#include "webhost/home_url.h"

namespace tessaly::webhost {

using namespace std::chrono_literals;

// The built-in page, served by the shell's asset scheme.
inline constexpr std::string_view kOfflinePage = "offline.html";

// The waits before each automatic reload; the last one repeats.
inline constexpr std::array<std::chrono::milliseconds, 6> kOfflineRetryDelays = {2s, 4s, 8s, 15s, 30s, 60s};
std::chrono::milliseconds offlineRetryDelay(std::size_t attempt);

// The page's HTML, made from the start page's (`startPage`, the markup of
// src/app/assets/index.html): its head, colours and font, with what happened
// in plain words and a Retry button in place of its body. An error when the
// markup has no style sheet or no body to replace.
Result<std::string> offlinePageHtml(std::string_view startPage);
// The document-creation script that makes the offline page's Retry ask for
// the home page through the title bar's refresh action; it does nothing on
// any other page.
shell::UserScript offlineRetryScript();

enum class LoadFailureAction {
  ShowOfflinePage,  // the provider could not be reached
  EngineErrorPage,  // another site, or not a network failure: the engine's own
  Ignore,           // a cancelled load: nothing to show
};

// `home` is a copy of the home URL: its host counts as the provider's.
LoadFailureAction decideLoadFailure(const shell::LoadFailure& failure, const Url& home);

// Whether the window is offline, and the reload schedule. Application
// state; every member may be called from any thread.
class OfflineRecovery : public std::enable_shared_from_this<OfflineRecovery> {
 public:
  OfflineRecovery(const shell::App& app, std::shared_ptr<HomeUrl> home);

  // A failed load of the main window's top frame; true when the program
  // shows its own page (the engine then shows nothing).
  bool onLoadFailed(const shell::LoadFailure& failure);
  // Every page-load event of the main window: a page that finished loading
  // (other than the offline page itself) ends the offline state.
  void onPageLoad(const std::string& url, shell::PageLoadEvent event);
  // The desktop's network came back: reload now and start the waits anew.
  void onNetworkChanged(bool available);
  bool offline() const;

 private:
  void startRetries();  // mutex_ held
  void retryLoop(std::uint64_t generation);

  // Weak: this is the application's state, and its reload worker ends with
  // the application.
  shell::WeakApp app_;
  std::shared_ptr<HomeUrl> home_;
  mutable std::mutex mutex_;
  bool offline_ = false;
  // The engine reports a finished load right after a failed one; that one
  // is not a page that loaded.
  bool skipNextFinish_ = false;
  // Each schedule of reloads has its own number; a newer one ends the older.
  std::uint64_t generation_ = 0;
};

// Registers OfflineRecovery for the main window (once) and listens for the
// desktop's network changes.
std::shared_ptr<OfflineRecovery> manageOfflineRecovery(const shell::App& app, std::shared_ptr<HomeUrl> home);

}  // namespace tessaly::webhost
