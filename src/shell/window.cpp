/*
 * Turns calls on a Window handle into backend calls for the web view its label names. Commands go
 * through onMain and, from another thread, may return before the operation has run; the two
 * getters go through askWindow, which brings the answer back. The label is resolved to a WebViewId
 * on the main thread right before use, and the core is held weakly while work is queued.
 * askPermission stands apart: it reaches the backend from the main thread only and answers through
 * its callback.
 */
#include "shell/internal/core.h"
#include "shell/main_thread.h"

namespace tessaly::shell {
namespace {

using internal::Core;

const char* const kNoWindow = "no such window";

// Runs a window operation on the main thread. From another thread the
// operation is queued and the caller learns only whether it was queued.
Result<void> onMain(const std::shared_ptr<Core>& core, const std::string& label,
                    std::function<Result<void>(Backend&, WebViewId)> op) {
  // Tells the caller at once about an unknown label; a worker would otherwise hear only that the
  // operation was queued.
  if (!core->idOf(label)) return fail(kNoWindow);
  std::weak_ptr<Core> weak = core;
  return runOnMain(*core->backend, [weak, label, op = std::move(op)]() -> Result<void> {
    auto alive = weak.lock();
    // The window may have been destroyed, or the core released, between queueing and running; both
    // end in the same error, and op is not called.
    auto id = alive ? alive->idOf(label) : std::nullopt;
    if (!id) return fail(kNoWindow);
    return op(*alive->backend, *id);
  });
}

// Getters answer at once on the main thread; a worker waits for the answer
// with the main thread's deadline.
Result<bool> askWindow(const std::shared_ptr<Core>& core, const std::string& label, std::string_view what,
                       std::function<Result<bool>(Backend&, WebViewId)> op) {
  // The main thread asks directly: if it blocked on a queued question, it would be waiting for
  // itself.
  if (core->backend->isMainThread()) {
    auto id = core->idOf(label);
    if (!id) return fail(kNoWindow);
    return op(*core->backend, *id);
  }
  std::weak_ptr<Core> weak = core;
  return askMain<bool>(*core->backend, *core->clock, what,
                       [weak, label, op = std::move(op)](std::function<void(Result<bool>)> answer) {
                         auto alive = weak.lock();
                         auto id = alive ? alive->idOf(label) : std::nullopt;
                         // The failure is answered too, so the waiting worker need not run into
                         // its deadline. The explicit Result gives both branches of the
                         // conditional one type.
                         answer(id ? op(*alive->backend, *id) : Result<bool>(fail(kNoWindow)));
                       });
}

}  // namespace

App Window::app() const { return App(core_); }

// The lambda owns a copy of the string, as do the script and token ones below, because it can run
// after the caller's reference has ended.
Result<void> Window::navigate(const std::string& url) const {
  return onMain(core_, label_, [url](Backend& b, WebViewId id) { return b.navigate(id, url); });
}
Result<void> Window::evaluateScript(const std::string& script, ScriptWorld world) const {
  return onMain(core_, label_,
                [script, world](Backend& b, WebViewId id) { return b.evaluateScript(id, script, world); });
}
Result<void> Window::show() const {
  return onMain(core_, label_, [](Backend& b, WebViewId id) { return b.show(id); });
}
Result<void> Window::hide() const {
  return onMain(core_, label_, [](Backend& b, WebViewId id) { return b.hide(id); });
}
Result<void> Window::setFocus(const std::string& activationToken) const {
  return onMain(core_, label_,
                [activationToken](Backend& b, WebViewId id) { return b.focus(id, activationToken); });
}
Result<void> Window::minimize() const {
  return onMain(core_, label_, [](Backend& b, WebViewId id) { return b.minimize(id); });
}
Result<void> Window::unminimize() const {
  return onMain(core_, label_, [](Backend& b, WebViewId id) { return b.unminimize(id); });
}
Result<void> Window::maximize() const {
  return onMain(core_, label_, [](Backend& b, WebViewId id) { return b.maximize(id); });
}
Result<void> Window::unmaximize() const {
  return onMain(core_, label_, [](Backend& b, WebViewId id) { return b.unmaximize(id); });
}
Result<bool> Window::isMaximized() const {
  return askWindow(core_, label_, "is maximized", [](Backend& b, WebViewId id) { return b.isMaximized(id); });
}
Result<bool> Window::isVisible() const {
  return askWindow(core_, label_, "is visible", [](Backend& b, WebViewId id) { return b.isVisible(id); });
}
Result<void> Window::setWindowAlpha(std::uint8_t alpha) const {
  return onMain(core_, label_, [alpha](Backend& b, WebViewId id) { return b.setWindowAlpha(id, alpha); });
}

Result<void> Window::setAlwaysOnTop(bool on) const {
  return onMain(core_, label_, [on](Backend& b, WebViewId id) { return b.setAlwaysOnTop(id, on); });
}
Result<void> Window::setDecorations(bool on) const {
  return onMain(core_, label_, [on](Backend& b, WebViewId id) { return b.setDecorations(id, on); });
}
Result<void> Window::setShadow(bool on) const {
  return onMain(core_, label_, [on](Backend& b, WebViewId id) { return b.setShadow(id, on); });
}
Result<void> Window::setBackgroundColor(Rgba colour) const {
  return onMain(core_, label_,
                [colour](Backend& b, WebViewId id) { return b.setBackgroundColor(id, colour); });
}
Result<void> Window::beginMoveDrag() const {
  return onMain(core_, label_, [](Backend& b, WebViewId id) { return b.beginMoveDrag(id); });
}
void Window::askPermission(const PermissionPrompt& prompt, std::function<void(PromptAnswer)> reply) const {
  // A call from a worker is treated like an unknown label: reply runs with Dismissed on the
  // calling thread, before this returns. An empty reply is allowed on that path.
  auto id = core_->backend->isMainThread() ? core_->idOf(label_) : std::nullopt;
  if (!id) {
    if (reply) reply(PromptAnswer::Dismissed);
    return;
  }
  core_->backend->askPermission(*id, prompt, std::move(reply));
}
Result<void> Window::destroy() const {
  // The return type is spelled out because the braces alone give the lambda nothing to deduce it
  // from. Success means only that the call was made or queued.
  return onMain(core_, label_, [](Backend& b, WebViewId id) -> Result<void> {
    b.destroyWebView(id);
    return {};
  });
}

}  // namespace tessaly::shell
