// The backend's cookie and site-data operations: each waits for the view's
// web view in its turn and is then the engine's (cookies.cpp).
#include "shell/cookie.h"
#include "shell/gtk/gtk_backend_impl.h"
#include "shell/gtk/web_engine.h"

namespace tessaly::shell::internal {

// The retry lambda calls this method again with the same id, so the view is looked up afresh on
// the later run rather than kept as a pointer.
Result<void> GtkBackend::watchCookies(WebViewId id, std::function<void()> changed) {
  auto found = engineView(id, [this, id, changed] { (void)watchCookies(id, changed); });
  if (!found) return fail(found.error());
  // No view yet and no error: success here means only that the request is waiting, and the later
  // run's result is discarded.
  if (*found == nullptr) return {};
  return engine_->watchCookies(**found, std::move(changed));
}

void GtkBackend::listCookies(WebViewId id, std::function<void(Result<std::vector<WebCookie>>)> done) {
  // The lambda takes a copy of `done`, which leaves the original free for the error call or the
  // move below.
  auto found = engineView(id, [this, id, done] { listCookies(id, done); });
  if (!found) return done(fail(found.error()));
  // With a null view `done` is not called here; the repeated call answers it.
  if (*found != nullptr) engine_->listCookies(**found, std::move(done));
}

void GtkBackend::deleteCookie(WebViewId id, const WebCookie& cookie, std::function<void(Result<void>)> done) {
  // `cookie` is a reference to the caller's object, so the waiting lambda holds its own copy.
  auto found = engineView(id, [this, id, cookie, done] { deleteCookie(id, cookie, done); });
  if (!found) return done(fail(found.error()));
  if (*found != nullptr) engine_->deleteCookie(**found, cookie, std::move(done));
}

void GtkBackend::clearBrowsingData(WebViewId id, std::function<void(Result<void>)> done) {
  auto found = engineView(id, [this, id, done] { clearBrowsingData(id, done); });
  // A failed lookup is answered through `done` before this call returns.
  if (!found) return done(fail(found.error()));
  if (*found != nullptr) engine_->clearBrowsingData(**found, std::move(done));
}

void GtkBackend::withCookieJar(WebViewId id, CookieJarTask task) {
  auto found = engineView(id, [this, id, task] { withCookieJar(id, task); });
  // The task itself receives the error, so it must check its argument before using a jar.
  if (!found) return task(fail(found.error()));
  if (*found != nullptr) engine_->withCookieJar(**found, std::move(task));
}

}  // namespace tessaly::shell::internal
