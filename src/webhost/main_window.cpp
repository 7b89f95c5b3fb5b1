#include "webhost/main_window.h"

#include "buildsettings/build_settings.h"
#include "signin/tasks.h"
#include "webhost/downloads.h"
#include "webhost/offline.h"
#include "webhost/page_notifications.h"
#include "webhost/page_scripts.h"
#include "webhost/page_zoom.h"
#include "webhost/site_permissions.h"

namespace tessaly::webhost {

shell::Placeholder startPagePlaceholder() {
  return shell::Placeholder{"Loading Tessaly\u2026", shell::Rgba{0xf5, 0xf5, 0xf7, 255},
                            shell::Rgba{0x1d, 0x1d, 0x1f, 255}};
}

std::filesystem::path webViewDataDir(const shell::App& app) {
  auto base = app.appDataDir();
  return (base ? *base : std::filesystem::path(".")) / "webview";
}

void makeBorderless(const shell::Window& window) {
  (void)window.setDecorations(false);
  (void)window.setShadow(true);
}

LifecycleTasks lifecycleTasks() {
  LifecycleTasks tasks;
  tasks.signInNavigation = [](const shell::App& app, const std::string& url) {
    signin::startSignInNavigationTask(app, url);
  };
  tasks.returnHome = [](const shell::App& app, const Url& home) { signin::startReturnHomeTask(app, home.href()); };
  tasks.saveCookies = [](const shell::App&, const shell::Window& window) { signin::startCookieSaveTask(window); };
  return tasks;
}

Result<shell::Window> buildMainWindow(const shell::App& app, const std::string& title,
                                      std::shared_ptr<HomeUrl> home) {
  return buildMainWindow(app, title, std::move(home), lifecycleTasks());
}

shell::WindowOptions mainWindowOptions(const shell::App& app, const std::string& title,
                                      std::shared_ptr<HomeUrl> home, LifecycleTasks tasks) {
  shell::WindowOptions options;
  options.view.label = std::string(kMainWindowLabel);
  options.view.url = std::string(kStartPage);
  options.view.title = title;
  options.view.width = kMainWindowWidth;
  options.view.height = kMainWindowHeight;
  options.view.resizable = true;
  // The tray shell decides when the window is first shown.
  options.view.visible = false;
  // Created with the system frame and a shadow; the frame goes right after.
  options.view.decorations = true;
  options.view.shadow = true;
  options.view.userAgent = std::string(buildsettings::provider::kUserAgent);
  options.view.dataDirectory = webViewDataDir(app);
  // Media may start without a user gesture, as the provider's pages expect.
  options.view.autoplayWithoutGesture = true;

  // At every document's creation: the font fix and the toolbar hider in
  // every frame, then the title bar in the main frame only, in the
  // program's own script world; and the offline page's Retry there too.
  // The provider's font names stand for the desktop's fonts in all of them.
  options.view.scripts = pageScripts();
  options.view.fontAliases = fontAliases(app.desktopFonts());
  options.view.scripts.push_back(offlineRetryScript());
  // The title bar's band stays clear of the window's own overlays (the find
  // bar).
  options.view.reservedTop = kTitleBarHeight;
  // The zoom the user left the pages at last time.
  options.view.zoom = storedZoom(app);
  options.onZoomChanged = [](shell::Window& window, double level) { saveZoom(window.app(), level); };

  // The start page, drawn by the shell until the web view has painted, so
  // that it is there from the first moment the window is; the web view's
  // own copy needs the web process, which takes about a second to start.
  options.view.placeholder = startPagePlaceholder();

  // The handlers reach the application through the window they are handed;
  // the page-load and title bar handlers share the home URL, the download
  // handler keeps the title for its notices.
  options.onPageLoad = [home, tasks](shell::Window& window, const std::string& url, shell::PageLoadEvent event) {
    const shell::App owner = window.app();
    onPageLoad(owner, *home, tasks, window, url, event);
    if (auto recovery = owner.tryState<OfflineRecovery>()) recovery->onPageLoad(url, event);
  };
  options.onNavigation = [](shell::Window&, const std::string& url) { return onNavigation(url); };
  // The title bar's buttons, from the program's own script world.
  options.onHostMessage = [home](shell::Window& window, const std::string& message) {
    onHostMessage(window.app(), *home, message);
  };
  // The web view never opens a second window; the handler does what the
  // request calls for instead.
  options.onNewWindow = [tasks, pace = std::make_shared<HandOffPace>()](shell::Window& window,
                                                                        const shell::NewWindowRequest& request) {
    onNewWindow(window.app(), tasks, *pace, request);
  };
  options.onDownload = [title](shell::Window& window, shell::DownloadEvent& event) {
    return onDownload(window.app(), title, event);
  };
  // What the pages ask beyond showing themselves answers from the state
  // that the setup registers: the remembered permissions and the offline
  // page's schedule.
  options.onPermission = [title](shell::Window& window, const shell::PermissionRequest& request,
                                 std::function<void(bool)> reply) {
    onPermissionRequest(window.app(), title, request, std::move(reply));
  };
  options.onPermissionQuery = [](shell::Window& window, const shell::PermissionQuery& query) {
    return onPermissionQuery(window.app(), query);
  };
  options.notificationPermissions = [](shell::Window& window) { return notificationPermissions(window.app()); };
  options.onNotification = [](shell::Window& window, shell::PageNotification notification) {
    onPageNotification(window.app(), std::move(notification));
  };
  options.onLoadFailed = [](shell::Window& window, const shell::LoadFailure& failure) {
    auto recovery = window.app().tryState<OfflineRecovery>();
    return recovery && recovery->onLoadFailed(failure);
  };
  return options;
}

Result<shell::Window> buildMainWindow(const shell::App& app, const std::string& title,
                                      std::shared_ptr<HomeUrl> home, LifecycleTasks tasks) {
  auto window = app.createWindow(mainWindowOptions(app, title, std::move(home), std::move(tasks)));
  if (!window) return fail(window.error());

  makeBorderless(*window);
  (void)window->setBackgroundColor(kOpaqueWhite);
  return window;
}

void navigateMainWindow(const shell::App& app, const Url& url) {
  if (auto window = app.window(kMainWindowLabel)) (void)window->navigate(url.href());
}

}  // namespace tessaly::webhost
