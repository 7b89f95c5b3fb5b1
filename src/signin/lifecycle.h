// The cookie lifecycle's moves between the main web view and the cookie
// store: putting stored cookies back into the web view, telling whether the
// user is signed in, saving before quitting, and signing out. Everything
// here that talks to a web view waits for the main thread, so it runs on
// worker threads only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/app.h"
#include "shell/cookie_jar.h"
#include "signin/stored_cookie.h"
#include "trayshell/tray_state.h"

namespace tessaly::signin {

// How long a worker waits for the main thread to put cookies into the web
// view.
inline constexpr std::chrono::seconds kCookieSetWait{20};
// Between clearing the cookies and sending the window home on sign-out.
inline constexpr std::chrono::milliseconds kSignOutPause{50};

using trayshell::kMainWindowLabel;

// A lister of every cookie of `window`'s web view, for the cookie store.
CookieLister cookieListerOf(const shell::Window& window);

// Signed in: the web view holds an auth cookie on a provider cookie domain.
// The error is collectProviderCookies' ("cookies(): ...").
Result<bool> isSignedIn(const CookieLister& list, WallTime now);
Result<bool> isSignedIn(const shell::Window& window);

// Puts `cookies` into `jar`, in order, on the main thread, and calls `reply`
// once with the number put in. Records without a name or a domain are
// skipped. A failing step ends its record with a note that names the step
// and the cookie ("SetSecure sid: ..."); when some records went in, the
// notes are reported on one diagnostic line and the reply is the count;
// when none did, the reply is the notes joined by "; ", or "no cookies to
// apply" when there were none.
void applyCookiesToJar(std::shared_ptr<shell::CookieJar> jar, std::vector<StoredCookie> cookies,
                       std::function<void(Result<int>)> reply);

// applyCookiesToJar on `window`'s web view, from a worker, waiting at most
// kCookieSetWait on the application's clock. Errors: "with_webview: ..."
// when the request cannot be handed to the main thread, "cookie set wait:
// ..." when no answer comes ("timed out", "sender dropped"),
// "CookieManager: ..." when the web view has no cookie jar, and the
// applying's own.
Result<int> applyCookiesToWebView(const shell::Window& window, const std::vector<StoredCookie>& cookies);

enum class RestoreOutcome { Restored, NothingStored };

// One attempt to put the stored sign-in back into `window`'s web view:
// reads and repairs cookies.json, keeps only provider-domain records (as a
// save does), applies them with the cookie operation flag set, and, when
// they hold an auth cookie, checks that the web view now has one. The whole attempt holds the store lock, so that a sign-out
// cannot clear the web view in the middle of it and see the cookies come
// back afterwards.
Result<RestoreOutcome> restoreCookies(const shell::App& app, const shell::Window& window);

// Removes the temporary files that runs killed while saving left beside
// cookies.json and the settings file: the cookies' one holds every token.
// A failure is reported as "[cookies] remove temporary file: ...".
void removeStaleTemporaryFiles(const shell::App& app);

// Saves the main window's cookies (see saveCookies); a failure is reported
// as "[cookies] persist: ...". Nothing when there is no main window. Run
// before the program quits.
void saveMainWindowCookies(const shell::App& app);

// What a sign-out asks of the parts of the program beside the cookie
// lifecycle. Either may be empty.
struct SignOutSteps {
  std::function<void()> clearHostPreference;  // the web host's regional host preference
  std::function<void()> showMainWindow;       // restore, show, raise and focus, queued
};

// Signs the user out of the main window: deletes the provider's cookies
// and every site's browsing data from the web view and empties the store
// ("[]"), all under the store lock, so that no save can put the old sign-in
// back; then clears the regional host preference, waits kSignOutPause,
// sends the window to `homeUrl` and shows it. Nothing when there is no
// main window.
void signOut(const shell::App& app, const std::string& homeUrl, const SignOutSteps& steps);

}  // namespace tessaly::signin
