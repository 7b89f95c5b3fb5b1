// The GTK backend's class and the pieces its source files share. Private to
// src/shell/gtk. It brings GTK in but not WebKit: the program reaches its
// first frame without loading the engine's libraries, which the web engine
// module (web_engine.h) brings in once the first web view is made. The
// engine's objects appear here only as pointers.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/oneshot.h"
#include "shell/backend.h"
#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/start_work.h"
#include "shell/gtk/tray_sni.h"

// WebKit's own declarations of these, for code that holds them without
// calling into the engine.
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserScript WebKitUserScript;
typedef struct _WebKitCookieManager WebKitCookieManager;

namespace tessaly::shell::internal {

class WebEngine;

// How long a web view that waits for its window's first frame waits for a
// window shown at start to be mapped and painted, before it is made anyway.
inline constexpr guint kFirstPaintWait = 1000;  // ms

class GtkBackend;
class NotificationSender;
class InstanceServer;
class SessionEnd;
class StatusNotifierItem;

// A press of a mouse button on a web view, as the window system reported it.
struct PointerPress {
  guint button = 0;
  double xRoot = 0;
  double yRoot = 0;
  guint32 time = 0;
};

// The find bar's widgets (find_bar.cpp).
struct FindBar {
  GtkWidget* bar = nullptr;
  GtkWidget* entry = nullptr;
  GtkWidget* matches = nullptr;  // the number of matches
};

// One window with its web view. Owned by the backend's table; the signal
// handlers of the window and the web view point at it and are disconnected
// before it goes.
struct GtkView {
  GtkBackend* backend = nullptr;
  WebViewId id = 0;
  GtkWidget* window = nullptr;
  // Null until the engine's part is made: a window with a placeholder is on
  // the screen before that (makeEngine).
  WebKitWebView* webView = nullptr;
  WebViewCallbacks callbacks;
  // While the web view is not made yet: what it is to be made from, the
  // operations asked for meanwhile in their order, and the source that
  // makes it.
  std::unique_ptr<WebViewSpec> engineSpec;
  std::vector<std::function<void()>> engineWaiters;
  guint engineSource = 0;
  bool engineAfterPaint = false;
  bool painted = false;  // the window has drawn a frame
  bool paintedBeforeWebView = false;  // ... by the time the web view was made; for tests
  bool decorations = true;
  bool shadow = true;
  GtkCssProvider* background = nullptr;  // the window's background colour
  // The last press on the web view while its button is held: what a move
  // with the pointer starts from. Cleared by its release and once a move
  // has begun from it.
  std::optional<PointerPress> heldPress;
  // The placeholder over the web view until its first paint, the script
  // that reports that paint, the secret its report carries, and the wait
  // after a finished load.
  GtkWidget* placeholder = nullptr;
  WebKitUserScript* paintedScript = nullptr;
  std::string paintedToken;
  guint placeholderGrace = 0;
  // What the window adds over the page: the overlay that holds the web
  // view, the find bar and the placeholder, and the state of the browser
  // features the web view leaves to the program.
  GtkWidget* overlay = nullptr;
  FindBar* findBar = nullptr;
  int reservedTop = 0;  // the page's own title bar, in CSS pixels
  bool fullscreen = false;  // the window, as the window manager last said
  // How many times the window system has made the window the active one
  // (a Wayland compositor's "activated", X11's focused state); for tests.
  int activations = 0;
  // Minimised at the program's request on Wayland, where the compositor
  // never says whether a window is minimised or lets a program restore one.
  bool minimizeRequested = false;
  double wheelZoom = 0;     // smooth Ctrl+wheel scrolling not yet turned into a step
  GtkPrintSettings* printSettings = nullptr;  // the last print's, for the next dialog
  GtkPageSetup* pageSetup = nullptr;
  GtkWidget* printDialog = nullptr;  // while one is open
  // Permission prompts open over the window.
  std::vector<GtkWidget*> prompts;
  // Told of every change to the profile's cookies (watchCookies), through
  // the cookie manager's "changed" signal while there are any.
  std::vector<std::function<void()>> cookieWatchers;
  WebKitCookieManager* watchedCookies = nullptr;
};

// Connects `handler` to `signal` of `instance` with `view` as its data, as
// every handler of a view is: the view's end disconnects them by it.
template <class F>
void connectView(gpointer instance, const char* signal, F* handler, GtkView* view) {
  g_signal_connect(instance, signal, G_CALLBACK(handler), view);
}

// Puts a placeholder in `view`'s overlay, over where its web view goes.
void addPlaceholder(GtkView& view, const Placeholder& placeholder);
// A view's open permission prompts go and answer Deny; the view is going.
void forgetPrompts(GtkView& view);

// The Result a view operation gives back: its own when it returns one.
template <class T>
struct ResultOfT {
  using type = Result<T>;
};
template <class T>
struct ResultOfT<Result<T>> {
  using type = Result<T>;
};
template <class T>
using ResultOf = typename ResultOfT<T>::type;

class GtkBackend final : public Backend {
 public:
  GtkBackend(std::vector<std::string> args, EngineSource engineSource);
  ~GtkBackend() override;

  Result<void> start(const BackendSetup& setup, LoopHooks hooks) override;
  int runLoop() override;
  void quit(int status) override;
  bool post(std::function<void()> task) override;
  bool isMainThread() const override;

  Result<WebViewId> createWebView(const WebViewSpec& spec, WebViewCallbacks callbacks) override;
  void destroyWebView(WebViewId id) override;
  Result<void> navigate(WebViewId id, const std::string& url) override;
  Result<void> evaluateScript(WebViewId id, const std::string& script, ScriptWorld world) override;
  Result<void> show(WebViewId id) override;
  Result<void> hide(WebViewId id) override;
  Result<void> focus(WebViewId id, const std::string& activationToken) override;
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
  DesktopFonts desktopFonts() override;
  Result<void> showNotification(const std::string& title, const std::string& body) override;
  Result<NotificationId> showActionableNotification(const std::string& title, const std::string& body,
                                                    NotificationActions actions) override;
  void closeNotification(NotificationId id) override;
  void askPermission(WebViewId id, const PermissionPrompt& prompt, std::function<void(PromptAnswer)> reply) override;
  Result<void> installPackage(const std::filesystem::path& package) override;
  Result<void> showMessageDialog(const MessageDialog& dialog) override;
  void listCookies(WebViewId id, std::function<void(Result<std::vector<WebCookie>>)> done) override;
  void deleteCookie(WebViewId id, const WebCookie& cookie, std::function<void(Result<void>)> done) override;
  void clearBrowsingData(WebViewId id, std::function<void(Result<void>)> done) override;
  void withCookieJar(WebViewId id, CookieJarTask task) override;
  Result<void> watchCookies(WebViewId id, std::function<void()> changed) override;

  // Lookups for signal handlers and the test probe.
  Result<GtkView*> view(WebViewId id);
  // Carries out `operation` on the view `id`, or says there is no such
  // view. The operation returns nothing, a value, or a Result of its own.
  template <class Operation>
  auto withView(WebViewId id, Operation&& operation) -> ResultOf<std::invoke_result_t<Operation, GtkView&>> {
    auto found = view(id);
    if (!found) return fail(found.error());
    if constexpr (std::is_void_v<std::invoke_result_t<Operation, GtkView&>>) {
      operation(**found);
      return {};
    } else {
      return operation(**found);
    }
  }
  GtkView* viewOf(WebKitWebView* webView);
  // The scheme of the built-in assets; empty when there is none.
  const std::string& assetScheme() const { return setup_.assetScheme; }
  // Called from the window's destroy handler: reports Destroyed and forgets
  // the view.
  void forget(GtkView* view);
  // The remembered notification answers of the views on `context`. Like
  // contextFor, defined in the engine module and called only there.
  std::vector<std::pair<std::string, bool>> notificationPermissionsOf(WebKitWebContext* context);
  // The engine's stand-in camera and microphone in the views made from now
  // on; set by the test probe.
  bool mockCaptureDevices = false;
  // The locale's language names (as g_get_language_names gives them) that
  // the views made from now on spell-check in; the environment's unless the
  // test probe sets them.
  std::optional<std::vector<std::string>> spellingLocale;
  // The view `id` exists but its web view is not made yet: `operation` is
  // kept to run in its turn once it is (or once the view is gone, when it
  // finds no view), and the answer is true.
  bool waitForEngine(WebViewId id, std::function<void()> operation);
  // Makes `view`'s web view, loads its page and runs what waited for it;
  // the web engine is loaded first when this is the first web view.
  void makeEngine(GtkView& view);
  // The view `id` with its web view made, for an operation on the engine:
  // null when the web view is still to come and `later` has been kept to
  // run in its turn (waitForEngine); the error when there is no such view.
  // A view with a web view has its engine loaded (engine()).
  Result<GtkView*> engineView(WebViewId id, std::function<void()> later);
  WebEngine& engine() { return *engine_; }
  // The web context of views with `dataDirectory`, made at the first, with
  // its `fontAliases`; it lives as long as the backend (web_context.cpp, in
  // the engine module).
  Result<WebKitWebContext*> contextFor(const std::optional<std::filesystem::path>& dataDirectory,
                                       const std::vector<FontAlias>& fontAliases);
  // `view`'s window has painted a frame.
  void viewPainted(GtkView& view);
  // Sets up what the start leaves until the first web view is made, after
  // its window's first frame: the watches of the session's end and of the
  // network. Once.
  void startLateWatches();
  // Takes the product icon from the start's worker and makes it the icon of
  // every window and dialog without one of their own; called before the
  // first window or dialog is made and before the icon is used. Once.
  void ensureProductIcon();
  // Waits, for a while, until the start's worker has had fontconfig read
  // its files (start_work.h); called before the first use of fonts.
  void awaitFontconfig();

 private:
  NotificationSender& ensureNotificationSender();

  std::vector<std::string> args_;
  // Where the web engine comes from, and the engine once the first web view
  // has needed it.
  EngineSource engineSource_;
  WebEngine* engine_ = nullptr;
  // What this start's launcher gave it to take the focus with; handed to a
  // running instance by a second start.
  std::string launchActivationToken_;
  bool started_ = false;
  BackendSetup setup_;
  LoopHooks hooks_;
  std::atomic<std::thread::id> mainThread_{};
  std::vector<guint> sources_;  // the signal watches
  guint readySource_ = 0;       // the ready call while it is pending
  guint lateStartSource_ = 0;   // startLateWatches, while it is pending
  bool lateStartDone_ = false;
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

  std::optional<DesktopFonts> desktopFonts_;  // looked up once

  std::map<TrayId, std::unique_ptr<StatusNotifierItem>> trays_;
  TrayId nextTrayId_ = 1;
  // Present while this process is the running instance.
  std::unique_ptr<InstanceServer> instance_;
  // The product icon, decoded once (ensureProductIcon); null when the setup
  // brought none. Its images for a tray icon, or why there are none. Each
  // the start's worker's answer until it is taken.
  ObjectPtr<GdkPixbuf> icon_;
  std::optional<Receiver<PreparedIcon>> iconAnswer_;
  std::optional<Receiver<TrayPixmaps>> trayPixmapsAnswer_;
  std::optional<TrayPixmaps> productTrayPixmaps_;
  // The start's worker's answer that fontconfig has read its files, until
  // the first use of fonts has waited for it.
  std::optional<Receiver<bool>> fontconfigRead_;
  // Made at the first notification, plain or clickable; shared with its
  // calls on the bus.
  std::shared_ptr<NotificationSender> notifications_;
  // Turns the end of the user's session into exit requests.
  std::unique_ptr<SessionEnd> sessionEnd_;
};

// Name the program to the desktop by `setup`'s identifier, which is also
// the desktop entry's file name: the program name and application id
// (before GTK starts), the window class (after).
void setProgramName(const BackendSetup& setup);
void setProgramClass(const BackendSetup& setup);
// The PNG bytes as a picture; null when they are not a PNG. Needs no
// display: the start's worker calls it (start_work.h).
GdkPixbuf* decodeIcon(const std::string& png);
// `icon` at the sizes window managers draw, as far as its own size goes;
// needs no display either.
std::vector<ObjectPtr<GdkPixbuf>> windowIconSizes(GdkPixbuf* icon);
// Gives every window and dialog without an icon of its own these sizes of
// one icon.
void setDefaultWindowIcon(const std::vector<ObjectPtr<GdkPixbuf>>& sizes);

// True for a name that can stand as a file name on its own: letters, digits,
// '.', '-' and '_', not starting with '.'.
bool isPlainName(const std::string& name);

// Gives `window` resize edges of its own for the times it is shown with no
// frame at all (borderless, no compositing manager).
void addResizeEdges(GtkWidget* window);
// Makes the data directory of a web view, the user's own; nothing to do
// without one.
Result<void> prepareDataDirectory(const std::optional<std::filesystem::path>& dataDirectory);
// Calls `changed` when the desktop's network becomes available or goes.
void watchNetwork(std::function<void(bool available)> changed);
// A time stamp for raising `window` that the window manager accepts: the
// current event's, or the X server's time when no event is being handled.
guint32 userTimestamp(GtkWidget* window);
// The X11 window id of a realized window; 0 on other displays.
std::uint64_t x11WindowId(GtkWidget* window);
// Whether `window` is on an X11 display (XWayland included).
bool onX11(GtkWidget* window);
// The activation token this start's launcher gave it, read before GTK
// starts; empty when none.
std::string takeLaunchActivationToken();
// Hands this start's own token to the display once GTK has started, for
// the first window that asks for the focus.
void useLaunchActivationToken(const std::string& token);
// Brings `window` to the front with the focus, with the user's activation
// token where there is one: an xdg-activation token on Wayland, a startup
// id on X11.
void presentWindow(GtkWidget* window, const std::string& activationToken);
// A file URI or a plain path as the path it names.
std::filesystem::path pathFromDestination(const char* destination);

}  // namespace tessaly::shell::internal
