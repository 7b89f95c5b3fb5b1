// Runs one whole update the way the program does, ending the process by the
// updater's own default. Arguments: a JSON file with "endpoint", "pubkey",
// "current", "caBundle" and "tempRoot"; any further arguments are this
// process's own, which the installer must be handed on.
// Exit status: 0 when the updater ended the process after starting the
// installer; 2 bad usage; 3 a failed step (its text on standard error); 4
// no update offered; 5 the install returned instead of ending the process.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "updates/updater.h"

int main(int argc, char** argv) {
  using namespace tessaly::updates;
  if (argc < 2) return 2;
  std::ifstream in(argv[1]);
  const auto settings = nlohmann::json::parse(std::string{std::istreambuf_iterator<char>(in), {}});

  UpdaterConfig config;
  config.endpoints = {settings.at("endpoint").get<std::string>()};
  config.pubkey = settings.at("pubkey").get<std::string>();
  config.currentVersion = settings.at("current").get<std::string>();
  config.platform = Platform{"linux", "x86_64", "unknown"};
  config.caBundle = settings.at("caBundle").get<std::string>();
  config.tempRoot = settings.at("tempRoot").get<std::string>();

  const auto updater = Updater::create(config);
  if (!updater) {
    std::cerr << updater.error() << '\n';
    return 3;
  }
  const auto update = updater->check();
  if (!update) {
    std::cerr << update.error() << '\n';
    return 3;
  }
  if (!*update) return 4;
  const auto installed = updater->downloadAndInstall(**update);
  if (!installed) {
    std::cerr << installed.error() << '\n';
    return 3;
  }
  return 5;
}
