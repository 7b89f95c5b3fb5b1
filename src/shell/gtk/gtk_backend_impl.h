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
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "shell/backend.h"
#include "shell/gtk/glib_ptr.h"

namespace tessaly::shell::internal {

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

// The engine's name of a script world: none for the page's own.
inline const char* scriptWorldName(ScriptWorld world) {
  return world == ScriptWorld::Program ? "tessaly-program" : nullptr;
}

// Puts a placeholder in `view`'s overlay, over where its web view goes.
void addPlaceholder(GtkView& view, const Placeholder& placeholder);
// The web view has been made: its first paint is to be reported through
// the asset scheme `scheme` (without one, only a finished load or a web
// process gone takes the placeholder away).
void watchPlaceholderPaint(GtkView& view, const std::string& scheme);
// Whether `path`, asked of the asset scheme, is a placeholder's paint
// report; if so it is handled: the placeholder of the view that asked goes
// when the report carries that view's secret.
bool takePaintReport(GtkBackend& backend, WebKitURISchemeRequest* request, std::string_view path);
// A page load of `view` finished: the placeholder goes shortly unless
// another load has started by then.
void placeholderLoadFinished(GtkView& view);
// The web view has painted: the placeholder goes now.
void removePlaceholder(GtkView& view);
// The view is going: drops what the placeholder holds without touching the
// widgets, which go with the window.
void forgetPlaceholder(GtkView& view);

// The browser's keys and buttons (shortcuts.cpp): print, zoom, find,
// fullscreen, back and forward, connected to a new view; `zoom` is the
// level it starts with.
void connectBrowserFeatures(GtkView& view, double zoom);
// The view is going: drops what the features hold.
void forgetBrowserFeatures(GtkView& view);
// Zoom (zoom.cpp): sets the page zoom, within the zoom ladder's range; a
// change the user made is reported to the view's callback.
void setZoom(GtkView& view, double level, bool byUser);
// Print (print.cpp): the toolkit's print dialog for the page, once at a
// time.
void openPrintDialog(GtkView& view);
// Find in page (find_bar.cpp): the bar over the page's top right corner,
// below the page's title bar.
GtkWidget* newFindBar(GtkView& view);
void openFindBar(GtkView& view);
void placeFindBar(GtkView& view);
void forgetFindBar(GtkView& view);
// Spell checking in text fields (spelling.cpp), in the languages of the
// user's locale that have a dictionary; off when the locale names no
// language (the "C" locale) or none of them has one.
void enableSpellChecking(WebKitWebContext* context, const char* const* languageNames);
// Has the web views of `content` turn on `context`'s spell checking, in the
// languages of `languageNames` (as g_get_language_names gives them), when
// one of their text fields is first focused, reported through the asset
// scheme `scheme` (at once without one); nothing to do when the locale
// names no language or the context's checking is already set up.
void spellCheckFromFirstEdit(WebKitUserContentManager* content, WebKitWebContext* context,
                             const char* const* languageNames, const std::string& scheme);
// Whether `path`, asked of the asset scheme, is a first-edit report; if so
// it is handled: the report with the secret of the asking view's context
// starts that context's spell checking.
bool takeFirstEditReport(WebKitURISchemeRequest* request, std::string_view path);
// Whether a first edit has set up `context`'s spell checking.
bool spellingStarted(WebKitWebContext* context);
// The spelling languages to offer for the locale's language names (as
// g_get_language_names gives them): plain language and territory codes,
// without the "C" locale, encodings or modifiers, each once.
std::vector<std::string> spellingCandidates(const char* const* languageNames);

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
  // The remembered notification answers of the views on `context`.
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
  // Makes `view`'s web view, loads its page and runs what waited for it.
  void makeEngine(GtkView& view);
  // `view`'s window has painted a frame.
  void viewPainted(GtkView& view);

 private:
  NotificationSender& ensureNotificationSender();
  Result<WebKitWebContext*> contextFor(const std::optional<std::filesystem::path>& dataDirectory);

  std::vector<std::string> args_;
  // What this start's launcher gave it to take the focus with; handed to a
  // running instance by a second start.
  std::string launchActivationToken_;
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

  std::optional<DesktopFonts> desktopFonts_;  // looked up once

  std::map<TrayId, std::unique_ptr<StatusNotifierItem>> trays_;
  TrayId nextTrayId_ = 1;
  // Present while this process is the running instance.
  std::unique_ptr<InstanceServer> instance_;
  // The product icon, decoded once; null when the setup brought none.
  ObjectPtr<GdkPixbuf> icon_;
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
// The PNG bytes as a picture; null when they are not a PNG.
GdkPixbuf* decodeIcon(const std::string& png);
// Gives every window and dialog without an icon of its own `icon`.
void setDefaultWindowIcon(GdkPixbuf* icon);

// True for a name that can stand as a file name on its own: letters, digits,
// '.', '-' and '_', not starting with '.'.
bool isPlainName(const std::string& name);

// Gives `window` resize edges of its own for the times it is shown with no
// frame at all (borderless, no compositing manager).
void addResizeEdges(GtkWidget* window);
// Makes the data directory of a web view, the user's own; nothing to do
// without one.
Result<void> prepareDataDirectory(const std::optional<std::filesystem::path>& dataDirectory);
// Serves `assets` under `scheme` on `context`, and the placeholders' paint
// reports of `backend`'s views.
void registerAssetScheme(WebKitWebContext* context, const std::string& scheme, AssetLookup assets,
                         GtkBackend* backend);
// Reports the downloads of `context`'s web views to their callbacks.
void connectDownloads(WebKitWebContext* context, GtkBackend* backend);
// Reports a view's permission requests and queries, notifications and
// failed loads to its callbacks (page_requests.cpp).
void connectPageRequests(GtkView& view);
// The view is going: its open prompts go and answer Deny.
void forgetPrompts(GtkView& view);
// The view is going: its cookie watchers are told no more.
void forgetCookieWatchers(GtkView& view);
// Hands `context`'s engine the remembered notification answers when it
// asks for them.
void initializeNotificationPermissions(WebKitWebContext* context, GtkBackend* backend);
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
