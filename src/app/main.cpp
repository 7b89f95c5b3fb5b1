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
#include "buildsettings/build_settings.h"
#include "shell/gtk/gtk_backend.h"
#include "webhost/run.h"

namespace {

// The copies that the update tests build say they are another version, to
// stand for an older or a newer packaged release.
#ifdef TESSALY_TEST_VERSION
constexpr std::string_view kVersion = TESSALY_TEST_VERSION;
#else
constexpr std::string_view kVersion = tessaly::buildsettings::identity::kVersion;
#endif

}  // namespace

int main(int argc, char** argv) {
  using namespace tessaly;
  std::vector<std::string> args(argv, argv + argc);
  const app::CommandLine line = app::parseCommandLine(args);
  if (line.action != app::CommandLine::Action::Run) {
    const std::string text = line.action == app::CommandLine::Action::Help ? app::helpText() : app::versionText(kVersion);
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // A full disk or a closed pipe is a failure the caller should see.
    return written && std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (!line.unknown.empty()) diag("tessaly", app::unknownArgumentsMessage(line.unknown));
  const app::ConfigurationBuilder build = [] {
    auto config = app::buildConfiguration();
    config.identity.version = std::string(kVersion);
#ifdef TESSALY_TEST_UPDATER_PUBKEY
    // The copies that the release tests build trust the key they sign their
    // packages with, in place of the publisher's.
    config.updater.pubkey = TESSALY_TEST_UPDATER_PUBKEY;
#endif
    return config;
  };
  return app::startup(build, [&args](const app::Configuration& config) -> int {
    webhost::Platform platform{[&args] { return shell::makeGtkBackend(args, shell::loadEngineModule); }, args, nullptr};
    auto facilities = app::facilitySettings(config);
#ifdef TESSALY_TEST_BUNDLE_TYPE
    // ... and may be packaged as another installer kind than this build.
    if (facilities.updater) facilities.updater->config.platform.bundleType = TESSALY_TEST_BUNDLE_TYPE;
#endif
    webhost::run(app::startupParameters(config), app::shellConfig(config), std::move(platform),
                 std::move(facilities));
  });
}
