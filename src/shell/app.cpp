#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/diag.h"
#include "shell/internal/core.h"
#include "shell/main_thread.h"

namespace tessaly::shell {
namespace {

// The program file a restart runs: the one installed at the path this
// process was started from. When an update has replaced it, /proc/self/exe
// still names the old, deleted file ("<path> (deleted)"), which must not
// start again.
std::string programFile() {
  constexpr std::string_view kSelf = "/proc/self/exe";
  constexpr std::string_view kDeleted = " (deleted)";
  std::array<char, 4096> buffer{};
  const ssize_t length = ::readlink(kSelf.data(), buffer.data(), buffer.size());
  // readlink adds no terminator and silently cuts a path that is too long, so a completely filled
  // buffer counts as a failure.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::string(kSelf);
  std::string path(buffer.data(), static_cast<std::size_t>(length));
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return ::access(path.c_str(), X_OK) == 0 ? path : std::string(kSelf);
}

}  // namespace

std::string assetUrl(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string url(kAssetScheme);
  url += "://localhost/";
  url += path;
  return url;
}

Result<void> Facility::init(App&) { return {}; }
void Facility::onPageLoad(Window&, const std::string&, PageLoadEvent) {}
void Facility::onRunEvent(App&, const RunEvent&) {}

const AppConfig& App::config() const { return core_->config; }
const std::vector<std::string>& App::args() const { return core_->args; }
Clock& App::clock() const { return *core_->clock; }
WeakApp App::weak() const { return WeakApp(core_, core_->clock); }

std::optional<App> WeakApp::lock() const {
  auto core = core_.lock();
  if (!core) return std::nullopt;
  return App(std::move(core));
}
Backend& App::backend() const { return *core_->backend; }

bool App::manageErased(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(core_->stateMutex);
  return core_->state.try_emplace(type, std::move(value)).second;
}

std::shared_ptr<void> App::stateErased(std::type_index type) const {
  std::lock_guard lock(core_->stateMutex);
  auto found = core_->state.find(type);
  // The caller gets its own shared reference, so the value stays alive after the lock is released.
  return found == core_->state.end() ? nullptr : found->second;
}

void App::listenErased(std::string_view name, internal::ErasedListener listener) const {
  std::lock_guard lock(core_->listenersMutex);
  core_->listeners[std::string(name)].push_back(std::make_shared<internal::ErasedListener>(std::move(listener)));
}

void App::emitErased(std::string_view name, std::type_index type, const void* payload) const {
  std::vector<std::shared_ptr<internal::ErasedListener>> targets;
  {
    std::lock_guard lock(core_->listenersMutex);
    auto found = core_->listeners.find(std::string(name));
    if (found != core_->listeners.end()) targets = found->second;
  }
  for (const auto& listener : targets) {
    if (listener->type == type) listener->call(payload);
  }
}

bool App::queue(std::function<void(App&)> task) const {
  std::weak_ptr<internal::Core> weak = core_;
  return core_->backend->post([weak, task = std::move(task)] {
    if (auto core = weak.lock()) {
      App app(std::move(core));
      task(app);
    }
  });
}

bool App::onMainThread() const { return core_->backend->isMainThread(); }

Result<Window> App::createWindow(WindowOptions options) const {
  if (!onMainThread()) return fail("create window: not on the main thread");
  if (options.view.label.empty()) return fail("create window: empty label");
  if (core_->idOf(options.view.label)) return fail("create window: label already used: " + options.view.label);

  // From here on `options.view` is moved from, so the label is read from `spec`.
  WebViewSpec spec = std::move(options.view);
  spec.url = assetUrl(spec.url);

  auto record = std::make_shared<internal::WindowRecord>();
  record->label = spec.label;
  record->onPageLoad = std::move(options.onPageLoad);
  record->onNavigation = std::move(options.onNavigation);
  record->onNewWindow = std::move(options.onNewWindow);
  record->onDownload = std::move(options.onDownload);
  record->onZoomChanged = std::move(options.onZoomChanged);
  record->onPermission = std::move(options.onPermission);
  record->onPermissionQuery = std::move(options.onPermissionQuery);
  record->notificationPermissions = std::move(options.notificationPermissions);
  record->onNotification = std::move(options.onNotification);
  record->onLoadFailed = std::move(options.onLoadFailed);
  record->onHostMessage = std::move(options.onHostMessage);

  // The record is listed before the backend creates the view, so that the
  // first events of the new view can already find it by label.
  {
    std::lock_guard lock(core_->windowsMutex);
    core_->windows.push_back(record);
  }
  // The mutex is not held during this call, because a handler run from inside it may ask for the
  // window list, which locks it too.
  auto id = core_->backend->createWebView(spec, core_->callbacksFor(record));
  if (!id) {
    std::lock_guard lock(core_->windowsMutex);
    // A window that could not be created must not stay in the list.
    std::erase(core_->windows, record);
    return fail(id.error());
  }
  {
    std::lock_guard lock(core_->windowsMutex);
    record->id = *id;
  }
  return Window(core_, record->label);
}

std::optional<Window> App::window(std::string_view label) const {
  if (!core_->idOf(label)) return std::nullopt;
  return Window(core_, std::string(label));
}

std::vector<Window> App::windows() const {
  std::vector<Window> all;
  std::lock_guard lock(core_->windowsMutex);
  // A window whose creation is still under way appears here as well, since its record is listed
  // before it has an id.
  for (const auto& record : core_->windows) all.push_back(Window(core_, record->label));
  return all;
}

std::optional<std::filesystem::path> App::knownFolder(KnownFolder folder) const {
  return core_->backend->knownFolder(folder);
}

DesktopFonts App::desktopFonts() const { return core_->backend->desktopFonts(); }

Result<std::filesystem::path> App::appDataDir() const {
  auto roaming = knownFolder(KnownFolder::RoamingAppData);
  if (!roaming) return fail("app_data_dir: no application data folder");
  return *roaming / core_->config.identifier;
}

Result<void> App::showMessage(MessageDialog dialog) const {
  Backend& backend = *core_->backend;
  // The task owns the dialog because it may run after this function has returned.
  return runOnMain(backend, [&backend, dialog = std::move(dialog)] { return backend.showMessageDialog(dialog); });
}

void App::exit(int status) const {
  // The backend belongs to the core, so a queued task with a strong reference would keep both
  // alive. If the core has gone by the time the task runs, the request is dropped.
  std::weak_ptr<internal::Core> weak = core_;
  core_->backend->post([weak, status] {
    if (auto core = weak.lock()) core->onExitRequested(status, false);
  });
}

void App::restart() const {
  std::weak_ptr<internal::Core> weak = core_;
  core_->backend->post([weak] {
    // Takes the same path as an exit with status 0, apart from the flag.
    if (auto core = weak.lock()) core->onExitRequested(0, true);
  });
}

Result<void> App::start(RunEventHandler handler) const {
  if (!onMainThread()) return fail("start: not on the main thread");
  // The handler is stored before the loop runs, so `start` has to come before `runLoop`.
  core_->runEventHandler = std::move(handler);
  return {};
}

int App::runLoop() const { return core_->backend->runLoop(); }

void App::run(RunEventHandler handler) const {
  if (auto started = start(std::move(handler)); !started) {
    diag("shell", started.error());
    std::_Exit(1);
  }
  int status = runLoop();
  // Neither execv nor _Exit flushes the C streams, so buffered output would be lost without this.
  std::fflush(nullptr);
  if (core_->restartAfterLoop && !core_->args.empty()) {
    std::vector<char*> argv;
    // execv wants non-const pointers but does not change the strings. They point into the core's
    // arguments, which stay alive through the call.
    for (const auto& arg : core_->args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(programFile().c_str(), argv.data());
    // Reached only when execv fails, since on success it does not return; the process then ends
    // with the loop's status.
    diag("shell", "restart failed");
  }
  // Detached workers may still be running: end without static destructors.
  std::_Exit(status);
}

}  // namespace tessaly::shell
