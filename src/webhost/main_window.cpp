#include "webhost/main_window.h"

#include "buildsettings/build_settings.h"

namespace tessaly::webhost {

std::filesystem::path webViewDataDir(const shell::App& app) {
  auto base = app.appDataDir();
  return (base ? *base : std::filesystem::path(".")) / "webview";
}

void makeBorderless(const shell::Window& window) {
  (void)window.setDecorations(false);
  (void)window.setShadow(true);
}

Result<shell::Window> buildMainWindow(const shell::App& app, const std::string& title,
                                      std::shared_ptr<HomeUrl> home) {
  shell::WindowOptions options;
  options.label = std::string(kMainWindowLabel);
  options.firstPage = std::string(kStartPage);
  options.title = title;
  options.width = kMainWindowWidth;
  options.height = kMainWindowHeight;
  options.resizable = true;
  // The tray shell decides when the window is first shown.
  options.visible = false;
  // Created with the system frame and a shadow; the frame goes right after.
  options.decorations = true;
  options.shadow = true;
  options.userAgent = std::string(buildsettings::provider::kUserAgent);
  options.dataDirectory = webViewDataDir(app);
  // Media may start without a user gesture, as the provider's pages expect.
  options.autoplayWithoutGesture = true;

  // Page scripts, run at document creation in this order: the font fix (all
  // frames), the provider toolbar hider (all frames), then the window chrome
  // with the title bar (main frame only). None is registered yet; they join
  // `options.scripts` in that order together with their texts.

  // The page-load handler will run the page scripts again on every load and,
  // after a provider page has loaded, follow its region and save the
  // sign-in; for now a load needs nothing.
  options.onPageLoad = [home](shell::Window&, const std::string&, shell::PageLoadEvent) {};
  // Every navigation proceeds until the chrome-action, sign-in and
  // outside-link rules take their place here.
  options.onNavigation = [home](const std::string&) { return true; };
  // The window never opens a second window: a request for one is refused.
  options.onNewWindow = [home](const std::string&) {};
  // Downloads proceed to the engine's default place until the Downloads
  // folder rule takes over.
  options.onDownload = [](shell::Window&, shell::DownloadEvent&) { return true; };

  auto window = app.createWindow(std::move(options));
  if (!window) return fail(window.error());

  makeBorderless(*window);
  (void)window->setBackgroundColor(kOpaqueWhite);
  return window;
}

void navigateMainWindow(const shell::App& app, const Url& url) {
  if (auto window = app.window(kMainWindowLabel)) (void)window->navigate(url.href());
}

}  // namespace tessaly::webhost
