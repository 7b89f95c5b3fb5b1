// A window's cookie operations. Engines answer cookie requests on the main
// thread, later; a worker that asks queues the request there and waits for
// the answer.
#include <future>
#include <mutex>

#include "shell/cookie_jar.h"
#include "shell/internal/core.h"

namespace tessaly::shell {
namespace {

using internal::Core;

const char* const kNoWindow = "no such window";
const char* const kLoopEnded = "queue: event loop has ended";

// Queues `op` to the main thread and waits for the answer it gives to its
// callback. A request dropped unanswered (the loop ended, or the engine let
// go of the callback) is an error, never a wait without end.
template <class T>
Result<T> askEngine(const std::shared_ptr<Core>& core, const std::string& label, std::string_view what,
                    std::function<void(Backend&, WebViewId, std::function<void(Result<T>)>)> op) {
  if (core->backend->isMainThread()) return fail(std::string(what) + ": would block the main thread");
  if (!core->idOf(label)) return fail(kNoWindow);

  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto answer = promise->get_future();
  std::weak_ptr<Core> weak = core;
  bool queued = core->backend->post([weak, label, op = std::move(op), promise] {
    auto alive = weak.lock();
    auto id = alive ? alive->idOf(label) : std::nullopt;
    if (!id) {
      promise->set_value(fail(kNoWindow));
      return;
    }
    // The first answer counts; a backend that answered twice is not let
    // break the promise.
    auto once = std::make_shared<std::once_flag>();
    op(*alive->backend, *id, [promise, once](Result<T> result) {
      std::call_once(*once, [&] { promise->set_value(std::move(result)); });
    });
  });
  if (!queued) return fail(kLoopEnded);
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fail(std::string(what) + ": no answer from the main thread");
  }
}

}  // namespace

Result<std::vector<WebCookie>> Window::cookies() const {
  return askEngine<std::vector<WebCookie>>(
      core_, label_, "cookies",
      [](Backend& b, WebViewId id, std::function<void(Result<std::vector<WebCookie>>)> done) {
        b.listCookies(id, std::move(done));
      });
}

Result<void> Window::deleteCookie(const WebCookie& cookie) const {
  return askEngine<void>(core_, label_, "delete cookie",
                         [cookie](Backend& b, WebViewId id, std::function<void(Result<void>)> done) {
                           b.deleteCookie(id, cookie, std::move(done));
                         });
}

Result<void> Window::clearBrowsingData() const {
  return askEngine<void>(core_, label_, "clear browsing data",
                         [](Backend& b, WebViewId id, std::function<void(Result<void>)> done) {
                           b.clearBrowsingData(id, std::move(done));
                         });
}

Result<void> Window::watchCookies(std::function<void()> changed) const {
  return askEngine<void>(core_, label_, "watch cookies",
                         [changed = std::move(changed)](Backend& b, WebViewId id, std::function<void(Result<void>)> done) {
                           done(b.watchCookies(id, changed));
                         });
}

Result<void> Window::withCookieJar(CookieJarTask task) const {
  if (!core_->idOf(label_)) return fail(kNoWindow);
  std::weak_ptr<Core> weak = core_;
  bool queued = core_->backend->post([weak, label = label_, task = std::move(task)] {
    auto alive = weak.lock();
    auto id = alive ? alive->idOf(label) : std::nullopt;
    if (!id) {
      task(fail(kNoWindow));
      return;
    }
    alive->backend->withCookieJar(*id, task);
  });
  if (!queued) return fail(kLoopEnded);
  return {};
}

}  // namespace tessaly::shell
