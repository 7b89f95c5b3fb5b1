// The one interface a platform backend implements. The application shell
// (App, Builder, Window) is written once on top of it; the GTK backend and the
// in-memory test backend are its two implementations. Operations on windows
// and web views are called on the main thread only; `post` and
// `isMainThread` may be called from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/menu.h"
#include "shell/types.h"

namespace tessaly::shell {

using WebViewId = std::uint64_t;
using TrayId = std::uint64_t;

// Cookies of a web view (shell/cookie.h, shell/cookie_jar.h). Declared only:
// X11's headers define None, which a file that includes them first would
// see in WebCookie.
struct WebCookie;
class CookieJar;
// Given the jar of a web view, or the reason there is none.
using CookieJarTask = std::function<void(Result<std::shared_ptr<CookieJar>>)>;

// Everything a backend needs to create one window whose client area is a web
// view. `url` is already resolved: either an absolute address or the shell's
// asset scheme ("<scheme>://localhost/<path>").
struct WebViewSpec {
  std::string label;
  std::string url;
  std::string title;
  int width = 800;
  int height = 600;
  bool resizable = true;
  bool visible = true;
  bool decorations = true;
  bool shadow = true;
  std::string userAgent;  // empty: the engine's own
  std::optional<std::filesystem::path> dataDirectory;
  std::vector<UserScript> scripts;  // run at document creation, in order
  // Families the pages' text may name, each drawn in its stand-ins. They
  // hold for every page of the view's data directory: views that share
  // one get the aliases of the first of them.
  std::vector<FontAlias> fontAliases;
  bool autoplayWithoutGesture = false;
  std::optional<Placeholder> placeholder;
  double zoom = 1.0;     // the page zoom it starts with
  int reservedTop = 0;   // CSS pixels at the top that the page's own title bar takes
};

// What a web view reports back. Every callback runs on the main thread.
struct WebViewCallbacks {
  std::function<void(PageLoadEvent, const std::string& url)> pageLoad;
  // Before a navigation starts: true lets it proceed. The engine may not
  // tell the top frame's navigations from those of the frames inside the
  // page, so this is asked about both; only the page-load events are the
  // top frame's for certain.
  std::function<bool(const std::string& url)> navigation;
  // A script of the program's world in the top frame posted a message
  // (ScriptWorld::Program).
  std::function<void(const std::string& message)> hostMessage;
  // A page asked for a new window. The backend never opens one itself.
  std::function<void(const NewWindowRequest&)> newWindow;
  // Requested (may set the destination) and finished downloads. Returning
  // false cancels a requested download.
  std::function<bool(DownloadEvent&)> download;
  std::function<void(WindowEvent&)> windowEvent;
  // The user changed the page zoom (keys, wheel).
  std::function<void(double level)> zoomChanged;
  // A page asks for a permission; `reply` gives the answer, at once or
  // later (after a prompt), exactly once. Without a handler the backend
  // denies.
  std::function<void(const PermissionRequest&, std::function<void(bool allow)> reply)> permission;
  // A page asks what its permission is; without a handler the engine's own
  // answer stands.
  std::function<PermissionState(const PermissionQuery&)> permissionQuery;
  // The sites whose notifications were allowed (true) or denied (false),
  // handed to the engine before its first page, so that a page of an
  // allowed site sees the permission as granted from the start.
  std::function<std::vector<std::pair<std::string, bool>>()> notificationPermissions;
  // A page shows a notification; without a handler it is dropped.
  std::function<void(PageNotification)> notification;
  // The top frame's page failed to load. True: the handler takes care of
  // it, and the engine shows no error page of its own.
  std::function<bool(const LoadFailure&)> loadFailed;
};

// Hooks the backend's loop calls on the main thread.
struct LoopHooks {
  std::function<void()> ready;  // once, on the loop's first iteration
  // The system asked the program to end (a termination signal, session end).
  std::function<void()> exitRequested;
  // The desktop reports that the network became available (true) or went
  // away (false).
  std::function<void(bool available)> networkChanged;
};

// A tray icon with its menu. With `menuOnLeftClick` false the left button
// never opens the menu; the right button always does.
struct TraySpec {
  std::string id;
  Icon icon;
  std::string tooltip;
  Menu menu;
  bool menuOnLeftClick = false;
};

// What a tray icon reports back, on the main thread.
struct TrayCallbacks {
  std::function<void(const std::string& itemId)> menuItem;
  std::function<void(const TrayIconEvent&)> icon;
  // Whether the desktop shows the icon: a tray host (a panel's notification
  // area) is there to draw it. Reported once while the icon is created and
  // again whenever it changes.
  std::function<void(bool available)> hostAvailable;
};

// Called in the running instance when the program is started again, with the
// new start's arguments, working directory and the activation token its
// launcher gave it (empty when none).
using SecondLaunchHandler = std::function<void(std::vector<std::string> args, std::string workingDirectory,
                                               std::string activationToken)>;

struct BackendSetup {
  std::string identifier;   // reverse-domain application identifier
  std::string assetScheme;  // scheme name of the built-in asset protocol
  AssetLookup assets;
  std::string productName{};  // what the desktop shows as the program's name
  // The product icon: every window's and dialog's icon, and the
  // notifications' when the icon theme does not have one by the identifier.
  std::optional<Icon> icon{};
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Prepares the loop and schedules `hooks.ready`. Called once.
  virtual Result<void> start(const BackendSetup& setup, LoopHooks hooks) = 0;
  // Runs the loop until `quit`; returns the status given to it.
  virtual int runLoop() = 0;
  virtual void quit(int status) = 0;
  // Queues a task to the main thread; false when it cannot be queued (the
  // loop has ended). Thread-safe.
  virtual bool post(std::function<void()> task) = 0;
  virtual bool isMainThread() const = 0;

  virtual Result<WebViewId> createWebView(const WebViewSpec& spec, WebViewCallbacks callbacks) = 0;
  // Destroys the window; its Destroyed event is reported as for any other
  // way a window goes.
  virtual void destroyWebView(WebViewId id) = 0;
  virtual Result<void> navigate(WebViewId id, const std::string& url) = 0;
  virtual Result<void> evaluateScript(WebViewId id, const std::string& script, ScriptWorld world) = 0;
  virtual Result<void> show(WebViewId id) = 0;
  virtual Result<void> hide(WebViewId id) = 0;
  // Brings the window to the front with the keyboard focus. Desktops that
  // keep programs from taking the focus by themselves (Wayland) grant it for
  // `activationToken`, the token of the user's action that asked for the
  // window; an empty token asks without one.
  virtual Result<void> focus(WebViewId id, const std::string& activationToken) = 0;
  virtual Result<void> minimize(WebViewId id) = 0;
  virtual Result<void> unminimize(WebViewId id) = 0;
  virtual Result<void> maximize(WebViewId id) = 0;
  virtual Result<void> unmaximize(WebViewId id) = 0;
  virtual Result<bool> isMaximized(WebViewId id) = 0;
  virtual Result<bool> isVisible(WebViewId id) = 0;
  virtual Result<void> setAlwaysOnTop(WebViewId id, bool on) = 0;
  virtual Result<void> setDecorations(WebViewId id, bool on) = 0;
  virtual Result<void> setShadow(WebViewId id, bool on) = 0;
  virtual Result<void> setBackgroundColor(WebViewId id, Rgba colour) = 0;
  // Lets the window system move the window with the pointer, as a press on
  // a native title bar does, until the button is released. Only while the
  // primary button of the last press on the web view is still held: an
  // error otherwise, because a move begun after the release would leave
  // the window following the pointer.
  virtual Result<void> beginMoveDrag(WebViewId id) = 0;

  // Native opacity of the window: 255 is opaque. An error means it did not
  // take effect (for example no compositor), and callers fall back.
  virtual Result<void> setWindowAlpha(WebViewId id, std::uint8_t alpha) = 0;

  // The per-user folder of the given kind; nullopt when the system has none.
  virtual std::optional<std::filesystem::path> knownFolder(KnownFolder folder) = 0;

  virtual Result<TrayId> createTray(const TraySpec& spec, TrayCallbacks callbacks) = 0;
  virtual Result<void> setTrayMenu(TrayId id, const Menu& menu) = 0;
  virtual Result<void> setTrayVisible(TrayId id, bool visible) = 0;
  virtual void destroyTray(TrayId id) = 0;

  // Makes this process the one running instance of the identifier. Returns
  // true when it is; false when another instance runs and has been handed
  // this start's arguments and working directory (the caller then ends).
  virtual Result<bool> claimSingleInstance(SecondLaunchHandler onSecondLaunch) = 0;

  // Start at login: registers the program (with `args` after it) or removes
  // the registration. Unlike the rest, these two may be called from any
  // thread.
  virtual Result<void> setAutostart(bool enabled, const std::vector<std::string>& args) = 0;
  virtual Result<bool> isAutostartEnabled() = 0;
  // Points an existing registration that starts some other program (an
  // older install, a build folder) or other arguments at this program with
  // `args`; no registration stays none. Any thread.
  virtual Result<void> refreshAutostart(const std::vector<std::string>& args) = 0;

  // The families the desktop shows its own text and its colour emoji in.
  // Main thread.
  virtual DesktopFonts desktopFonts() = 0;

  // Opens an address with the desktop's default handler for it. Main thread.
  virtual Result<void> openUrl(const std::string& url) = 0;

  // --- notifications ----------------------------------------------------------
  // Shows a desktop notification of the application with a title and a
  // body; its look (icon, sound, how long it stays) is the desktop's
  // default. Main thread.
  virtual Result<void> showNotification(const std::string& title, const std::string& body) = 0;

  // A notification of the application (its name and icon) that the user
  // can click; `actions` are told of the click and of its end. Main thread.
  virtual Result<NotificationId> showActionableNotification(const std::string& title, const std::string& body,
                                                            NotificationActions actions) = 0;
  // Takes a notification of showActionableNotification off the desktop; a
  // gone one is left alone. Main thread.
  virtual void closeNotification(NotificationId id) = 0;

  // --- permission prompts ----------------------------------------------------
  // Asks the user, over the window, with Allow and Deny, and returns at
  // once; `reply` is called exactly once on the main thread with the
  // answer.
  virtual void askPermission(WebViewId id, const PermissionPrompt& prompt,
                             std::function<void(PromptAnswer)> reply) = 0;
  // --- update packages --------------------------------------------------------
  // Hands a verified update package to the system's package installer and
  // returns once it has been installed, or with the reason it was not (the
  // installer is missing, the user refused or cancelled the authorisation,
  // the installation failed). The system asks for authorisation and shows
  // its progress itself. Blocks; any thread but the main one.
  virtual Result<void> installPackage(const std::filesystem::path& package) = 0;

  // --- message dialogs -------------------------------------------------------
  // Shows a message box with its icon and one OK button and returns at once,
  // without waiting for the user: the box goes away by itself when OK is
  // pressed (or it is closed). The text is shown as it is, never read as
  // markup or a format. Main thread.
  virtual Result<void> showMessageDialog(const MessageDialog& dialog) = 0;

  // --- cookies of a web view --------------------------------------------------
  // Main thread. Each answers through its callback exactly once, on the main
  // thread: at once, or when the engine has answered.
  // Every cookie of the web view's profile, whatever its site.
  virtual void listCookies(WebViewId id, std::function<void(Result<std::vector<WebCookie>>)> done) = 0;
  // Removes one cookie, given as listCookies gave it.
  virtual void deleteCookie(WebViewId id, const WebCookie& cookie, std::function<void(Result<void>)> done) = 0;
  // Removes the profile's site data of every kind: the cookies of every
  // site, the cache and the storage.
  virtual void clearBrowsingData(WebViewId id, std::function<void(Result<void>)> done) = 0;
  // Hands `task` the web view's cookie jar, or the reason there is none.
  virtual void withCookieJar(WebViewId id, CookieJarTask task) = 0;
  // Calls `changed` on the main thread each time the engine says that a
  // cookie of the web view's profile was added, changed or removed, until
  // the web view goes. An error when the engine does not say so; whoever
  // wants to know must then look for themselves.
  virtual Result<void> watchCookies(WebViewId id, std::function<void()> changed) = 0;
};

}  // namespace tessaly::shell
