/*
 * Carries the sign-in's cookie work and window navigations on worker threads, so that the sleeps
 * and waits here hold up no event handler. At start-up one thread restores the stored cookies,
 * sends the window home and then turns into the poll, so that thread takes no poll turn before the
 * restore has ended. Failures are logged or dropped, and a later attempt or poll turn can make up
 * for one. The start functions copy what they need into the closure, because a detached thread can
 * outlive the caller's references.
 */
#include "signin/tasks.h"

#include <string_view>
#include <utility>

#include "base/diag.h"
#include "base/thread.h"
#include "signin/cookie_changes.h"
#include "signin/cookie_store.h"
#include "trayshell/quitting.h"

namespace tessaly::signin {
namespace {

constexpr std::string_view kTag = "cookies";

}  // namespace

namespace {

// The restore and the way home, before the poll.
void restoreAndGoHome(const shell::App& app, const shell::Window& mainWindow, const std::string& homeUrl) {
  Clock& clock = app.clock();
  removeStaleTemporaryFiles(app);
  // Each pass sleeps before it tries, and only an error leads to the next, longer delay: when the
  // third attempt is the first to succeed, 50 + 100 + 200 = 350 ms have been slept.
  for (const auto delay : kRestoreDelays) {
    clock.sleepFor(delay);
    auto outcome = restoreCookies(app, mainWindow);
    if (!outcome) {
      diag(kTag, "restore retry: " + outcome.error());
      continue;
    }
    if (*outcome == RestoreOutcome::Restored) {
      diag(kTag, "restored persisted Veltra cookies");
      clock.sleepFor(kRestoredPause);
    } else {
      diag(kTag, "no persisted cookies");
    }
    // Finding no stored cookies is an answer rather than a failure, so it ends the retries just as
    // a restore does.
    break;
  }
  // Reached even when all the attempts failed, so the window still leaves the start page.
  if (auto sent = mainWindow.navigate(homeUrl); !sent) diag(kTag, "navigate after restore: " + sent.error());
}

}  // namespace

void cookieRestoreTask(const shell::App& app, const shell::Window& mainWindow, const std::string& homeUrl) {
  restoreAndGoHome(app, mainWindow, homeUrl);
  cookiePollTask(app.weak(), mainWindow.label());
}

void cookiePollTask(const shell::WeakApp& weak, const std::string& windowLabel) {
  // Without its window the poll still takes its first turn, and ends there.
  auto changes = std::make_shared<CookieChanges>(weak.clock(), kPollInterval);
  // Both handles end with this statement, before the first wait; the loop looks them up again on
  // each turn.
  if (auto app = weak.lock()) {
    if (auto window = app->window(windowLabel)) changes = watchCookieChanges(weak.clock(), kPollInterval, *window);
  }
  for (;;) {
    changes->waitForTurn();
    // The poll ends with the application or its main window, and holds
    // neither while it waits. While the program is on its way out the
    // turn is skipped: an update that fails to install clears the flag
    // again, and the saves go on.
    auto app = weak.lock();
    auto window = app ? app->window(windowLabel) : std::nullopt;
    if (!window) return;
    if (trayshell::isQuitting(*app)) continue;
    auto store = cookieStore(*app);
    if (store->cookieOperation.load()) continue;
    // Asked last, so that a turn skipped by the checks above does not claim a listing it will not
    // make.
    if (!changes->takeListing()) continue;
    if (auto saved = saveCookies(*store, cookieListerOf(*window)); !saved) {
      diag(kTag, "poll: " + saved.error());
      // Reports back that the listing just claimed led to no save; otherwise the tracker would
      // count it as done.
      changes->listingFailed();
    }
  }
}

void cookieSaveTask(const shell::Window& mainWindow) {
  auto signedIn = isSignedIn(mainWindow);
  if (!signedIn) {
    diag(kTag, "save on auth: " + signedIn.error());
    return;
  }
  if (!*signedIn) return;
  if (auto saved = saveCookies(*cookieStore(mainWindow.app()), cookieListerOf(mainWindow)); !saved)
    diag(kTag, "save on auth: " + saved.error());
}

void returnHomeTask(const shell::App& app, const std::string& homeUrl) {
  app.clock().sleepFor(kReturnHomeDelay);
  // Looked up after the sleep, so a window that closed during the delay ends the task here.
  auto window = app.window(kMainWindowLabel);
  if (!window) return;
  auto signedIn = isSignedIn(*window);
  // A failed sign-in check counts as not signed in and leaves the window on its page.
  if (signedIn && *signedIn) (void)window->navigate(homeUrl);
}

void signInNavigationTask(const shell::App& app, const std::string& url) {
  auto window = app.window(kMainWindowLabel);
  if (!window) return;
  if (auto sent = window->navigate(url); !sent) diag(kTag, "navigate auth window: " + sent.error());
}

Result<void> startCookieRestoreTask(const shell::App& app, const shell::Window& mainWindow, std::string homeUrl) {
  // The restore holds the application; the endless poll after it does not.
  return spawnDetached("", [weak = app.weak(), label = mainWindow.label(), homeUrl = std::move(homeUrl)] {
    {
      auto live = weak.lock();
      auto window = live ? live->window(label) : std::nullopt;
      if (!window) return;
      restoreAndGoHome(*live, *window, homeUrl);
    }
    cookiePollTask(weak, label);
  });
}

void startCookieSaveTask(const shell::Window& mainWindow) {
  (void)spawnDetached("", [mainWindow] { cookieSaveTask(mainWindow); });
}

void startReturnHomeTask(const shell::App& app, std::string homeUrl) {
  (void)spawnDetached("", [app, homeUrl = std::move(homeUrl)] { returnHomeTask(app, homeUrl); });
}

void startSignInNavigationTask(const shell::App& app, std::string url) {
  (void)spawnDetached("", [app, url = std::move(url)] { signInNavigationTask(app, url); });
}

void startSignOutTask(const shell::App& app, std::string homeUrl, SignOutSteps steps) {
  (void)spawnDetached("", [app, homeUrl = std::move(homeUrl), steps = std::move(steps)] {
    signOut(app, homeUrl, steps);
  });
}

}  // namespace tessaly::signin
