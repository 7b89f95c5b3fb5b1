// The application shell: an App handle shared by every part of the program,
// Window handles for its web-view windows, and the Builder that assembles
// the application from its facilities and handlers before the loop runs.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "shell/backend.h"
#include "shell/menu.h"
#include "shell/types.h"

namespace tessaly::shell {

namespace internal {
struct Core;

// A listener as the shell keeps it: the payload's type and a call that takes
// a payload of that type.
struct ErasedListener {
  std::type_index type;
  std::function<void(const void* payload)> call;
};
}  // namespace internal

class App;
class WeakApp;
class Window;
class Tray;
class Builder;

// The shell-facing part of the program's configuration record.
struct AppConfig {
  std::string productName;
  std::string version;
  std::string identifier;
  AssetLookup assets;
  // The product icon, as the application's own; the tray shell shows it as
  // the tray icon.
  std::optional<Icon> defaultWindowIcon{};
};

// Options of a web-view window as the program gives them: the web view's
// description and the handlers of what it reports.
struct WindowOptions {
  // The window's label is `view.label`; `view.url` is the first page, a
  // built-in asset path such as "index.html", which the shell resolves
  // against its asset scheme.
  WebViewSpec view;

  // The handlers are kept inside the application, so each is handed the
  // window it acts for (and through it the application) rather than
  // capturing a handle: a captured handle would keep the application alive
  // for ever. They run on the main thread.
  std::function<void(Window&, const std::string& url, PageLoadEvent)> onPageLoad;
  std::function<bool(Window&, const std::string& url)> onNavigation;
  // A message of the program's own scripts in the top frame
  // (ScriptWorld::Program).
  std::function<void(Window&, const std::string& message)> onHostMessage;
  std::function<void(Window&, const NewWindowRequest&)> onNewWindow;
  std::function<bool(Window&, DownloadEvent&)> onDownload;
  // The user changed the page zoom.
  std::function<void(Window&, double level)> onZoomChanged;
  // The page's permission requests and questions, its notifications and a
  // failed load of its top frame; see WebViewCallbacks for each.
  std::function<void(Window&, const PermissionRequest&, std::function<void(bool allow)> reply)> onPermission;
  std::function<PermissionState(Window&, const PermissionQuery&)> onPermissionQuery;
  std::function<std::vector<std::pair<std::string, bool>>(Window&)> notificationPermissions;
  std::function<void(Window&, PageNotification)> onNotification;
  std::function<bool(Window&, const LoadFailure&)> onLoadFailed;
};

// A handle to one web-view window, found by label. Copies are cheap. Calls
// made on the main thread reach the backend at once; from any other thread
// they are queued to the main thread and report only whether they could be
// queued (getters wait for their answer).
class Window {
 public:
  const std::string& label() const { return label_; }
  App app() const;

  Result<void> navigate(const std::string& url) const;
  // In the top document, in the page's world or the program's.
  Result<void> evaluateScript(const std::string& script, ScriptWorld world = ScriptWorld::Page) const;
  Result<void> show() const;
  Result<void> hide() const;
  // `activationToken`: see Backend::focus.
  Result<void> setFocus(const std::string& activationToken = {}) const;
  Result<void> minimize() const;
  Result<void> unminimize() const;
  Result<void> maximize() const;
  Result<void> unmaximize() const;
  Result<bool> isMaximized() const;
  Result<bool> isVisible() const;
  Result<void> setAlwaysOnTop(bool on) const;
  // The window's native opacity, 255 opaque. An error means it did not take
  // effect (no compositing manager, for one) and the window stays opaque.
  Result<void> setWindowAlpha(std::uint8_t alpha) const;
  Result<void> setDecorations(bool on) const;
  Result<void> setShadow(bool on) const;
  Result<void> setBackgroundColor(Rgba colour) const;
  // The window follows the pointer while the primary button of the press
  // on its page is held (the drag area of a frameless window's own title
  // bar). Fails when that press is already over.
  Result<void> beginMoveDrag() const;
  Result<void> destroy() const;
  // Asks the user over the window whether to allow what a page asked for;
  // `reply` runs on the main thread exactly once (Dismissed when the window
  // is gone or the prompt cannot be shown). Main thread.
  void askPermission(const PermissionPrompt& prompt, std::function<void(PromptAnswer)> reply) const;

  // --- cookies of the web view -------------------------------------------
  // These three wait for the engine's answer, so they are for worker
  // threads: on the main thread they fail without asking.
  // Every cookie of the web view's profile, whatever its site.
  Result<std::vector<WebCookie>> cookies() const;
  // Removes one cookie, given as cookies() listed it.
  Result<void> deleteCookie(const WebCookie& cookie) const;
  // Removes the cookies of every site, the cache and the storage.
  Result<void> clearBrowsingData() const;
  // Runs `task` on the main thread with the web view's cookie jar (queued
  // even from the main thread) and does not wait for it. Fails only when it
  // cannot be queued: no such window, or the loop has ended.
  Result<void> withCookieJar(CookieJarTask task) const;
  // From now on, calls `changed` on the main thread whenever the engine
  // says that the profile's cookies changed, for as long as the web view
  // lives. Waits for the main thread, so it is for worker threads. An error
  // when the engine does not tell (the caller then has to list the cookies
  // to know).
  Result<void> watchCookies(std::function<void()> changed) const;

 private:
  friend class App;
  friend struct internal::Core;
  Window(std::shared_ptr<internal::Core> core, std::string label)
      : core_(std::move(core)), label_(std::move(label)) {}

  std::shared_ptr<internal::Core> core_;
  std::string label_;
};

// Options of a tray icon. The handlers run on the main thread. With
// `menuOnLeftClick` false the left button never opens the menu; the right
// button always does.
struct TrayOptions {
  std::string id;  // how the tray icon is found again (`App::trayById`)
  Icon icon;
  std::string tooltip;
  Menu menu;
  bool menuOnLeftClick = false;
  std::function<void(App&, const std::string& itemId)> onMenuItem;
  std::function<void(App&, const TrayIconEvent&)> onIconEvent;
  // The desktop's tray host came (true) or went (false).
  std::function<void(App&, bool available)> onHostAvailable;
};

// A handle to one tray icon, found by id. The same thread rules as for
// Window: on the main thread a call reaches the backend at once; from any
// other thread it is queued and reports only whether it could be queued.
// The shell removes every tray icon when the application ends.
class Tray {
 public:
  const std::string& id() const { return id_; }
  App app() const;

  Result<void> setMenu(Menu menu) const;
  Result<void> setVisible(bool visible) const;
  // Whether the desktop shows the icon, as the backend last reported it
  // (true until it has said otherwise). Without a tray host nothing on the
  // screen leads back to a hidden window. Any thread.
  bool hostAvailable() const;

 private:
  friend class App;
  Tray(std::shared_ptr<internal::Core> core, std::string id) : core_(std::move(core)), id_(std::move(id)) {}

  std::shared_ptr<internal::Core> core_;
  std::string id_;
};

// A part of the shell that the builder initialises in registration order.
class Facility {
 public:
  virtual ~Facility() = default;
  virtual std::string_view name() const = 0;
  // Runs while the application is built, before the loop; an error ends
  // the build.
  virtual Result<void> init(App& app);
  // Told of the page-load events of every web view, on the main thread.
  virtual void onPageLoad(Window& window, const std::string& url, PageLoadEvent event);
  // Told of every run event after the program's run-event handler.
  virtual void onRunEvent(App& app, const RunEvent& event);
};

using SetupStep = std::function<Result<void>(App&)>;
using WindowEventHandler = std::function<void(Window&, WindowEvent&)>;
using RunEventHandler = std::function<void(App&, RunEvent&)>;

// An application event is a payload type that carries the name the event is
// known by as `kName`, one type for each name:
//   struct TrayAction { static constexpr std::string_view kName = "tray:action"; std::string itemId; };
template <class E>
concept Event = std::is_same_v<std::remove_cvref_t<decltype(E::kName)>, std::string_view>;

// The handle every part of the program holds. Copies share one application.
class App {
 public:
  const AppConfig& config() const;
  // The process command line, program name first.
  const std::vector<std::string>& args() const;
  Clock& clock() const;
  // A handle that does not keep the application alive.
  WeakApp weak() const;

  // State registry, looked up by type. `manage` keeps the first value
  // registered for a type and reports whether this one was taken.
  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return manageErased(typeid(T), std::static_pointer_cast<void>(std::move(value)));
  }
  template <class T>
  std::shared_ptr<T> tryState() const {
    return std::static_pointer_cast<T>(stateErased(typeid(T)));
  }

  // Application events. Listeners are called on the emitting thread, in the
  // order they were added, with the emitted payload. Remote pages receive
  // nothing.
  template <Event E>
  void listen(std::function<void(const E&)> listener) const {
    listenErased(E::kName, internal::ErasedListener{typeid(E), [listener = std::move(listener)](const void* payload) {
                                                      listener(*static_cast<const E*>(payload));
                                                    }});
  }
  template <Event E>
  void emit(const E& payload) const {
    emitErased(E::kName, typeid(E), &payload);
  }

  // Runs a task on the main thread, handed the application; false when it
  // could not be queued. The queued task holds no App, so a task the loop
  // never runs keeps nothing alive; one whose application is gone by its
  // turn does not run.
  bool queue(std::function<void(App&)> task) const;
  bool onMainThread() const;

  Result<Window> createWindow(WindowOptions options) const;
  std::optional<Window> window(std::string_view label) const;
  // Every web-view window, in creation order.
  std::vector<Window> windows() const;

  // Creates a tray icon; on the main thread only. The id must be new.
  Result<Tray> createTray(TrayOptions options) const;
  std::optional<Tray> trayById(std::string_view id) const;

  const std::optional<Icon>& defaultWindowIcon() const;

  // The desktop's interface and colour-emoji font families. Main thread.
  DesktopFonts desktopFonts() const;

  // The program's per-user data folder: the roaming application-data folder
  // joined with the identifier.
  Result<std::filesystem::path> appDataDir() const;
  std::optional<std::filesystem::path> knownFolder(KnownFolder folder) const;

  // Shows a message box (title, text, OK) and does not wait for it. On the
  // main thread it is shown at once; from any other thread it is queued to
  // the main thread, and the result says only whether it could be.
  Result<void> showMessage(MessageDialog dialog) const;

  // Asks the application to end with `status`. The request goes through the
  // run-event handler like any other exit request.
  void exit(int status) const;
  // Ends the application and starts it again; cannot be held back.
  void restart() const;

  // Runs the loop: the setup step, then events until the application ends.
  // `run` cleans up and ends the process without static destructors;
  // `start` and `runLoop` are its two halves, for callers that drive the
  // loop themselves (tests with the in-memory backend).
  [[noreturn]] void run(RunEventHandler handler) const;
  Result<void> start(RunEventHandler handler) const;
  int runLoop() const;

  Backend& backend() const;

 private:
  friend class Builder;
  friend class WeakApp;
  friend class Window;
  friend class Tray;
  friend struct internal::Core;
  explicit App(std::shared_ptr<internal::Core> core) : core_(std::move(core)) {}
  bool manageErased(std::type_index type, std::shared_ptr<void> value) const;
  std::shared_ptr<void> stateErased(std::type_index type) const;
  void listenErased(std::string_view name, internal::ErasedListener listener) const;
  void emitErased(std::string_view name, std::type_index type, const void* payload) const;

  std::shared_ptr<internal::Core> core_;
};

// A handle that does not keep the application alive, for what runs as long
// as the application or longer (a worker that loops until the application
// is gone, a handler the backend keeps): it takes a full handle for each
// turn and lets go of it in between. The application's clock stays usable
// after the application has gone, so that a worker asleep on it wakes.
class WeakApp {
 public:
  WeakApp() = default;
  // The application, or nothing once it is gone.
  std::optional<App> lock() const;
  Clock& clock() const { return *clock_; }

 private:
  friend class App;
  WeakApp(std::weak_ptr<internal::Core> core, std::shared_ptr<Clock> clock)
      : core_(std::move(core)), clock_(std::move(clock)) {}

  std::weak_ptr<internal::Core> core_;
  std::shared_ptr<Clock> clock_;
};

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  Builder& facility(std::unique_ptr<Facility> facility);
  Builder& setup(SetupStep step);
  Builder& onWindowEvent(WindowEventHandler handler);
  Builder& args(std::vector<std::string> args);
  // The application's clock; the system clock when none is given. Shared,
  // so that workers asleep on it outlive neither it nor each other's
  // owner.
  Builder& clock(std::shared_ptr<Clock> clock);

  // Starts the backend's loop machinery and initialises the facilities in
  // registration order. An error names the failing facility.
  Result<App> build(AppConfig config, std::unique_ptr<Backend> backend);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// The desktop's network came or went.
struct NetworkChanged {
  static constexpr std::string_view kName = "network:changed";
  bool available = false;
};

// The scheme of the built-in asset protocol and the address of an asset.
inline constexpr std::string_view kAssetScheme = "tessaly";
std::string assetUrl(std::string_view path);

}  // namespace tessaly::shell
