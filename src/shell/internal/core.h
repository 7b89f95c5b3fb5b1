// The shared application core behind every App and Window handle: the
// backend, the registered handlers and facilities, the state registry, the
// event listeners and the table of web-view windows.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/app.h"

namespace tessaly::shell::internal {

struct WindowRecord {
  WebViewId id = 0;
  std::string label;
  std::function<void(Window&, const std::string&, PageLoadEvent)> onPageLoad;
  std::function<bool(Window&, const std::string&)> onNavigation;
  std::function<void(Window&, const NewWindowRequest&)> onNewWindow;
  std::function<bool(Window&, DownloadEvent&)> onDownload;
  std::function<void(Window&, double)> onZoomChanged;
  std::function<void(Window&, const PermissionRequest&, std::function<void(bool)>)> onPermission;
  std::function<PermissionState(Window&, const PermissionQuery&)> onPermissionQuery;
  std::function<std::vector<std::pair<std::string, bool>>(Window&)> notificationPermissions;
  std::function<void(Window&, PageNotification)> onNotification;
  std::function<bool(Window&, const LoadFailure&)> onLoadFailed;
  std::function<void(Window&, const std::string& message)> onHostMessage;
};

struct TrayRecord {
  TrayId id = 0;
  std::string label;  // the program's id of the tray icon
  std::function<void(App&, const std::string&)> onMenuItem;
  std::function<void(App&, const TrayIconEvent&)> onIconEvent;
  std::function<void(App&, bool)> onHostAvailable;
  std::atomic<bool> hostAvailable{true};
};

struct Core : std::enable_shared_from_this<Core> {
  AppConfig config;
  std::vector<std::string> args;
  std::shared_ptr<Clock> clock;
  std::unique_ptr<Backend> backend;
  std::vector<std::unique_ptr<Facility>> facilities;
  SetupStep setup;
  WindowEventHandler windowEventHandler;
  RunEventHandler runEventHandler;

  std::mutex stateMutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state;

  std::mutex listenersMutex;
  std::unordered_map<std::string, std::vector<std::shared_ptr<ErasedListener>>> listeners;

  std::mutex windowsMutex;
  std::vector<std::shared_ptr<WindowRecord>> windows;  // creation order

  std::mutex traysMutex;
  std::vector<std::shared_ptr<TrayRecord>> trays;

  bool readySeen = false;  // main thread only
  bool setupDone = false;  // main thread only; run events reach the handler after it
  struct DeferredExit {
    std::optional<int> code;
    bool restart = false;
  };
  std::optional<DeferredExit> exitAskedBeforeSetup;  // main thread only
  bool ending = false;     // main thread only
  bool restartAfterLoop = false;
  int exitStatus = 0;

  App app() { return App(shared_from_this()); }
  Window windowHandle(const std::string& label) { return Window(shared_from_this(), label); }

  std::optional<WebViewId> idOf(std::string_view label);
  std::shared_ptr<WindowRecord> recordOf(WebViewId id);
  void forget(WebViewId id);
  std::optional<TrayId> trayIdOf(std::string_view label);
  std::shared_ptr<TrayRecord> trayRecordOf(std::string_view label);
  // Takes every tray icon off the desktop and forgets it; main thread.
  void removeTrays();

  // Main-thread entry points from the backend.
  void onReady();
  void onExitRequested(std::optional<int> code, bool restart);
  void finish(int status, bool restart);
  WebViewCallbacks callbacksFor(const std::shared_ptr<WindowRecord>& record);
  TrayCallbacks trayCallbacksFor(const std::shared_ptr<TrayRecord>& record);
};

}  // namespace tessaly::shell::internal
