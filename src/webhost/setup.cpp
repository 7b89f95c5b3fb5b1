#include "webhost/setup.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

#include "signin/cookie_store.h"
#include "signin/lifecycle.h"
#include "signin/tasks.h"
#include "trayshell/tray.h"
#include "trayshell/tray_state.h"
#include "trayshell/window_state.h"
#include "webhost/home_url.h"
#include "webhost/main_window.h"
#include "webhost/offline.h"
#include "webhost/site_permissions.h"
#include "webhost/tray_action.h"

namespace tessaly::webhost {
namespace {

// What the steps hand on to the ones after them.
struct SetupContext {
  shell::App app;
  StartupParameters params;
  std::shared_ptr<HomeUrl> home;
  std::optional<shell::Window> mainWindow;
};

using StepAction = Result<void> (*)(SetupContext&);

struct Step {
  std::string_view name;  // opens the error text of a failing step
  StepAction run;
};

Result<void> initialiseTrayShell(SetupContext& ctx) {
  return trayshell::initTrayShell(ctx.app, trayBaseConfig(ctx.params.appTitle));
}

Result<void> prepareHomeUrl(SetupContext& ctx) {
  // A sign-in of the China region in the cookie store outweighs the stored
  // preference.
  const std::optional<std::string> regionHint = signin::storedRegionHint(*signin::cookieStore(ctx.app));
  auto initial = initialHomeUrl(ctx.params.mainUrl, regionHint, storedHostPreference(ctx.app));
  if (!initial) return fail(initial.error());
  if (initial->preferenceToSave) saveHostPreference(ctx.app, *initial->preferenceToSave);
  ctx.home = std::make_shared<HomeUrl>(std::move(initial->url));
  return {};
}

Result<void> prepareDataDirectory(SetupContext& ctx) {
  // A folder that cannot be made is left to the web engine to report.
  std::error_code ignored;
  std::filesystem::create_directories(webViewDataDir(ctx.app), ignored);
  return {};
}

// The remembered answers to the pages' permission requests, and the
// offline page's reload schedule, are in place before the first page.
Result<void> pageServices(SetupContext& ctx) {
  manageSitePermissions(ctx.app);
  manageOfflineRecovery(ctx.app, ctx.home);
  return {};
}

Result<void> createMainWindow(SetupContext& ctx) {
  auto window = buildMainWindow(ctx.app, ctx.params.appTitle, ctx.home);
  if (!window) return fail(window.error());
  ctx.mainWindow = std::move(*window);
  return {};
}

Result<void> createTrayIcon(SetupContext& ctx) { return trayshell::createTray(ctx.app, ctx.params.appTitle); }

Result<void> startupWindowState(SetupContext& ctx) {
  trayshell::applyStartupWindowState(ctx.app);
  return {};
}

// Whatever opacity the settings held is in effect only until here: the
// record goes back to 1.0 (a failed write is let go) and so does the window.
Result<void> resetOpacity(SetupContext& ctx) {
  if (auto state = trayshell::trayBaseState(ctx.app)) (void)trayshell::resetStoredOpacity(*state);
  trayshell::applyOpacity(ctx.app, 1.0);
  return {};
}

Result<void> borderlessAgain(SetupContext& ctx) {
  if (auto window = ctx.app.window(kMainWindowLabel)) makeBorderless(*window);
  return {};
}

// The tray's Quit and an update installation save the sign-in first.
Result<void> saveCookiesBeforeQuitting(SetupContext& ctx) {
  trayshell::setBeforeQuitHook(ctx.app, [](const shell::App& app) { signin::saveMainWindowCookies(app); });
  return {};
}

// Puts the stored sign-in back, then sends the window home and polls.
Result<void> startCookieRestore(SetupContext& ctx) {
  return signin::startCookieRestoreTask(ctx.app, *ctx.mainWindow, ctx.home->get().href());
}

Result<void> listenForTrayActions(SetupContext& ctx) {
  // The listener is kept inside the application: it holds it weakly.
  ctx.app.listen<trayshell::TrayAction>([weak = ctx.app.weak(), home = ctx.home](const trayshell::TrayAction& action) {
    if (auto app = weak.lock()) onTrayAction(*app, *home, action.itemId);
  });
  return {};
}

// The steps in their order.
constexpr Step kSteps[] = {
    // Reads the settings file and registers the settings record and the
    // quitting flag.
    {"tray shell", initialiseTrayShell},
    {"home URL", prepareHomeUrl},
    {"data directory", prepareDataDirectory},
    {"page services", pageServices},
    {"main window", createMainWindow},
    {"tray", createTrayIcon},
    // Shows the window unless the program was started minimised.
    {"window state", startupWindowState},
    {"opacity", resetOpacity},
    // The frame is turned off once more, now that the window may have been
    // shown and the window manager may have framed it on the way.
    {"borderless", borderlessAgain},
    {"before-quit hook", saveCookiesBeforeQuitting},
    // The window shows the start page until the restore sends it home.
    {"cookie restore task", startCookieRestore},
    {"tray actions", listenForTrayActions},
};

}  // namespace

trayshell::TrayBaseConfig trayBaseConfig(std::string appTitle) {
  trayshell::TrayBaseConfig config;
  config.appName = std::move(appTitle);
  config.extraMenuItems = {{"refresh", "Refresh"}, {"sign-out", "Sign Out"}};
  config.settingDefaults = {{"opacity", 1.0}};
  // The menu shows the window and never hides it, and has no always-on-top
  // switch.
  config.showHideItem = false;
  config.showAlwaysOnTopItem = false;
  return config;
}

shell::SetupStep setupStep(StartupParameters params) {
  return [params = std::move(params)](shell::App& app) -> Result<void> {
    SetupContext ctx{app, params, nullptr, std::nullopt};
    for (const Step& step : std::span(kSteps)) {
      if (auto done = step.run(ctx); !done) {
        return fail(std::string(step.name) + ": " + done.error());
      }
    }
    return {};
  };
}

}  // namespace tessaly::webhost
