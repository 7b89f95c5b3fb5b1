#include "webhost/run.h"

#include <cstdlib>

#include "base/diag.h"
#include "webhost/run_event.h"

namespace tessaly::webhost {

Result<shell::App> assemble(const StartupParameters& params, shell::AppConfig config,
                            Platform platform) {
  shell::Builder builder;
  // Registration order is initialisation order:
  // 1. the tray shell's facilities: system-browser opener, single instance
  //    (a second launch hands over and brings this window forward),
  //    autostart, updater, and the page-load hook that shows the window;
  // 2. the notification facility.
  builder.setup(setupStep(params));
  // 3. the tray shell's window-event handler: closing the window hides it.
  builder.args(std::move(platform.args));
  if (platform.clock) builder.clock(*platform.clock);
  if (!platform.makeBackend) return fail("build: no backend factory");
  return builder.build(std::move(config), platform.makeBackend());
}

void run(const StartupParameters& params, shell::AppConfig config, Platform platform) {
  auto app = assemble(params, std::move(config), std::move(platform));
  if (!app) {
    diag("kumulo", "build application: " + app.error());
    std::_Exit(1);
  }
  app->run(runEventHandler());
}

}  // namespace tessaly::webhost
