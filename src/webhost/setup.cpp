#include "webhost/setup.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

#include "trayshell/quitting.h"
#include "webhost/home_url.h"
#include "webhost/main_window.h"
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

Result<void> registerQuittingFlag(SetupContext& ctx) {
  ctx.app.manage(std::make_shared<trayshell::QuittingFlag>());
  return {};
}

Result<void> prepareHomeUrl(SetupContext& ctx) {
  // The cookie store's region hint joins here once the store exists; until
  // then only the stored preference can move the home URL.
  const std::optional<std::string> regionHint;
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

Result<void> createMainWindow(SetupContext& ctx) {
  auto window = buildMainWindow(ctx.app, ctx.params.appTitle, ctx.home);
  if (!window) return fail(window.error());
  ctx.mainWindow = std::move(*window);
  return {};
}

Result<void> borderlessAgain(SetupContext& ctx) {
  if (auto window = ctx.app.window(kMainWindowLabel)) makeBorderless(*window);
  return {};
}

Result<void> listenForTrayActions(SetupContext& ctx) {
  ctx.app.listen(std::string(kTrayActionEvent),
                 [app = ctx.app, home = ctx.home](const std::string& payload) {
                   onTrayAction(app, *home, payload);
                 });
  return {};
}

// The steps in their order. The numbered gaps are the places of the steps
// that come with the tray shell, the cookie lifecycle and the updater.
constexpr Step kSteps[] = {
    // 1. Tray shell initialisation: reads the settings file and registers the
    //    settings record and the quitting flag. Until it exists, the flag is
    //    registered here on its own.
    {"quitting flag", registerQuittingFlag},
    // 2.
    {"home URL", prepareHomeUrl},
    // 3.
    {"data directory", prepareDataDirectory},
    // 4.
    {"main window", createMainWindow},
    // 5. Tray icon and menu, which also start the periodic update checks.
    // 6. Start-up window state: shows the window unless started minimised.
    // 7. Opacity reset to 1.0.
    // 8. The frame is turned off once more, now that step 6 may have shown
    //    the window and the window manager may have framed it on the way.
    {"borderless", borderlessAgain},
    // 9. Before-quit hook: saves the sign-in cookies.
    // 10. Cookie restore task, which then sends the window home.
    // 11.
    {"tray actions", listenForTrayActions},
};

}  // namespace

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
