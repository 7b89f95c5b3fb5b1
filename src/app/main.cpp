// The program's entry point: answers --help and --version at once, without
// a display, a session bus or a data folder; otherwise builds the
// configuration record and runs the web host on the GTK backend until the
// application ends.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/configuration.h"
#include "app/startup.h"
#include "base/diag.h"
#include "shell/gtk/gtk_backend.h"
#include "webhost/run.h"

int main(int argc, char** argv) {
  using namespace tessaly;
  std::vector<std::string> args(argv, argv + argc);
  const app::CommandLine line = app::parseCommandLine(args);
  if (line.action != app::CommandLine::Action::Run) {
    const std::string text = line.action == app::CommandLine::Action::Help ? app::helpText() : app::versionText();
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // A full disk or a closed pipe is a failure the caller should see.
    return written && std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (!line.unknown.empty()) diag("tessaly", app::unknownArgumentsMessage(line.unknown));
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
