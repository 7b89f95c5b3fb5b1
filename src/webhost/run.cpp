#include "webhost/run.h"

#include <cstdlib>
#include <memory>

#include "base/diag.h"
#include "shell/facilities/notifier.h"
#include "trayshell/facilities.h"
#include "trayshell/window_state.h"
#include "webhost/run_event.h"

namespace tessaly::webhost {

Result<shell::App> assemble(const StartupParameters& params, shell::AppConfig config,
                            Platform platform, FacilitySettings facilities) {
  shell::Builder builder;
  // Registration order is initialisation order. The tray shell's facilities
  // come first: the system-browser opener, the single instance (a second
  // launch hands over and brings this window forward), autostart, the
  // updater, and the page-load hook that shows the window.
  trayshell::TrayShellFacilityOptions trayFacilities;
  trayFacilities.openerSchemes = std::move(facilities.openerSchemes);
  if (facilities.updater) {
    trayFacilities.updater = std::make_unique<updates::UpdaterFacility>(std::move(*facilities.updater));
  }
  if (platform.endProcess) trayFacilities.endProcess = std::move(platform.endProcess);
  trayshell::registerTrayShellFacilities(builder, std::move(trayFacilities));
  builder.facility(std::make_unique<shell::NotificationFacility>());
  builder.setup(setupStep(params));
  // Closing the window hides it.
  builder.onWindowEvent(trayshell::onWindowEvent);
  builder.args(std::move(platform.args));
  if (platform.clock) builder.clock(std::move(platform.clock));
  if (!platform.makeBackend) return fail("build: no backend factory");
  return builder.build(std::move(config), platform.makeBackend());
}

void run(const StartupParameters& params, shell::AppConfig config, Platform platform,
         FacilitySettings facilities) {
  auto app = assemble(params, std::move(config), std::move(platform), std::move(facilities));
  if (!app) {
    diag("kumulo", "build application: " + app.error());
    std::_Exit(1);
  }
  app->run(runEventHandler());
}

}  // namespace tessaly::webhost
