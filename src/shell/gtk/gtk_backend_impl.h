// The GTK backend's class and the pieces its source files share. Private to
// src/shell/gtk: this is the one header that brings GTK and WebKit in.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/backend.h"

namespace tessaly::shell::internal {

class GtkBackend;
class InstanceServer;
class StatusNotifierItem;

// A press of a mouse button on a web view, as the window system reported it.
struct PointerPress {
  guint button = 0;
  double xRoot = 0;
  double yRoot = 0;
  guint32 time = 0;
};

// One window with its web view. Owned by the backend's table; the signal
// handlers of the window and the web view point at it and are disconnected
// before it goes.
struct GtkView {
  GtkBackend* backend = nullptr;
  WebViewId id = 0;
  GtkWidget* window = nullptr;
  WebKitWebView* webView = nullptr;
  WebViewCallbacks callbacks;
  bool decorations = true;
  bool shadow = true;
  GtkCssProvider* background = nullptr;  // the window's background colour
  // The last press on the web view while its button is held: what a move
  // with the pointer starts from. Cleared by its release and once a move
  // has begun from it.
  std::optional<PointerPress> heldPress;
  // The placeholder over the web view until its first paint, the script
  // that reports that paint, and the wait after a finished load.
  GtkWidget* placeholder = nullptr;
  WebKitUserScript* paintedScript = nullptr;
  guint placeholderGrace = 0;
};

// Puts `view`'s web view under a placeholder and returns the widget that
// holds both, for the window.
GtkWidget* addPlaceholder(GtkView& view, const Placeholder& placeholder);
// A page load of `view` finished: the placeholder goes shortly unless
// another load has started by then.
void placeholderLoadFinished(GtkView& view);
// The web view has painted: the placeholder goes now.
void removePlaceholder(GtkView& view);
// The view is going: drops what the placeholder holds without touching the
// widgets, which go with the window.
void forgetPlaceholder(GtkView& view);

class GtkBackend final : public Backend {
 public:
  explicit GtkBackend(std::vector<std::string> args);
  ~GtkBackend() override;

  Result<void> start(const BackendSetup& setup, LoopHooks hooks) override;
  int runLoop() override;
  void quit(int status) override;
  bool post(std::function<void()> task) override;
  bool isMainThread() const override;

  Result<WebViewId> createWebView(const WebViewSpec& spec, WebViewCallbacks callbacks) override;
  void destroyWebView(WebViewId id) override;
  Result<void> navigate(WebViewId id, const std::string& url) override;
  Result<void> evaluateScript(WebViewId id, const std::string& script) override;
  Result<void> show(WebViewId id) override;
  Result<void> hide(WebViewId id) override;
  Result<void> focus(WebViewId id) override;
  Result<void> minimize(WebViewId id) override;
  Result<void> unminimize(WebViewId id) override;
  Result<void> maximize(WebViewId id) override;
  Result<void> unmaximize(WebViewId id) override;
  Result<bool> isMaximized(WebViewId id) override;
  Result<bool> isVisible(WebViewId id) override;
  Result<void> setAlwaysOnTop(WebViewId id, bool on) override;
  Result<void> setDecorations(WebViewId id, bool on) override;
  Result<void> setShadow(WebViewId id, bool on) override;
  Result<void> setBackgroundColor(WebViewId id, Rgba colour) override;
  Result<void> beginMoveDrag(WebViewId id) override;

  std::optional<std::filesystem::path> knownFolder(KnownFolder folder) override;

  Result<void> setWindowAlpha(WebViewId id, std::uint8_t alpha) override;
  Result<TrayId> createTray(const TraySpec& spec, TrayCallbacks callbacks) override;
  Result<void> setTrayMenu(TrayId id, const Menu& menu) override;
  Result<void> setTrayVisible(TrayId id, bool visible) override;
  void destroyTray(TrayId id) override;
  Result<bool> claimSingleInstance(SecondLaunchHandler onSecondLaunch) override;
  Result<void> setAutostart(bool enabled, const std::vector<std::string>& args) override;
  Result<bool> isAutostartEnabled() override;
  Result<void> refreshAutostart(const std::vector<std::string>& args) override;
  Result<void> openUrl(const std::string& url) override;
  Result<void> showNotification(const std::string& title, const std::string& body) override;
  Result<void> installPackage(const std::filesystem::path& package) override;
  Result<void> showMessageDialog(const MessageDialog& dialog) override;
  void listCookies(WebViewId id, std::function<void(Result<std::vector<WebCookie>>)> done) override;
  void deleteCookie(WebViewId id, const WebCookie& cookie, std::function<void(Result<void>)> done) override;
  void clearBrowsingData(WebViewId id, std::function<void(Result<void>)> done) override;
  void withCookieJar(WebViewId id, CookieJarTask task) override;

  // Lookups for signal handlers and the test probe.
  Result<GtkView*> view(WebViewId id);
  GtkView* viewOf(WebKitWebView* webView);
  // Called from the window's destroy handler: reports Destroyed and forgets
  // the view.
  void forget(GtkView* view);

 private:
  Result<WebKitWebContext*> contextFor(const std::optional<std::filesystem::path>& dataDirectory);

  std::vector<std::string> args_;
  bool started_ = false;
  BackendSetup setup_;
  LoopHooks hooks_;
  std::atomic<std::thread::id> mainThread_{};
  std::vector<guint> sources_;  // the signal watches
  guint readySource_ = 0;       // the ready call while it is pending
  GMainLoop* loop_ = nullptr;
  std::atomic<bool> quitRequested_{false};
  std::atomic<int> status_{0};

  // `post` checks and attaches under this lock, so that nothing is queued
  // once the loop has ended.
  std::mutex postMutex_;
  bool loopEnded_ = false;

  std::map<WebViewId, std::unique_ptr<GtkView>> views_;
  WebViewId nextId_ = 1;
  // One web context per data directory ("" for views without one).
  std::map<std::string, WebKitWebContext*> contexts_;

  std::map<TrayId, std::unique_ptr<StatusNotifierItem>> trays_;
  TrayId nextTrayId_ = 1;
  // Present while this process is the running instance.
  std::unique_ptr<InstanceServer> instance_;
  // The product icon, decoded once; null when the setup brought none.
  GdkPixbuf* icon_ = nullptr;
};

// Name the program to the desktop by `setup`'s identifier, which is also
// the desktop entry's file name: the program name and application id
// (before GTK starts), the window class (after).
void setProgramName(const BackendSetup& setup);
void setProgramClass(const BackendSetup& setup);
// The PNG bytes as a picture; null when they are not a PNG.
GdkPixbuf* decodeIcon(const std::string& png);
// Gives every window and dialog without an icon of its own `icon`.
void setDefaultWindowIcon(GdkPixbuf* icon);

// True for a name that can stand as a file name on its own: letters, digits,
// '.', '-' and '_', not starting with '.'.
bool isPlainName(const std::string& name);

// Serves `assets` under `scheme` on `context`.
void registerAssetScheme(WebKitWebContext* context, const std::string& scheme, AssetLookup assets);
// Reports the downloads of `context`'s web views to their callbacks.
void connectDownloads(WebKitWebContext* context, GtkBackend* backend);
// A time stamp for raising `window` that the window manager accepts: the
// current event's, or the X server's time when no event is being handled.
guint32 userTimestamp(GtkWidget* window);
// The X11 window id of a realized window; 0 on other displays.
std::uint64_t x11WindowId(GtkWidget* window);
// A file URI or a plain path as the path it names.
std::filesystem::path pathFromDestination(const char* destination);

}  // namespace tessaly::shell::internal
