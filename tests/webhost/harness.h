// The web host assembled by its run operation on the in-memory backend, with
// a virtual clock and a private application data folder.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/clock.h"
#include "buildsettings/build_settings.h"
#include "memory_settings.h"
#include "support/fake_backend.h"
#include "trayshell/quitting.h"
#include "webhost/run.h"

namespace tessaly::testing {

inline const std::string kIdentifier = "org.tessalyproject.tessaly";

class WebHostHarness {
 public:
  WebHostHarness() {
    char path[] = "/tmp/tessaly-webhost-XXXXXX";
    if (!::mkdtemp(path)) throw std::runtime_error("mkdtemp failed");
    roaming = path;
    knownFolder = roaming;
  }
  ~WebHostHarness() {
    // Ends the application the way the tray's Quit does, so that the shell
    // lets go of the handlers that hold application handles.
    if (app && backend && !backend->ended()) {
      if (auto quitting = app->tryState<trayshell::QuittingFlag>()) quitting->value.store(true);
      backend->requestExitFromSystem();
    }
    std::error_code ignored;
    std::filesystem::remove_all(roaming, ignored);
  }
  WebHostHarness(const WebHostHarness&) = delete;
  WebHostHarness& operator=(const WebHostHarness&) = delete;

  // Assembles the application, registers `settings` when there is one,
  // installs `handler` and lets the loop report ready once, which runs the
  // setup step.
  Result<void> start(shell::RunEventHandler handler) {
    webhost::Platform platform{
        [this] {
          auto fake = std::make_unique<FakeBackend>();
          fake->setKnownFolder(shell::KnownFolder::RoamingAppData, knownFolder);
          if (prepareBackend) prepareBackend(*fake);
          backend = fake.get();
          return fake;
        },
        {"tessaly"},
        &clock};
    shell::AppConfig config{"Tessaly", "2.0.6", kIdentifier, nullptr};
    auto built = webhost::assemble(params, std::move(config), std::move(platform));
    if (!built) return fail(built.error());
    app = *built;
    if (settings) app->manage<webhost::SettingsAccess>(settings);
    if (auto started = app->start(std::move(handler)); !started) return started;
    backend->pump();
    return {};
  }

  std::filesystem::path appDataDir() const { return roaming / kIdentifier; }

  webhost::StartupParameters params{"Tessaly", std::string(buildsettings::provider::kMainUrl)};
  std::filesystem::path roaming;
  // The roaming application-data folder the backend reports; none to test
  // the fallback.
  std::optional<std::filesystem::path> knownFolder;
  std::shared_ptr<MemorySettings> settings;
  std::function<void(FakeBackend&)> prepareBackend;
  VirtualClock clock;

  FakeBackend* backend = nullptr;
  std::optional<shell::App> app;
};

}  // namespace tessaly::testing
