/*
 * Runs the application's life from ready to exit and carries backend events to the program's
 * handlers and the facilities. The flags readySeen, setupDone and ending move one way only and
 * decide which events may still be delivered. Windows and trays are kept in lists, each under its
 * own mutex, and handlers and backend calls run after the lock is released, since they may come
 * back into these methods. The callbacks given to the backend reach the application and its
 * records through weak pointers.
 */
#include "shell/internal/core.h"

#include <algorithm>
#include <utility>

#include "base/diag.h"

namespace tessaly::shell::internal {

// The id is a snapshot: the window may be forgotten as soon as the lock is released, so callers
// must cope with an id that has gone stale.
std::optional<WebViewId> Core::idOf(std::string_view label) {
  std::lock_guard lock(windowsMutex);
  for (const auto& record : windows) {
    if (record->label == label) return record->id;
  }
  return std::nullopt;
}

// The shared pointer keeps the record usable even if forget takes it off the list meanwhile.
std::shared_ptr<WindowRecord> Core::recordOf(WebViewId id) {
  std::lock_guard lock(windowsMutex);
  for (const auto& record : windows) {
    if (record->id == id) return record;
  }
  return nullptr;
}

// An unknown id is ignored, so finish and the Destroyed event can both forget the same window.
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

// The list is emptied under the lock but the icons are destroyed outside it, so a callback from
// the backend can look up trays without meeting a held lock.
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
    // On failure setupDone stays false, so finish tells the facilities of the exit but not the
    // program's run-event handler.
    if (auto done = setup(handle); !done) {
      diag("shell", "setup failed: " + done.error());
      finish(1, false);
      return;
    }
  }
  setupDone = true;
  // The stored request is cleared and replayed now that setupDone is true, so it is not deferred
  // again. If it ends the application, Ready is never sent; if a handler prevents it, start-up
  // goes on.
  if (auto deferred = std::exchange(exitAskedBeforeSetup, std::nullopt)) {
    onExitRequested(deferred->code, deferred->restart);
    if (ending) return;
  }
  RunEvent ready(RunEvent::Kind::Ready);
  App handle = app();
  if (runEventHandler) runEventHandler(handle, ready);
  for (auto& facility : facilities) facility->onRunEvent(handle, ready);
}

// An exit that can be refused, unlike finish. Before setup is done only the first request is kept:
// code 2 followed by code 5 is replayed as 2. A request without a code ends with status 0.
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
  // Looked at only after the program's handler and all facilities have seen the request, so one
  // that prevents the exit does not hide it from the rest.
  if (request.exitPrevented()) return;
  finish(code.value_or(0), restart);
}

void Core::finish(int status, bool restart) {
  if (ending) return;
  // Set before anything is torn down: destroying the last window below may report Destroyed, which
  // must not ask for another exit, and a nested finish returns at once.
  ending = true;
  exitStatus = status;
  restartAfterLoop = restart;
  RunEvent exit(RunEvent::Kind::Exit, status, restart);
  App handle = app();
  if (setupDone && runEventHandler) runEventHandler(handle, exit);
  for (auto& facility : facilities) facility->onRunEvent(handle, exit);

  // The ids are copied because destroying a web view can bring a Destroyed event, whose callback
  // locks windowsMutex and changes the list.
  std::vector<WebViewId> ids;
  {
    std::lock_guard lock(windowsMutex);
    for (const auto& record : windows) ids.push_back(record->id);
  }
  for (WebViewId id : ids) {
    backend->destroyWebView(id);
    // Drops the record whether or not the backend has reported the window as destroyed.
    forget(id);
  }
  // The tray icons go with the application, so that no desktop panel keeps
  // showing one after the program has ended.
  removeTrays();
  backend->quit(status);
}

namespace {

// What a web view's callbacks reach: the application and the window's
// record, both weakly, since the backend that keeps the callbacks belongs
// to the application.
struct WindowReach {
  std::weak_ptr<Core> core;
  std::weak_ptr<WindowRecord> record;

  // Runs `use` with the live core, the record and the window's handle, or
  // answers `otherwise` when either has gone.
  template <class R, class F>
  R answer(R otherwise, F&& use) const {
    // These two locked pointers last until `use` returns, so a handler that closes its own window
    // does not free the record it is running from.
    auto alive = core.lock();
    auto rec = record.lock();
    if (!alive || !rec) return otherwise;
    Window window = alive->windowHandle(rec->label);
    return use(*alive, *rec, window);
  }
  template <class F>
  void run(F&& use) const {
    auto alive = core.lock();
    auto rec = record.lock();
    if (!alive || !rec) return;
    Window window = alive->windowHandle(rec->label);
    use(*alive, *rec, window);
  }
};

}  // namespace

// The optional callbacks further down are installed only if their handler is already in the
// record, so those handlers must be set before this call. The others are always installed and
// check for a handler at each event.
WebViewCallbacks Core::callbacksFor(const std::shared_ptr<WindowRecord>& shared) {
  const WindowRecord& record = *shared;
  const WindowReach reach{weak_from_this(), shared};
  WebViewCallbacks callbacks;

  callbacks.pageLoad = [reach](PageLoadEvent event, const std::string& url) {
    reach.run([&](Core& core, WindowRecord& rec, Window& window) {
      if (rec.onPageLoad) rec.onPageLoad(window, url, event);
      for (auto& facility : core.facilities) facility->onPageLoad(window, url, event);
    });
  };
  callbacks.navigation = [reach](const std::string& url) {
    // True lets the navigation go ahead: that is the answer without a handler, and also once the
    // application or the window has gone.
    return reach.answer(true, [&](Core&, WindowRecord& rec, Window& window) {
      return !rec.onNavigation || rec.onNavigation(window, url);
    });
  };
  callbacks.newWindow = [reach](const NewWindowRequest& request) {
    reach.run([&](Core&, WindowRecord& rec, Window& window) {
      if (rec.onNewWindow) rec.onNewWindow(window, request);
    });
  };
  callbacks.hostMessage = [reach](const std::string& message) {
    reach.run([&](Core&, WindowRecord& rec, Window& window) {
      if (rec.onHostMessage) rec.onHostMessage(window, message);
    });
  };
  callbacks.download = [reach](DownloadEvent& event) {
    return reach.answer(true, [&](Core&, WindowRecord& rec, Window& window) {
      return !rec.onDownload || rec.onDownload(window, event);
    });
  };
  callbacks.zoomChanged = [reach](double level) {
    reach.run([&](Core&, WindowRecord& rec, Window& window) {
      if (rec.onZoomChanged) rec.onZoomChanged(window, level);
    });
  };
  // A missing handler stays missing, so that the backend's own default
  // (deny, the engine's answer, drop) applies.
  if (record.onPermission) {
    callbacks.permission = [reach](const PermissionRequest& request, std::function<void(bool)> reply) {
      // The reply is moved only when the handler really runs. Otherwise it is still whole here and
      // is answered with a denial, so the page's request is not left open.
      auto handled = reach.answer(false, [&](Core&, WindowRecord& rec, Window& window) {
        rec.onPermission(window, request, std::move(reply));
        return true;
      });
      if (!handled && reply) reply(false);
    };
  }
  if (record.onPermissionQuery) {
    callbacks.permissionQuery = [reach](const PermissionQuery& query) {
      return reach.answer(PermissionState::Prompt, [&](Core&, WindowRecord& rec, Window& window) {
        return rec.onPermissionQuery(window, query);
      });
    };
  }
  if (record.notificationPermissions) {
    callbacks.notificationPermissions = [reach] {
      return reach.answer(std::vector<std::pair<std::string, bool>>{},
                          [&](Core&, WindowRecord& rec, Window& window) { return rec.notificationPermissions(window); });
    };
  }
  if (record.onNotification) {
    callbacks.notification = [reach](PageNotification notification) {
      reach.run([&](Core&, WindowRecord& rec, Window& window) { rec.onNotification(window, std::move(notification)); });
    };
  }
  if (record.onLoadFailed) {
    callbacks.loadFailed = [reach](const LoadFailure& failure) {
      return reach.answer(false, [&](Core&, WindowRecord& rec, Window& window) { return rec.onLoadFailed(window, failure); });
    };
  }
  callbacks.windowEvent = [reach](WindowEvent& event) {
    reach.run([&](Core& core, WindowRecord& rec, Window& window) {
      if (core.windowEventHandler) core.windowEventHandler(window, event);
      // The handler above sees Destroyed while the window is still listed, so lookups by its label
      // work there; only afterwards is the record forgotten.
      if (event.kind != WindowEvent::Kind::Destroyed) return;
      core.forget(rec.id);
      bool none;
      {
        // The lock ends with this block because the exit request can run into finish, which takes
        // the same mutex.
        std::lock_guard lock(core.windowsMutex);
        none = core.windows.empty();
      }
      // As in any windowed application, closing the last window asks the
      // application to end; the run-event handler may hold that back.
      if (none && !core.ending) core.onExitRequested(std::nullopt, false);
    });
  };
  return callbacks;
}

// The tray's handlers are read from the record at each event, and the locked pointers keep the
// record alive while one runs, even if it removes the tray.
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
    // Only a real change on a finished icon is passed on. A value told while the id is still 0 is
    // stored silently; if that was true, a later false calls the handler, and a second false
    // equals the stored value and is dropped.
    if (before == available || !rec->onHostAvailable || rec->id == 0) return;
    App handle = core->app();
    rec->onHostAvailable(handle, available);
  };
  return callbacks;
}

}  // namespace tessaly::shell::internal
