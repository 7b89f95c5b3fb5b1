#include "signin/lifecycle.h"

#include <cstddef>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/diag.h"
#include "base/file_write.h"
#include "base/oneshot.h"
#include "signin/cookie_store.h"
#include "trayshell/tray_state.h"

namespace tessaly::signin {
namespace {

constexpr std::string_view kTag = "cookies";

// Compared exactly: a stored "Strict" is not "strict".
shell::WebCookie::SameSite sameSiteKind(const std::string& text) {
  if (text == "none" || text == "no_restriction") return shell::WebCookie::SameSite::None;
  if (text == "strict") return shell::WebCookie::SameSite::Strict;
  return shell::WebCookie::SameSite::Lax;
}

std::string note(std::string_view step, const std::string& name, const std::string& error) {
  std::string text(step);
  text += ' ';
  text += name;
  text += ": ";
  text += error;
  return text;
}

// One applying in progress. The engine answers each add on a later turn of
// the main loop, so the records are worked through from one answer to the
// next; whoever holds the last reference to this holds the reply.
struct Applying {
  std::shared_ptr<shell::CookieJar> jar;
  std::vector<StoredCookie> cookies;
  std::function<void(Result<int>)> reply;
  std::size_t next = 0;
  int applied = 0;
  std::vector<std::string> notes;  // in list order
  bool adding = false;             // inside the jar's addOrUpdate
  bool answeredWhileAdding = false;
};

// The steps of one record before its add; nullptr (with a note) when one
// fails.
std::unique_ptr<shell::PendingCookie> prepare(Applying& state, const StoredCookie& cookie) {
  shell::CookieJar& jar = *state.jar;
  auto made = jar.create(cookie.name, cookie.value, cookie.domain, cookie.path);
  if (!made || !*made) {
    state.notes.push_back(note("CreateCookie", cookie.name, made ? "no cookie" : made.error()));
    return nullptr;
  }
  std::unique_ptr<shell::PendingCookie> pending = std::move(*made);
  const std::pair<std::string_view, Result<void> (*)(shell::CookieJar&, shell::PendingCookie&, const StoredCookie&)>
      steps[] = {
          {"SetExpires",
           [](shell::CookieJar& j, shell::PendingCookie& p, const StoredCookie& c) {
             return j.setExpires(p, static_cast<double>(c.expirationDate));
           }},
          {"SetIsHttpOnly",
           [](shell::CookieJar& j, shell::PendingCookie& p, const StoredCookie& c) { return j.setHttpOnly(p, c.httpOnly); }},
          {"SetIsSecure",
           [](shell::CookieJar& j, shell::PendingCookie& p, const StoredCookie& c) { return j.setSecure(p, c.secure); }},
          {"SetSameSite",
           [](shell::CookieJar& j, shell::PendingCookie& p, const StoredCookie& c) {
             return j.setSameSite(p, sameSiteKind(c.sameSite));
           }},
      };
  for (const auto& [step, run] : steps) {
    if (auto done = run(jar, *pending, cookie); !done) {
      state.notes.push_back(note(step, cookie.name, done.error()));
      return nullptr;
    }
  }
  return pending;
}

void finish(Applying& state) {
  auto reply = std::move(state.reply);
  if (state.applied > 0) {
    if (!state.notes.empty()) {
      diag(kTag, "webview2 applied " + std::to_string(state.applied) + ", " + std::to_string(state.notes.size()) +
                     " failed (e.g. " + state.notes.front() + ")");
    }
    reply(state.applied);
    return;
  }
  if (state.notes.empty()) {
    reply(fail("no cookies to apply"));
    return;
  }
  std::string joined;
  for (const auto& text : state.notes) {
    if (!joined.empty()) joined += "; ";
    joined += text;
  }
  reply(fail(std::move(joined)));
}

void work(const std::shared_ptr<Applying>& state) {
  while (state->next < state->cookies.size()) {
    const StoredCookie& cookie = state->cookies[state->next++];
    if (cookie.name.empty() || cookie.domain.empty()) continue;
    auto pending = prepare(*state, cookie);
    if (!pending) continue;
    state->adding = true;
    state->answeredWhileAdding = false;
    state->jar->addOrUpdate(std::move(pending), [state, name = cookie.name](Result<void> added) {
      if (added) {
        state->applied += 1;
      } else {
        state->notes.push_back(note("AddOrUpdateCookie", name, added.error()));
      }
      if (state->adding) {
        state->answeredWhileAdding = true;
        return;
      }
      work(state);
    });
    state->adding = false;
    // Not answered yet: the answer goes on with the next record.
    if (!state->answeredWhileAdding) return;
  }
  finish(*state);
}

// The sign-in is to be forgotten but "[]" could not be written: a file that
// is not there holds no sign-in either, where a stale one would be put back
// at the next start.
void removeStoredSignIn(CookieStore& store) {
  if (!store.path()) return;
  std::error_code error;
  if (std::filesystem::remove(*store.path(), error)) store.setLastSavedFingerprint({});
}

bool isProviderCookie(const shell::WebCookie& cookie) {
  if (!cookie.domain) return false;
  std::string_view domain = *cookie.domain;
  if (domain.starts_with('.')) domain.remove_prefix(1);
  return isProviderDomain(domain);
}

void clearWebView(const shell::Window& window) {
  if (auto listed = window.cookies()) {
    for (const auto& cookie : *listed) {
      if (!isProviderCookie(cookie)) continue;
      if (auto deleted = window.deleteCookie(cookie); !deleted) diag(kTag, "delete failed: " + deleted.error());
    }
  }
  if (auto cleared = window.clearBrowsingData(); !cleared) diag(kTag, "clear browsing data: " + cleared.error());
}

}  // namespace

CookieLister cookieListerOf(const shell::Window& window) {
  return [window] { return window.cookies(); };
}

Result<bool> isSignedIn(const CookieLister& list, WallTime now) {
  auto cookies = collectProviderCookies(list, now);
  if (!cookies) return fail(cookies.error());
  return holdsAuthCookie(*cookies);
}

Result<bool> isSignedIn(const shell::Window& window) {
  return isSignedIn(cookieListerOf(window), window.app().clock().wallNow());
}

void applyCookiesToJar(std::shared_ptr<shell::CookieJar> jar, std::vector<StoredCookie> cookies,
                       std::function<void(Result<int>)> reply) {
  auto state = std::make_shared<Applying>();
  state->jar = std::move(jar);
  state->cookies = std::move(cookies);
  state->reply = std::move(reply);
  work(state);
}

Result<int> applyCookiesToWebView(const shell::Window& window, const std::vector<StoredCookie>& cookies) {
  auto [sender, receiver] = makeOneShot<Result<int>>();
  // Only the main thread's side holds the sender: if it lets go of the
  // request unanswered, the wait below ends at once.
  auto replyTo = std::make_shared<Sender<Result<int>>>(std::move(sender));
  auto queued = window.withCookieJar(
      [replyTo, copy = cookies](Result<std::shared_ptr<shell::CookieJar>> jar) mutable {
        if (!jar) {
          replyTo->send(fail("CookieManager: " + jar.error()));
          return;
        }
        applyCookiesToJar(std::move(*jar), std::move(copy),
                          [replyTo](Result<int> applied) { replyTo->send(std::move(applied)); });
      });
  replyTo.reset();
  if (!queued) return fail("with_webview: " + queued.error());
  auto reply = receiver.receive(window.app().clock(), kCookieSetWait);
  if (!reply) return fail("cookie set wait: " + reply.error());
  return std::move(*reply);
}

Result<RestoreOutcome> restoreCookies(const shell::App& app, const shell::Window& window) {
  auto store = cookieStore(app);
  if (!store->path()) return fail(store->path().error());
  StoreLock held = store->lock();
  auto cookies = loadStoredCookies(*store->path());
  if (!cookies) return RestoreOutcome::NothingStored;
  prepareForRestore(*cookies, store->clock().wallNow());
  // The file is the program's own, but anything could have been written
  // into it; only what a save would have stored goes into the web view.
  dropForeignCookies(*cookies);
  if (cookies->empty()) return RestoreOutcome::NothingStored;
  const bool holdsAuth = holdsAuthCookie(*cookies);

  store->cookieOperation.store(true);
  auto outcome = [&]() -> Result<RestoreOutcome> {
    auto applied = applyCookiesToWebView(window, *cookies);
    if (!applied) return fail(applied.error());
    // What was just put back need not be written again by the first save.
    store->setLastSavedFingerprint(cookieFingerprint(*cookies));
    if (holdsAuth) {
      auto signedIn = isSignedIn(window);
      if (!signedIn) return fail("auth check after restore: " + signedIn.error());
      if (!*signedIn) return fail("auth cookies missing in webview after restore");
    }
    diag(kTag, "applied " + std::to_string(*applied) + " cookies from disk");
    return RestoreOutcome::Restored;
  }();
  store->cookieOperation.store(false);
  return outcome;
}

void removeStaleTemporaryFiles(const shell::App& app) {
  std::vector<std::filesystem::path> stateFiles;
  if (auto store = cookieStore(app); store->path()) stateFiles.push_back(*store->path());
  if (auto tray = trayshell::trayBaseState(app)) stateFiles.push_back(tray->settingsPath);
  for (const auto& path : stateFiles) {
    if (auto removed = removeStaleTemporaries(path); !removed) diag(kTag, "remove temporary file: " + removed.error());
  }
}

void saveMainWindowCookies(const shell::App& app) {
  auto window = app.window(kMainWindowLabel);
  if (!window) return;
  if (auto saved = saveCookies(*cookieStore(app), cookieListerOf(*window)); !saved)
    diag(kTag, "persist: " + saved.error());
}

void signOut(const shell::App& app, const std::string& homeUrl, const SignOutSteps& steps) {
  auto window = app.window(kMainWindowLabel);
  if (!window) return;
  auto store = cookieStore(app);
  {
    // A save waits for this, and then finds nothing to write.
    StoreLock held = store->lock();
    store->cookieOperation.store(true);
    clearWebView(*window);
    if (auto emptied = clearCookieStore(*store, held); !emptied) {
      diag(kTag, "sign out: " + emptied.error());
      removeStoredSignIn(*store);
    }
    store->cookieOperation.store(false);
  }
  // A copy of the sign-in may still sit in a temporary file of a killed run.
  removeStaleTemporaryFiles(app);
  if (steps.clearHostPreference) steps.clearHostPreference();
  app.clock().sleepFor(kSignOutPause);
  if (auto sent = window->navigate(homeUrl); !sent) diag(kTag, "navigate after sign out: " + sent.error());
  if (steps.showMainWindow) steps.showMainWindow();
}

}  // namespace tessaly::signin
