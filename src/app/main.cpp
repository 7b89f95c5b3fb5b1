// The program's entry point: builds the configuration record, then runs the
// web host on the GTK backend until the application ends.
#include <string>
#include <vector>

#include "app/configuration.h"
#include "app/startup.h"
#include "shell/gtk/gtk_backend.h"
#include "webhost/run.h"

int main(int argc, char** argv) {
  using namespace tessaly;
  std::vector<std::string> args(argv, argv + argc);
  app::ConfigurationBuilder build = app::buildConfiguration;
#ifdef TESSALY_TEST_UPDATER_PUBKEY
  // The copy that the release tests build trusts the key they sign their
  // packages with, in place of the publisher's.
  build = [] {
    auto config = app::buildConfiguration();
    config.updater.pubkey = TESSALY_TEST_UPDATER_PUBKEY;
    return config;
  };
#endif
  return app::startup(build, [&args](const app::Configuration& config) -> int {
    webhost::Platform platform{[&args] { return shell::makeGtkBackend(args); }, args, nullptr};
    webhost::run(app::startupParameters(config), app::shellConfig(config), std::move(platform),
                 app::facilitySettings(config));
  });
}
