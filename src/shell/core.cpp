#include "shell/internal/core.h"

#include <algorithm>
#include <utility>

#include "base/diag.h"

namespace tessaly::shell::internal {

std::optional<WebViewId> Core::idOf(std::string_view label) {
  std::lock_guard lock(windowsMutex);
  for (const auto& record : windows) {
    if (record->label == label) return record->id;
  }
  return std::nullopt;
}

std::shared_ptr<WindowRecord> Core::recordOf(WebViewId id) {
  std::lock_guard lock(windowsMutex);
  for (const auto& record : windows) {
    if (record->id == id) return record;
  }
  return nullptr;
}

void Core::forget(WebViewId id) {
  std::lock_guard lock(windowsMutex);
  std::erase_if(windows, [id](const auto& record) { return record->id == id; });
}

std::optional<TrayId> Core::trayIdOf(std::string_view label) {
  std::lock_guard lock(traysMutex);
  for (const auto& record : trays) {
    if (record->label == label) return record->id;
  }
  return std::nullopt;
}

std::shared_ptr<TrayRecord> Core::trayRecordOf(std::string_view label) {
  std::lock_guard lock(traysMutex);
  for (const auto& record : trays) {
    if (record->label == label) return record;
  }
  return nullptr;
}

void Core::removeTrays() {
  std::vector<std::shared_ptr<TrayRecord>> gone;
  {
    std::lock_guard lock(traysMutex);
    gone.swap(trays);
  }
  for (const auto& record : gone) backend->destroyTray(record->id);
}

void Core::onReady() {
  if (readySeen) return;
  readySeen = true;
  if (setup) {
    App handle = app();
    if (auto done = setup(handle); !done) {
      diag("shell", "setup failed: " + done.error());
      finish(1, false);
      return;
    }
  }
  setupDone = true;
  if (auto deferred = std::exchange(exitAskedBeforeSetup, std::nullopt)) {
    onExitRequested(deferred->code, deferred->restart);
    if (ending) return;
  }
  RunEvent ready(RunEvent::Kind::Ready);
  App handle = app();
  if (runEventHandler) runEventHandler(handle, ready);
  for (auto& facility : facilities) facility->onRunEvent(handle, ready);
}

void Core::onExitRequested(std::optional<int> code, bool restart) {
  if (ending) return;
  if (!setupDone) {
    // The program's handlers see no event before its setup has run; a
    // request that comes first waits for it.
    if (!exitAskedBeforeSetup) exitAskedBeforeSetup = DeferredExit{code, restart};
    return;
  }
  RunEvent request(RunEvent::Kind::ExitRequested, code, restart);
  App handle = app();
  if (runEventHandler) runEventHandler(handle, request);
  for (auto& facility : facilities) facility->onRunEvent(handle, request);
  if (request.exitPrevented()) return;
  finish(code.value_or(0), restart);
}

void Core::finish(int status, bool restart) {
  if (ending) return;
  ending = true;
  exitStatus = status;
  restartAfterLoop = restart;
  RunEvent exit(RunEvent::Kind::Exit, status, restart);
  App handle = app();
  if (setupDone && runEventHandler) runEventHandler(handle, exit);
  for (auto& facility : facilities) facility->onRunEvent(handle, exit);

  std::vector<WebViewId> ids;
  {
    std::lock_guard lock(windowsMutex);
    for (const auto& record : windows) ids.push_back(record->id);
  }
  for (WebViewId id : ids) {
    backend->destroyWebView(id);
    forget(id);
  }
  // The tray icons go with the application, so that no desktop panel keeps
  // showing one after the program has ended.
  removeTrays();
  backend->quit(status);
  releaseProgram();
}

void Core::releaseProgram() {
  // Listeners, state and handlers often hold App handles themselves; once
  // the application has ended they are let go so that nothing keeps the
  // core alive in a cycle.
  {
    std::lock_guard lock(listenersMutex);
    listeners.clear();
  }
  {
    std::lock_guard lock(stateMutex);
    state.clear();
  }
  removeTrays();
  setup = nullptr;
  windowEventHandler = nullptr;
  runEventHandler = nullptr;
  facilities.clear();
}

WebViewCallbacks Core::callbacksFor(const std::shared_ptr<WindowRecord>& record) {
  std::weak_ptr<Core> weak = weak_from_this();
  std::weak_ptr<WindowRecord> weakRecord = record;
  WebViewCallbacks callbacks;

  callbacks.pageLoad = [weak, weakRecord](PageLoadEvent event, const std::string& url) {
    auto core = weak.lock();
    auto rec = weakRecord.lock();
    if (!core || !rec) return;
    Window window = core->windowHandle(rec->label);
    if (rec->onPageLoad) rec->onPageLoad(window, url, event);
    for (auto& facility : core->facilities) facility->onPageLoad(window, url, event);
  };
  callbacks.navigation = [weakRecord](const std::string& url) {
    auto rec = weakRecord.lock();
    return !rec || !rec->onNavigation || rec->onNavigation(url);
  };
  callbacks.newWindow = [weakRecord](const NewWindowRequest& request) {
    auto rec = weakRecord.lock();
    if (rec && rec->onNewWindow) rec->onNewWindow(request);
  };
  callbacks.download = [weak, weakRecord](DownloadEvent& event) {
    auto core = weak.lock();
    auto rec = weakRecord.lock();
    if (!core || !rec || !rec->onDownload) return true;
    Window window = core->windowHandle(rec->label);
    return rec->onDownload(window, event);
  };
  callbacks.zoomChanged = [weakRecord](double level) {
    auto rec = weakRecord.lock();
    if (rec && rec->onZoomChanged) rec->onZoomChanged(level);
  };
  callbacks.windowEvent = [weak, weakRecord](WindowEvent& event) {
    auto core = weak.lock();
    auto rec = weakRecord.lock();
    if (!core || !rec) return;
    Window window = core->windowHandle(rec->label);
    if (core->windowEventHandler) core->windowEventHandler(window, event);
    if (event.kind != WindowEvent::Kind::Destroyed) return;
    core->forget(rec->id);
    bool none;
    {
      std::lock_guard lock(core->windowsMutex);
      none = core->windows.empty();
    }
    // As in any windowed application, closing the last window asks the
    // application to end; the run-event handler may hold that back.
    if (none && !core->ending) core->onExitRequested(std::nullopt, false);
  };
  return callbacks;
}

TrayCallbacks Core::trayCallbacksFor(const std::shared_ptr<TrayRecord>& record) {
  std::weak_ptr<Core> weak = weak_from_this();
  std::weak_ptr<TrayRecord> weakRecord = record;
  TrayCallbacks callbacks;
  callbacks.menuItem = [weak, weakRecord](const std::string& itemId) {
    auto core = weak.lock();
    auto rec = weakRecord.lock();
    if (!core || !rec || !rec->onMenuItem) return;
    App handle = core->app();
    rec->onMenuItem(handle, itemId);
  };
  callbacks.icon = [weak, weakRecord](const TrayIconEvent& event) {
    auto core = weak.lock();
    auto rec = weakRecord.lock();
    if (!core || !rec || !rec->onIconEvent) return;
    App handle = core->app();
    rec->onIconEvent(handle, event);
  };
  callbacks.hostAvailable = [weak, weakRecord](bool available) {
    auto core = weak.lock();
    auto rec = weakRecord.lock();
    if (!core || !rec) return;
    // Told once while the icon is made: that sets the fact and is no change.
    const bool before = rec->hostAvailable.exchange(available);
    if (before == available || !rec->onHostAvailable || rec->id == 0) return;
    App handle = core->app();
    rec->onHostAvailable(handle, available);
  };
  return callbacks;
}

}  // namespace tessaly::shell::internal
