// A window's cookie operations. Engines answer cookie requests on the main
// thread, later; a worker that asks queues the request there and waits for
// the answer.
#include "shell/cookie_jar.h"
#include "shell/internal/core.h"
#include "shell/main_thread.h"

namespace tessaly::shell {
namespace {

using internal::Core;

const char* const kNoWindow = "no such window";

// Asks the engine of the window's web view on the main thread and waits for
// the answer it gives to its callback, with the main thread's deadline.
template <class T>
Result<T> askEngine(const std::shared_ptr<Core>& core, const std::string& label, std::string_view what,
                    std::function<void(Backend&, WebViewId, std::function<void(Result<T>)>)> op) {
  if (!core->backend->isMainThread() && !core->idOf(label)) return fail(kNoWindow);
  std::weak_ptr<Core> weak = core;
  return askMain<T>(*core->backend, *core->clock, what,
                    [weak, label, op = std::move(op)](std::function<void(Result<T>)> answer) {
                      auto alive = weak.lock();
                      auto id = alive ? alive->idOf(label) : std::nullopt;
                      if (!id) {
                        answer(fail(kNoWindow));
                        return;
                      }
                      op(*alive->backend, *id, std::move(answer));
                    });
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
  // Queued even from the main thread: the task is not run inside its caller.
  if (!core_->backend->post([weak, label = label_, task = std::move(task)] {
        auto alive = weak.lock();
        auto id = alive ? alive->idOf(label) : std::nullopt;
        if (!id) {
          task(fail(kNoWindow));
          return;
        }
        alive->backend->withCookieJar(*id, task);
      })) {
    return fail(std::string(kLoopEnded));
  }
  return {};
}

}  // namespace tessaly::shell
