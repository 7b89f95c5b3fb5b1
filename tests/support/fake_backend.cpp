/*
 * Plays a desktop shell backend in memory, so tests can drive the program without real windows.
 * Calls from the program such as navigate or createTray add a line to calls_, look in failures_
 * for an error the test has set, and then change plain records that the test reads back as copies.
 * Posted tasks wait in queue_ until pump runs them on the calling thread, and quit ends the loop.
 * Test-side triggers copy a callback under mutex_ and call it after unlocking, so that the
 * callback can call back into the backend.
 */
#include "support/fake_backend.h"

#include <fstream>
#include <iterator>

namespace tessaly::testing {

// The constructing thread counts as the main thread until start names the one that calls it.
FakeBackend::FakeBackend() : mainThread_(std::this_thread::get_id()) {}
FakeBackend::~FakeBackend() = default;

// --- the test's side ---------------------------------------------------------

int FakeBackend::pump() {
  int ran = 0;
  bool fireReady = false;
  shell::LoopHooks hooks;
  {
    std::lock_guard lock(mutex_);
    if (started_ && !readyFired_ && !ended_) {
      // Set before the hook runs, so a pump from inside the hook cannot fire it again.
      readyFired_ = true;
      fireReady = true;
      hooks = hooks_;
    }
  }
  if (fireReady && hooks.ready) hooks.ready();
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) break;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs unlocked because a task may post, quit or call other methods that take mutex_. After a
    // quit the queue is empty and the loop stops at its next check.
    task();
    ++ran;
  }
  return ran;
}

// The limit counts rounds, not time: a round that ran nothing blocks in waitForTask until another
// thread posts or the loop ends. The last check after the loop catches a condition met by the
// final round.
bool FakeBackend::pumpUntil(const std::function<bool()>& done, int limit) {
  for (int i = 0; i < limit; ++i) {
    if (done()) return true;
    if (pump() == 0) waitForTask();
  }
  return done();
}

void FakeBackend::waitForTask() {
  std::unique_lock lock(mutex_);
  // The ended_ part lets quit wake a waiter although it leaves the queue empty.
  queued_.wait(lock, [this] { return !queue_.empty() || ended_; });
}

std::vector<std::string> FakeBackend::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeBackend::clearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

bool FakeBackend::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

std::optional<int> FakeBackend::exitStatus() const {
  std::lock_guard lock(mutex_);
  return exitStatus_;
}

// The error stays in force for each later call of that operation until an empty error removes it.
void FakeBackend::failOperation(const std::string& operation, const std::string& error) {
  std::lock_guard lock(mutex_);
  if (error.empty()) {
    failures_.erase(operation);
  } else {
    failures_[operation] = error;
  }
}

void FakeBackend::setKnownFolder(shell::KnownFolder folder,
                                 std::optional<std::filesystem::path> path) {
  std::lock_guard lock(mutex_);
  folders_[folder] = std::move(path);
}

void FakeBackend::setPostRefused(bool refused) {
  std::lock_guard lock(mutex_);
  postRefused_ = refused;
}

// Gives a copy, so a test holds a snapshot that later calls do not change. Labels are compared as
// text, and the first match wins.
std::optional<FakeWebView> FakeBackend::view(const std::string& label) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, view] : views_) {
    if (view.spec.label == label) return view;
  }
  return std::nullopt;
}

std::vector<std::string> FakeBackend::labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> all;
  for (const auto& [id, view] : views_) all.push_back(view.spec.label);
  return all;
}

// Gives 0 when no view has the label; callers pass that on and rely on the lookup by id to find
// nothing.
WebViewId FakeBackend::idOf(const std::string& label) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, view] : views_) {
    if (view.spec.label == label) return id;
  }
  return 0;
}

// An unknown label gives a set of empty callbacks, which is why the triggers below test each
// callback before calling it and need no separate check for the view.
shell::WebViewCallbacks FakeBackend::callbacksOf(const std::string& label) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, view] : views_) {
    if (view.spec.label == label) return view.callbacks;
  }
  return {};
}

// The stored url changes before the callback runs, so a handler that asks for the view already
// sees the new address.
void FakeBackend::startLoad(const std::string& label, const std::string& url) {
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, view] : views_) {
      if (view.spec.label == label) view.url = url;
    }
  }
  auto callbacks = callbacksOf(label);
  if (callbacks.pageLoad) callbacks.pageLoad(shell::PageLoadEvent::Started, url);
}

// Only reports the event: the url on record stays as startLoad, redirectLoad or navigate left it.
void FakeBackend::finishLoad(const std::string& label, const std::string& url) {
  auto callbacks = callbacksOf(label);
  if (callbacks.pageLoad) callbacks.pageLoad(shell::PageLoadEvent::Finished, url);
}

void FakeBackend::redirectLoad(const std::string& label, const std::string& url) {
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, view] : views_) {
      if (view.spec.label == label) view.url = url;
    }
  }
  auto callbacks = callbacksOf(label);
  if (callbacks.pageLoad) callbacks.pageLoad(shell::PageLoadEvent::Redirected, url);
}

void FakeBackend::postHostMessage(const std::string& label, const std::string& message) {
  auto callbacks = callbacksOf(label);
  if (callbacks.hostMessage) callbacks.hostMessage(message);
}

bool FakeBackend::requestNavigation(const std::string& label, const std::string& url) {
  auto callbacks = callbacksOf(label);
  // With no navigation handler the request is allowed, which also holds for an unknown label.
  return !callbacks.navigation || callbacks.navigation(url);
}

void FakeBackend::requestNewWindow(const std::string& label, const std::string& url, bool userGesture) {
  auto callbacks = callbacksOf(label);
  if (callbacks.newWindow) callbacks.newWindow(shell::NewWindowRequest{url, userGesture});
}

bool FakeBackend::requestDownload(const std::string& label, shell::DownloadEvent& event) {
  auto callbacks = callbacksOf(label);
  return !callbacks.download || callbacks.download(event);
}

void FakeBackend::requestClose(const std::string& label) {
  auto callbacks = callbacksOf(label);
  if (!callbacks.windowEvent) return;
  shell::WindowEvent event(shell::WindowEvent::Kind::CloseRequested);
  callbacks.windowEvent(event);
  // The handler decides through the event: unless it prevented the close, the view is destroyed,
  // and that sends a second event of kind Destroyed. Without a handler this point is not reached
  // and the view stays.
  if (!event.closePrevented()) destroyWebView(idOf(label));
}

void FakeBackend::changeZoom(const std::string& label, double level) {
  auto callbacks = callbacksOf(label);
  if (callbacks.zoomChanged) callbacks.zoomChanged(level);
}

// Records the focus first and then tells the window handler, as though the desktop had moved it;
// unlike focus(), this adds nothing to calls_.
void FakeBackend::setFocus(const std::string& label, bool focused) {
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, view] : views_) {
      if (view.spec.label == label) view.focused = focused;
    }
  }
  auto callbacks = callbacksOf(label);
  shell::WindowEvent event(shell::WindowEvent::Kind::Focused, focused);
  if (callbacks.windowEvent) callbacks.windowEvent(event);
}

void FakeBackend::requestExitFromSystem() {
  shell::LoopHooks hooks;
  {
    std::lock_guard lock(mutex_);
    hooks = hooks_;
  }
  if (hooks.exitRequested) hooks.exitRequested();
}

shell::BackendSetup FakeBackend::setup() const {
  std::lock_guard lock(mutex_);
  return setup_;
}

// --- shell::Backend ----------------------------------------------------------

Result<void> FakeBackend::start(const shell::BackendSetup& setup, shell::LoopHooks hooks) {
  std::lock_guard lock(mutex_);
  calls_.push_back("start");
  if (auto failure = failures_.find("start"); failure != failures_.end()) {
    return fail(failure->second);
  }
  setup_ = setup;
  hooks_ = std::move(hooks);
  started_ = true;
  // From here on the thread that called start is the main one for isMainThread and
  // showMessageDialog.
  mainThread_ = std::this_thread::get_id();
  return {};
}

int FakeBackend::runLoop() {
  // The condition goes through ended(), which takes the lock itself, and the huge limit leaves
  // quit as the practical way out.
  pumpUntil([this] { return ended(); }, 1 << 30);
  return exitStatus().value_or(0);
}

void FakeBackend::quit(int status) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back("quit " + std::to_string(status));
    ended_ = true;
    exitStatus_ = status;
    // Tasks still waiting are dropped unrun, so an answer that was to come through the queue never
    // arrives after a quit.
    queue_.clear();
  }
  queued_.notify_all();
}

// False means the task was not queued and will not run; callers that owe an answer have to give it
// another way, as Jar::addOrUpdate does.
bool FakeBackend::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (ended_ || postRefused_) return false;
    queue_.push_back(std::move(task));
  }
  queued_.notify_all();
  return true;
}

bool FakeBackend::isMainThread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == mainThread_;
}

Result<WebViewId> FakeBackend::createWebView(const shell::WebViewSpec& spec,
                                             shell::WebViewCallbacks callbacks) {
  std::lock_guard lock(mutex_);
  // The call is recorded before the failure check, so a test can see an attempt that was refused.
  calls_.push_back("createWebView " + spec.label);
  if (auto failure = failures_.find("createWebView"); failure != failures_.end()) {
    return fail(failure->second);
  }
  FakeWebView view;
  view.spec = spec;
  view.callbacks = std::move(callbacks);
  // The live state starts from the spec and then changes on its own, while view.spec keeps what
  // was asked for, apart from nothing being written back to it.
  view.url = spec.url;
  view.visible = spec.visible;
  view.decorations = spec.decorations;
  view.shadow = spec.shadow;
  // Web views and trays draw their ids from the same counter, so an id is not shared between them.
  WebViewId id = nextId_++;
  views_.emplace(id, std::move(view));
  return id;
}

void FakeBackend::destroyWebView(WebViewId id) {
  shell::WebViewCallbacks callbacks;
  {
    std::lock_guard lock(mutex_);
    auto found = views_.find(id);
    // An unknown id, including a second destroy of the same view, is ignored and leaves no line in
    // calls_.
    if (found == views_.end()) return;
    calls_.push_back("destroy " + found->second.spec.label);
    // The callbacks are moved out before the record is erased, because the Destroyed event goes
    // out afterwards. A handler that looks the view up at that moment no longer finds it.
    callbacks = std::move(found->second.callbacks);
    views_.erase(found);
  }
  shell::WindowEvent destroyed(shell::WindowEvent::Kind::Destroyed);
  if (callbacks.windowEvent) callbacks.windowEvent(destroyed);
}

// The common path of the window operations: record the call, then apply a set failure, then refuse
// an unknown id, then alter the view. The line reads operation, label and detail, for example
// "setShadow main true", with "?" for the label when the id is unknown. The apply function runs
// with mutex_ held, so it should touch nothing but the view.
Result<void> FakeBackend::change(const std::string& operation, WebViewId id,
                                 const std::function<void(FakeWebView&)>& apply,
                                 const std::string& detail) {
  std::lock_guard lock(mutex_);
  auto found = views_.find(id);
  std::string label = found == views_.end() ? "?" : found->second.spec.label;
  calls_.push_back(operation + " " + label + (detail.empty() ? "" : " " + detail));
  // Checked before the missing view, so a set failure wins even for an id that does not exist.
  if (auto failure = failures_.find(operation); failure != failures_.end()) {
    return fail(failure->second);
  }
  if (found == views_.end()) return fail("no such web view");
  if (apply) apply(found->second);
  return {};
}

Result<void> FakeBackend::navigate(WebViewId id, const std::string& url) {
  return change("navigate", id, [&](FakeWebView& v) { v.url = url; }, url);
}
Result<void> FakeBackend::evaluateScript(WebViewId id, const std::string& script, shell::ScriptWorld world) {
  return change("evaluateScript", id, [&](FakeWebView& v) {
    v.evaluated.push_back(script);
    // Pushed together with the script, so the same index in evaluated and evaluatedIn describes
    // one call.
    v.evaluatedIn.push_back(world);
  });
}
Result<void> FakeBackend::show(WebViewId id) {
  return change("show", id, [](FakeWebView& v) { v.visible = true; });
}
Result<void> FakeBackend::hide(WebViewId id) {
  return change("hide", id, [](FakeWebView& v) { v.visible = false; });
}
Result<void> FakeBackend::focus(WebViewId id, const std::string& activationToken) {
  // The token is kept for each call, so a test can check which activation a focus was asked with.
  return change("focus", id, [&activationToken](FakeWebView& v) {
    v.focused = true;
    v.focusTokens.push_back(activationToken);
  });
}
Result<void> FakeBackend::minimize(WebViewId id) {
  return change("minimize", id, [](FakeWebView& v) { v.minimized = true; });
}
Result<void> FakeBackend::unminimize(WebViewId id) {
  return change("unminimize", id, [](FakeWebView& v) { v.minimized = false; });
}
Result<void> FakeBackend::maximize(WebViewId id) {
  return change("maximize", id, [](FakeWebView& v) { v.maximized = true; });
}
Result<void> FakeBackend::unmaximize(WebViewId id) {
  return change("unmaximize", id, [](FakeWebView& v) { v.maximized = false; });
}
Result<bool> FakeBackend::isMaximized(WebViewId id) {
  bool value = false;
  // A query goes through change as well, so it is recorded and can be made to fail. Writing to the
  // local by reference works because change runs the function before it returns.
  auto done = change("isMaximized", id, [&](FakeWebView& v) { value = v.maximized; });
  if (!done) return fail(done.error());
  return value;
}
Result<bool> FakeBackend::isVisible(WebViewId id) {
  bool value = false;
  auto done = change("isVisible", id, [&](FakeWebView& v) { value = v.visible; });
  if (!done) return fail(done.error());
  return value;
}
Result<void> FakeBackend::setAlwaysOnTop(WebViewId id, bool on) {
  // The detail is the requested state, so calls_ tells switching on from switching off.
  return change("setAlwaysOnTop", id, [on](FakeWebView& v) { v.alwaysOnTop = on; },
                on ? "true" : "false");
}
Result<void> FakeBackend::setDecorations(WebViewId id, bool on) {
  return change("setDecorations", id, [on](FakeWebView& v) { v.decorations = on; },
                on ? "true" : "false");
}
Result<void> FakeBackend::setShadow(WebViewId id, bool on) {
  return change("setShadow", id, [on](FakeWebView& v) { v.shadow = on; }, on ? "true" : "false");
}
Result<void> FakeBackend::setBackgroundColor(WebViewId id, shell::Rgba colour) {
  // The detail lists red, green, blue and alpha in that order, separated by commas.
  std::string detail = std::to_string(colour.red) + "," + std::to_string(colour.green) + "," +
                       std::to_string(colour.blue) + "," + std::to_string(colour.alpha);
  return change("setBackgroundColor", id, [colour](FakeWebView& v) { v.background = colour; },
                detail);
}
// The empty function makes change skip its apply step, so nothing in the view is altered.
Result<void> FakeBackend::beginMoveDrag(WebViewId id) {
  // Recorded as "beginMoveDrag <label>"; whether the press is still held is
  // the test's to say, through failOperation("beginMoveDrag", ...).
  return change("beginMoveDrag", id, {});
}

Result<void> FakeBackend::setWindowAlpha(WebViewId id, std::uint8_t alpha) {
  // The 8-bit value is promoted to int for std::to_string, so 128 is recorded as "128" and not as
  // a character.
  return change("setWindowAlpha", id, [alpha](FakeWebView& v) { v.alpha = alpha; },
                std::to_string(alpha));
}

std::optional<std::filesystem::path> FakeBackend::knownFolder(shell::KnownFolder folder) {
  std::lock_guard lock(mutex_);
  auto found = folders_.find(folder);
  // A folder that was never set and one set to std::nullopt give the same answer.
  return found == folders_.end() ? std::nullopt : found->second;
}

void FakeBackend::setDesktopFonts(shell::DesktopFonts fonts) {
  std::lock_guard lock(mutex_);
  desktopFonts_ = std::move(fonts);
}

shell::DesktopFonts FakeBackend::desktopFonts() {
  std::lock_guard lock(mutex_);
  return desktopFonts_;
}

// Takes no lock: the caller must already hold mutex_, since failures_ is read here. A false result
// means the operation has been told to fail.
Result<void> FakeBackend::failure(const std::string& operation) const {
  if (auto found = failures_.find(operation); found != failures_.end()) return fail(found->second);
  return {};
}

// Looks for the text id from the spec, not for the numeric id that createTray returned.
std::optional<FakeTray> FakeBackend::tray(const std::string& id) const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, tray] : trays_) {
    if (tray.spec.id == id) return tray;
  }
  return std::nullopt;
}

shell::TrayCallbacks FakeBackend::trayCallbacksOf(const std::string& id) const {
  // Called without the lock because tray() takes it; the copy it gives stays usable after the tray
  // is destroyed.
  auto found = tray(id);
  return found ? found->callbacks : shell::TrayCallbacks{};
}

void FakeBackend::chooseTrayItem(const std::string& trayId, const std::string& itemId) {
  auto callbacks = trayCallbacksOf(trayId);
  if (callbacks.menuItem) callbacks.menuItem(itemId);
}

void FakeBackend::trayIconEvent(const std::string& trayId, const shell::TrayIconEvent& event) {
  auto callbacks = trayCallbacksOf(trayId);
  if (callbacks.icon) callbacks.icon(event);
}

void FakeBackend::setTrayHost(bool available) {
  // The callbacks are gathered first and called after unlocking, so a tray that reacts by changing
  // its menu can take mutex_. Trays without such a callback add an empty function, hence the check
  // in the loop.
  std::vector<std::function<void(bool)>> told;
  {
    std::lock_guard lock(mutex_);
    trayHost_ = available;
    for (const auto& [id, tray] : trays_) told.push_back(tray.callbacks.hostAvailable);
  }
  for (const auto& callback : told) {
    if (callback) callback(available);
  }
}

void FakeBackend::setPrimaryInstance(bool primary) {
  std::lock_guard lock(mutex_);
  primary_ = primary;
}

// Acts as a second start of the program reaching the first one. Nothing happens until
// claimSingleInstance has stored a handler.
void FakeBackend::secondLaunch(std::vector<std::string> args, std::string workingDirectory,
                               std::string activationToken) {
  shell::SecondLaunchHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = secondLaunch_;
  }
  if (handler) handler(std::move(args), std::move(workingDirectory), std::move(activationToken));
}

bool FakeBackend::autostartEnabled() const {
  std::lock_guard lock(mutex_);
  return autostart_;
}

std::vector<std::string> FakeBackend::openedUrls() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

Result<shell::TrayId> FakeBackend::createTray(const shell::TraySpec& spec,
                                              shell::TrayCallbacks callbacks) {
  std::lock_guard lock(mutex_);
  calls_.push_back("createTray " + spec.id);
  if (auto failed = failure("createTray"); !failed) return fail(failed.error());
  shell::TrayId id = nextId_++;
  // Copied before callbacks is moved into the record on the next line.
  auto told = callbacks.hostAvailable;
  trays_.emplace(id, FakeTray{spec, std::move(callbacks), true});
  // Told while the icon is made, as a desktop backend finds it out.
  if (told) told(trayHost_);
  return id;
}

Result<void> FakeBackend::setTrayMenu(shell::TrayId id, const shell::Menu& menu) {
  std::lock_guard lock(mutex_);
  calls_.push_back("setTrayMenu");
  if (auto failed = failure("setTrayMenu"); !failed) return failed;
  auto found = trays_.find(id);
  if (found == trays_.end()) return fail("no such tray icon");
  found->second.spec.menu = menu;
  return {};
}

Result<void> FakeBackend::setTrayVisible(shell::TrayId id, bool visible) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::string("setTrayVisible ") + (visible ? "true" : "false"));
  if (auto failed = failure("setTrayVisible"); !failed) return failed;
  auto found = trays_.find(id);
  if (found == trays_.end()) return fail("no such tray icon");
  found->second.visible = visible;
  return {};
}

void FakeBackend::destroyTray(shell::TrayId id) {
  std::lock_guard lock(mutex_);
  calls_.push_back("destroyTray");
  // An id that is not there is no error; the call is recorded either way.
  trays_.erase(id);
}

Result<bool> FakeBackend::claimSingleInstance(shell::SecondLaunchHandler onSecondLaunch) {
  std::lock_guard lock(mutex_);
  calls_.push_back("claimSingleInstance");
  if (auto failed = failure("claimSingleInstance"); !failed) return fail(failed.error());
  // The handler is stored whatever primary_ says, so the result alone tells the caller whether it
  // is the first instance.
  secondLaunch_ = std::move(onSecondLaunch);
  return primary_;
}

Result<void> FakeBackend::setAutostart(bool enabled, const std::vector<std::string>& args) {
  std::lock_guard lock(mutex_);
  std::string detail;
  // Each argument brings its own leading space, so no arguments leave no trailing blank: one
  // argument "a" gives "setAutostart true a".
  for (const auto& arg : args) detail += " " + arg;
  calls_.push_back(std::string("setAutostart ") + (enabled ? "true" : "false") + detail);
  if (auto failed = failure("setAutostart"); !failed) return failed;
  autostart_ = enabled;
  return {};
}

// The registration here names no program, so there is nothing to point
// elsewhere; the call is recorded.
Result<void> FakeBackend::refreshAutostart(const std::vector<std::string>& args) {
  std::lock_guard lock(mutex_);
  std::string detail;
  for (const auto& arg : args) detail += " " + arg;
  calls_.push_back("refreshAutostart" + detail);
  if (auto failed = failure("refreshAutostart"); !failed) return failed;
  return {};
}

Result<bool> FakeBackend::isAutostartEnabled() {
  std::lock_guard lock(mutex_);
  // A set failure applies here too, but this query adds nothing to calls_.
  if (auto failed = failure("isAutostartEnabled"); !failed) return fail(failed.error());
  return autostart_;
}

Result<void> FakeBackend::openUrl(const std::string& url) {
  std::lock_guard lock(mutex_);
  calls_.push_back("openUrl " + url);
  if (auto failed = failure("openUrl"); !failed) return failed;
  opened_.push_back(url);
  return {};
}

// --- notifications -----------------------------------------------------------

Result<void> FakeBackend::showNotification(const std::string& title, const std::string& body) {
  std::lock_guard lock(mutex_);
  calls_.push_back("showNotification " + title + " | " + body);
  // A notification that fails is left out of notifications_, though calls_ still shows the
  // attempt.
  if (auto failed = failure("showNotification"); !failed) return failed;
  notifications_.push_back({title, body});
  return {};
}

std::vector<FakeBackend::ShownNotification> FakeBackend::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}

Result<shell::NotificationId> FakeBackend::showActionableNotification(const std::string& title,
                                                                      const std::string& body,
                                                                      shell::NotificationActions actions) {
  std::lock_guard lock(mutex_);
  calls_.push_back("showActionableNotification " + title + " | " + body);
  if (auto failed = failure("showActionableNotification"); !failed) return fail(failed.error());
  // The id is taken only after the failure check, so a refused notification uses up no number.
  const shell::NotificationId id = nextNotification_++;
  actionable_.push_back({id, title, body, std::move(actions), true});
  return id;
}

// Closes the notification from the program's side. The call is recorded even for an unknown or
// already closed id, but the closed callback runs only for one that was still open.
void FakeBackend::closeNotification(shell::NotificationId id) {
  std::function<void()> closed;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back("closeNotification " + std::to_string(id));
    for (auto& shown : actionable_) {
      if (shown.id == id && shown.open) {
        // Marked closed before the callback runs, so a second close from inside it finds nothing
        // open and cannot repeat the callback.
        shown.open = false;
        closed = shown.actions.closed;
      }
    }
  }
  if (closed) closed();
}

std::vector<FakeBackend::ActionableNotification> FakeBackend::actionableNotifications() const {
  std::lock_guard lock(mutex_);
  return actionable_;
}

bool FakeBackend::clickNotification(shell::NotificationId id, const std::string& activationToken) {
  std::function<void(const std::string&)> activated;
  std::function<void()> closed;
  {
    std::lock_guard lock(mutex_);
    for (auto& shown : actionable_) {
      if (shown.id == id && shown.open) {
        shown.open = false;
        activated = shown.actions.activated;
        closed = shown.actions.closed;
      }
    }
  }
  if (!activated && !closed) return false;
  // The order is fixed: the activation is delivered first and the closing after it, so a handler
  // for closed can rely on activated having run.
  if (activated) activated(activationToken);
  if (closed) closed();
  return true;
}

// The user's way of closing: only the closed callback runs, activated does not, and calls_ gets no
// line because the program asked for nothing.
bool FakeBackend::dismissNotification(shell::NotificationId id) {
  std::function<void()> closed;
  bool found = false;
  {
    std::lock_guard lock(mutex_);
    for (auto& shown : actionable_) {
      if (shown.id == id && shown.open) {
        shown.open = false;
        found = true;
        closed = shown.actions.closed;
      }
    }
  }
  if (closed) closed();
  return found;
}

void FakeBackend::askPermission(WebViewId id, const shell::PermissionPrompt& prompt,
                                std::function<void(shell::PromptAnswer)> reply) {
  bool refused = false;
  {
    std::lock_guard lock(mutex_);
    auto found = views_.find(id);
    const std::string label = found == views_.end() ? std::string("?") : found->second.spec.label;
    calls_.push_back("askPermission " + label + " | " + prompt.text);
    // failure() gives a false result when an error is set, so the negation reads as "told to
    // fail". A prompt for a view that is gone is refused as well.
    refused = found == views_.end() || !failure("askPermission");
    // The reply is moved away only when the prompt is kept, so it is still valid for the immediate
    // refusal below.
    if (!refused) prompts_.push_back({{label, prompt}, std::move(reply)});
  }
  // A refused prompt is answered at once, outside the lock, so the asker is not left waiting.
  if (refused && reply) reply(shell::PromptAnswer::Dismissed);
}

std::vector<FakeBackend::OpenPrompt> FakeBackend::openPrompts() const {
  std::lock_guard lock(mutex_);
  std::vector<OpenPrompt> open;
  for (const auto& pending : prompts_) open.push_back(pending.open);
  return open;
}

// Answers the oldest open prompt, as new ones join at the back. With prompts A and B waiting, the
// first call answers A and the second B.
bool FakeBackend::answerPrompt(shell::PromptAnswer answer) {
  std::function<void(shell::PromptAnswer)> reply;
  {
    std::lock_guard lock(mutex_);
    if (prompts_.empty()) return false;
    reply = std::move(prompts_.front().reply);
    // Removed before the reply runs, so a reply that asks again adds a new prompt instead of
    // meeting its own old one.
    prompts_.pop_front();
  }
  if (reply) reply(answer);
  return true;
}

void FakeBackend::requestPermission(const std::string& label, const shell::PermissionRequest& request,
                                    std::function<void(bool)> reply) {
  auto callbacks = callbacksOf(label);
  // With no permission handler the page gets a refusal straight away; otherwise the handler takes
  // over the reply and may answer later.
  if (!callbacks.permission) {
    reply(false);
    return;
  }
  callbacks.permission(request, std::move(reply));
}

std::optional<shell::PermissionState> FakeBackend::queryPermission(const std::string& label,
                                                                   const shell::PermissionQuery& query) {
  auto callbacks = callbacksOf(label);
  // std::nullopt stands for a view that has no handler for the query, as distinct from a state the
  // handler returned.
  if (!callbacks.permissionQuery) return std::nullopt;
  return callbacks.permissionQuery(query);
}

void FakeBackend::showPageNotification(const std::string& label, shell::PageNotification notification) {
  auto callbacks = callbacksOf(label);
  if (callbacks.notification) callbacks.notification(std::move(notification));
}

bool FakeBackend::failLoad(const std::string& label, const shell::LoadFailure& failure) {
  auto callbacks = callbacksOf(label);
  // True only if a handler exists and says it dealt with the failure.
  return callbacks.loadFailed && callbacks.loadFailed(failure);
}

void FakeBackend::setNetworkAvailable(bool available) {
  std::function<void(bool)> hook;
  {
    std::lock_guard lock(mutex_);
    // Before a successful start the stored hooks are empty, so the change goes unnoticed.
    hook = hooks_.networkChanged;
  }
  if (hook) hook(available);
}

Result<void> FakeBackend::installPackage(const std::filesystem::path& package) {
  // The file is read before the lock is taken, so other threads are not held up by the disk.
  std::ifstream in(package, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::lock_guard lock(mutex_);
  calls_.push_back("installPackage " + package.filename().string());
  if (auto failed = failure("installPackage"); !failed) return failed;
  // The iterators read from the stream's buffer and do not set its end-of-file state, so after a
  // complete read the stream still tests as good, and a file that did not open shows here. A
  // failure set by the test is reported first.
  if (!in) return fail("install package: cannot read " + package.string());
  // The bytes are kept next to the path, so a test can compare them even after the package file
  // has been removed.
  installedPackages_.push_back({package, std::move(bytes)});
  return {};
}

std::vector<FakeBackend::InstalledPackage> FakeBackend::installedPackages() const {
  std::lock_guard lock(mutex_);
  return installedPackages_;
}

Result<void> FakeBackend::showMessageDialog(const shell::MessageDialog& dialog) {
  std::lock_guard lock(mutex_);
  calls_.push_back("showMessageDialog " + dialog.title + " | " + dialog.text);
  if (auto failed = failure("showMessageDialog"); !failed) return failed;
  // A message box belongs to the main thread's loop; the fake refuses one
  // from anywhere else so that tests see the mistake.
  if (std::this_thread::get_id() != mainThread_) return fail("showMessageDialog: not on the main thread");
  dialogs_.push_back({dialog, true});
  return {};
}

std::vector<FakeBackend::ShownDialog> FakeBackend::dialogs() const {
  std::lock_guard lock(mutex_);
  return dialogs_;
}

std::vector<shell::MessageDialog> FakeBackend::openDialogs() const {
  std::lock_guard lock(mutex_);
  std::vector<shell::MessageDialog> open;
  for (const auto& shown : dialogs_) {
    if (shown.open) open.push_back(shown.dialog);
  }
  return open;
}

// The index counts all dialogs ever shown, as in dialogs(), not the list from openDialogs(). If
// the first of two has been closed, openDialogs() holds one entry but that dialog is still index 1
// here. A second press on the same dialog gives false.
bool FakeBackend::pressOk(std::size_t index) {
  std::lock_guard lock(mutex_);
  if (index >= dialogs_.size() || !dialogs_[index].open) return false;
  dialogs_[index].open = false;
  return true;
}

}  // namespace tessaly::testing

// --- cookies -----------------------------------------------------------------

namespace tessaly::testing {

namespace {

// A cookie between the jar's first step and its last.
class FakePendingCookie final : public shell::PendingCookie {
 public:
  explicit FakePendingCookie(shell::WebCookie made) : cookie(std::move(made)) {}
  shell::WebCookie cookie;
};

// The cast is unchecked: it holds because Jar::create is what makes the pending cookies handed to
// this jar. One of another type must not be passed in.
shell::WebCookie& cookieOf(shell::PendingCookie& pending) { return static_cast<FakePendingCookie&>(pending).cookie; }

// Name, domain and path together identify a cookie, so value, flags and expiry can differ. An
// absent domain equals only an absent one, not an empty text.
bool sameCookie(const shell::WebCookie& a, const shell::WebCookie& b) {
  return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

}  // namespace

// The jar of one web view, as the backend's main thread hands it out.
class FakeBackend::Jar final : public shell::CookieJar {
 public:
  Jar(FakeBackend& backend, WebViewId id) : backend_(backend), id_(id) {}

  Result<std::unique_ptr<shell::PendingCookie>> create(const std::string& name, const std::string& value,
                                                       const std::string& domain, const std::string& path) override {
    if (auto failed = backend_.cookieStepFailure(CookieStep::Create, name); !failed) return fail(failed.error());
    shell::WebCookie cookie;
    cookie.name = name;
    cookie.value = value;
    cookie.domain = domain;
    cookie.path = path;
    // A new cookie starts as Lax, and the same value is used in setSameSite when the kind is
    // Unspecified, so a cookie made here does not carry Unspecified.
    cookie.sameSite = shell::WebCookie::SameSite::Lax;
    return std::make_unique<FakePendingCookie>(std::move(cookie));
  }
  Result<void> setExpires(shell::PendingCookie& pending, double seconds) override {
    auto& cookie = cookieOf(pending);
    if (auto failed = backend_.cookieStepFailure(CookieStep::SetExpires, cookie.name); !failed) return failed;
    // Rounds down to whole seconds: 10.9 becomes 10 and -0.5 becomes -1.
    cookie.expires = std::chrono::sys_seconds(std::chrono::floor<std::chrono::seconds>(std::chrono::duration<double>(seconds)));
    return {};
  }
  Result<void> setHttpOnly(shell::PendingCookie& pending, bool httpOnly) override {
    auto& cookie = cookieOf(pending);
    if (auto failed = backend_.cookieStepFailure(CookieStep::SetHttpOnly, cookie.name); !failed) return failed;
    cookie.httpOnly = httpOnly;
    return {};
  }
  Result<void> setSecure(shell::PendingCookie& pending, bool secure) override {
    auto& cookie = cookieOf(pending);
    if (auto failed = backend_.cookieStepFailure(CookieStep::SetSecure, cookie.name); !failed) return failed;
    cookie.secure = secure;
    return {};
  }
  Result<void> setSameSite(shell::PendingCookie& pending, shell::WebCookie::SameSite kind) override {
    auto& cookie = cookieOf(pending);
    if (auto failed = backend_.cookieStepFailure(CookieStep::SetSameSite, cookie.name); !failed) return failed;
    cookie.sameSite = kind == shell::WebCookie::SameSite::Unspecified ? shell::WebCookie::SameSite::Lax : kind;
    return {};
  }
  // Answers later, from the main-thread queue, as an engine does.
  void addOrUpdate(std::unique_ptr<shell::PendingCookie> pending, std::function<void(Result<void>)> done) override {
    // Shared rather than unique because std::function needs a closure that can be copied, and the
    // closure is used both for the queue and for the direct call below.
    auto cookie = std::make_shared<shell::WebCookie>(std::move(cookieOf(*pending)));
    auto answer = [&backend = backend_, id = id_, cookie, done] {
      // The outcome of the add is settled first; watchers are queued only on success, then the
      // observer is told, and the caller hears last.
      auto added = backend.addCookie(id, *cookie);
      if (added) backend.cookiesChanged(id);
      backend.observeCookies("addCookie");
      done(std::move(added));
    };
    // If the queue takes no more tasks the answer is given directly, so done is still called. Once
    // queued, it depends on the loop: a quit that clears the queue drops it.
    if (!backend_.post(answer)) answer();
  }

 private:
  FakeBackend& backend_;
  WebViewId id_;
};

// Takes mutex_ itself, unlike failure(), so it has to be called without the lock.
Result<void> FakeBackend::cookieStepFailure(CookieStep step, const std::string& cookieName) const {
  std::lock_guard lock(mutex_);
  // An error for this very cookie comes first, then one stored under the empty name, which applies
  // to each cookie at that step.
  for (const std::string& name : {cookieName, std::string()}) {
    if (auto found = cookieStepFailures_.find({step, name}); found != cookieStepFailures_.end())
      return fail(found->second);
  }
  return {};
}

Result<void> FakeBackend::addCookie(WebViewId id, const shell::WebCookie& cookie) {
  // Done before the lock below, because cookieStepFailure takes the same mutex.
  if (auto failed = cookieStepFailure(CookieStep::AddOrUpdate, cookie.name); !failed) return failed;
  std::lock_guard lock(mutex_);
  auto found = views_.find(id);
  if (found == views_.end()) return fail("no such web view");
  calls_.push_back("addCookie " + found->second.spec.label + " " + cookie.name);
  // Reports success and has recorded the call, but the jar stays as it was: this lets a test
  // imitate an engine that silently drops a cookie.
  if (discardedCookies_.contains(cookie.name)) return {};
  auto& jar = jars_[id];
  // A match is overwritten where it stands, so updating a cookie keeps its place in the jar; only
  // a new one goes to the end.
  auto same = std::ranges::find_if(jar, [&](const shell::WebCookie& kept) { return sameCookie(kept, cookie); });
  if (same != jar.end()) {
    *same = cookie;
  } else {
    jar.push_back(cookie);
  }
  return {};
}

std::vector<shell::WebCookie> FakeBackend::cookieJar(const std::string& label) const {
  // Resolved before locking, since idOf takes mutex_ itself; the same holds in setCookieJar.
  WebViewId id = idOf(label);
  std::lock_guard lock(mutex_);
  auto found = jars_.find(id);
  return found == jars_.end() ? std::vector<shell::WebCookie>{} : found->second;
}

void FakeBackend::setCookieJar(const std::string& label, std::vector<shell::WebCookie> cookies) {
  WebViewId id = idOf(label);
  {
    std::lock_guard lock(mutex_);
    jars_[id] = std::move(cookies);
  }
  // Filling the jar counts as a change, so watchers are told just as after an add or a delete.
  cookiesChanged(id);
}

void FakeBackend::setReportsCookieChanges(bool on) {
  std::lock_guard lock(mutex_);
  reportsCookieChanges_ = on;
}

void FakeBackend::reportCookieChange(const std::string& label) { cookiesChanged(idOf(label)); }

// Tells the watchers of a view through the queue rather than directly, so they run during a later
// pump. Must be called without mutex_ held, as this method and post both take it.
void FakeBackend::cookiesChanged(WebViewId id) {
  {
    std::lock_guard lock(mutex_);
    if (!reportsCookieChanges_ || !cookieWatchers_.contains(id)) return;
  }
  (void)post([this, id] {
    std::vector<std::function<void()>> watchers;
    {
      std::lock_guard lock(mutex_);
      if (!views_.contains(id)) return;
      // Read when the task runs, so a watcher added after the change but before the pump is told
      // too. A view destroyed in between is skipped by the check above.
      watchers = cookieWatchers_[id];
    }
    for (const auto& watcher : watchers) watcher();
  });
}

Result<void> FakeBackend::watchCookies(WebViewId id, std::function<void()> changed) {
  std::lock_guard lock(mutex_);
  auto found = views_.find(id);
  // The order decides which error a test sees: a set failure, then a missing view, then an engine
  // without change reports.
  if (auto failed = failure("watchCookies"); !failed) return failed;
  if (found == views_.end()) return fail("no such web view");
  if (!reportsCookieChanges_) return fail("the engine does not report cookie changes");
  // Only a watch that takes is a call: an engine that cannot watch is
  // asked nothing.
  calls_.push_back("watchCookies " + found->second.spec.label);
  cookieWatchers_[id].push_back(std::move(changed));
  return {};
}

// With an empty cookie name the error applies to that step for each cookie that has no error of
// its own; an empty error takes the entry away again.
void FakeBackend::failCookieStep(CookieStep step, const std::string& cookieName, const std::string& error) {
  std::lock_guard lock(mutex_);
  if (error.empty()) {
    cookieStepFailures_.erase({step, cookieName});
  } else {
    cookieStepFailures_[{step, cookieName}] = error;
  }
}

void FakeBackend::discardAddedCookie(const std::string& cookieName) {
  std::lock_guard lock(mutex_);
  discardedCookies_.insert(cookieName);
}

void FakeBackend::setJarAnswer(JarAnswer answer) {
  std::lock_guard lock(mutex_);
  jarAnswer_ = answer;
}

void FakeBackend::setCookieObserver(std::function<void(const std::string&)> observer) {
  std::lock_guard lock(mutex_);
  cookieObserver_ = std::move(observer);
}

// Calls a copy outside the lock, so the observer may inspect the jar or change the backend in the
// middle of an operation.
void FakeBackend::observeCookies(const std::string& operation) const {
  std::function<void(const std::string&)> observer;
  {
    std::lock_guard lock(mutex_);
    observer = cookieObserver_;
  }
  if (observer) observer(operation);
}

// Counts the tasks that withCookieJar kept under JarAnswer::Never, so a test can confirm that a
// caller is really waiting.
std::size_t FakeBackend::heldJarTasks() const {
  std::lock_guard lock(mutex_);
  return heldJarTasks_.size();
}

void FakeBackend::listCookies(WebViewId id, std::function<void(Result<std::vector<shell::WebCookie>>)> done) {
  Result<std::vector<shell::WebCookie>> answer;
  {
    std::lock_guard lock(mutex_);
    auto found = views_.find(id);
    calls_.push_back("listCookies " + (found == views_.end() ? std::string("?") : found->second.spec.label));
    if (auto failed = failure("listCookies"); !failed) {
      answer = fail(failed.error());
    } else if (found == views_.end()) {
      answer = fail("no such web view");
    } else {
      // Copies the jar, so the caller's list does not follow later changes; a view that has no jar
      // yet gets an empty one.
      answer = jars_[id];
    }
  }
  observeCookies("listCookies");
  // Answers before listCookies returns and on the caller's thread, whereas addOrUpdate goes
  // through the queue. The observer has run by then.
  done(std::move(answer));
}

void FakeBackend::deleteCookie(WebViewId id, const shell::WebCookie& cookie, std::function<void(Result<void>)> done) {
  Result<void> answer;
  {
    std::lock_guard lock(mutex_);
    auto found = views_.find(id);
    // An absent domain or path is recorded as empty text, so the line does not tell it from an
    // empty one.
    calls_.push_back("deleteCookie " + (found == views_.end() ? std::string("?") : found->second.spec.label) + " " +
                     cookie.name + " " + cookie.domain.value_or("") + " " + cookie.path.value_or(""));
    if (auto failed = failure("deleteCookie"); !failed) {
      answer = failed;
    } else if (found == views_.end()) {
      answer = fail("no such web view");
    } else {
      // Deleting a cookie that is not in the jar still succeeds, and the watchers are told in that
      // case as well.
      std::erase_if(jars_[id], [&](const shell::WebCookie& kept) { return sameCookie(kept, cookie); });
    }
  }
  if (answer) cookiesChanged(id);
  observeCookies("deleteCookie");
  done(std::move(answer));
}

void FakeBackend::clearBrowsingData(WebViewId id, std::function<void(Result<void>)> done) {
  Result<void> answer;
  {
    std::lock_guard lock(mutex_);
    auto found = views_.find(id);
    calls_.push_back("clearBrowsingData " + (found == views_.end() ? std::string("?") : found->second.spec.label));
    if (auto failed = failure("clearBrowsingData"); !failed) {
      answer = failed;
    } else if (found == views_.end()) {
      answer = fail("no such web view");
    } else {
      jars_[id].clear();
    }
  }
  // Only a clear that worked is reported as a change; a failed one leaves the jar and the watchers
  // alone.
  if (answer) cookiesChanged(id);
  observeCookies("clearBrowsingData");
  done(std::move(answer));
}

// Hands the task a jar, an error or nothing at all, depending on jarAnswer_. A normal answer runs
// the task before this method returns, with mutex_ released, because the steps of the jar take it
// again.
void FakeBackend::withCookieJar(WebViewId id, shell::CookieJarTask task) {
  Result<std::shared_ptr<shell::CookieJar>> jar;
  bool drop = false;
  {
    std::lock_guard lock(mutex_);
    auto found = views_.find(id);
    calls_.push_back("withCookieJar " + (found == views_.end() ? std::string("?") : found->second.spec.label));
    if (jarAnswer_ == JarAnswer::Never) {
      // Kept instead of destroyed, so the caller sees neither an answer nor the end of its task.
      // This comes before the failure check, so a set failure has no effect in this mode.
      heldJarTasks_.push_back(std::move(task));
      return;
    }
    drop = jarAnswer_ == JarAnswer::Drop;
    if (auto failed = failure("withCookieJar"); !failed) {
      jar = fail(failed.error());
    } else if (found == views_.end()) {
      jar = fail("no such web view");
    } else {
      jar = std::make_shared<Jar>(*this, id);
    }
  }
  // A dropped task goes without being run, outside the lock.
  if (!drop) task(std::move(jar));
}

}  // namespace tessaly::testing
