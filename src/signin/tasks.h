// The cookie lifecycle's worker tasks: the restore at start-up that then
// polls, the save after a provider page has loaded, and the navigations
// around a sign-in and a sign-out. Each task body runs on the calling
// thread; each start* function runs it on a new detached thread.
#pragma once

#include <array>
#include <chrono>
#include <string>

#include "base/result.h"
#include "shell/app.h"
#include "signin/lifecycle.h"

namespace tessaly::signin {

using namespace std::chrono_literals;

// The waits before the ten restore attempts (31.35 s in all).
inline constexpr std::array<std::chrono::milliseconds, 10> kRestoreDelays = {
    50ms, 100ms, 200ms, 400ms, 800ms, 1600ms, 3200ms, 5000ms, 8000ms, 12000ms};
// After a successful restore, before the window is sent home.
inline constexpr std::chrono::milliseconds kRestoredPause{300};
inline constexpr std::chrono::milliseconds kPollInterval{5000};
inline constexpr std::chrono::milliseconds kReturnHomeDelay{200};

// Restores the stored sign-in (up to ten attempts on kRestoreDelays), sends
// `mainWindow` to `homeUrl`, then polls on this thread until the program
// quits. The window shows the built-in start page until then, so the
// provider's first page is asked for with the sign-in in place.
void cookieRestoreTask(const shell::App& app, const shell::Window& mainWindow, const std::string& homeUrl);

// Every kPollInterval: skips a turn while the quitting flag or the cookie
// operation flag is set, and otherwise saves the cookies of the window
// `windowLabel`. Ends once the application or that window is gone; a
// quitting flag that is cleared again (a failed update install) lets the
// saves go on. Holds the application only for a turn. Where the engine
// reports cookie changes, a turn with no change since the last listing does
// not list, and a change gets a turn of its own kChangeSaveDelay after it
// (signin/cookie_changes.h).
void cookiePollTask(const shell::WeakApp& app, const std::string& windowLabel);

// After a provider page has loaded: saves when the window is signed in.
void cookieSaveTask(const shell::Window& mainWindow);

// After kReturnHomeDelay, sends the main window to `homeUrl` if it is
// signed in.
void returnHomeTask(const shell::App& app, const std::string& homeUrl);

// Sends the main window to a sign-in page it was asked to open elsewhere.
void signInNavigationTask(const shell::App& app, const std::string& url);

// The restore is part of start-up: an error when its thread cannot start.
Result<void> startCookieRestoreTask(const shell::App& app, const shell::Window& mainWindow, std::string homeUrl);
// These are started from event handlers; a thread that cannot start is
// dropped like any other fire-and-forget request.
void startCookieSaveTask(const shell::Window& mainWindow);
void startReturnHomeTask(const shell::App& app, std::string homeUrl);
void startSignInNavigationTask(const shell::App& app, std::string url);
void startSignOutTask(const shell::App& app, std::string homeUrl, SignOutSteps steps);

}  // namespace tessaly::signin
