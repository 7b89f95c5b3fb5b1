// The web host assembled by its run operation on the in-memory backend, with
// a virtual clock, a private application data folder and, when a test gives
// them, the settings and cookie store files that are there before the start.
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
#include "support/fake_backend.h"
#include "support/temp_dir.h"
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
    // Ends the application the way the tray's Quit does, so that the
    // workers that follow its main window end with it.
    if (app && backend && !backend->ended()) {
      if (auto quitting = app->tryState<trayshell::QuittingFlag>()) quitting->value.store(true);
      backend->requestExitFromSystem();
    }
    std::error_code ignored;
    std::filesystem::remove_all(roaming, ignored);
  }
  WebHostHarness(const WebHostHarness&) = delete;
  WebHostHarness& operator=(const WebHostHarness&) = delete;

  // Writes the files the test gave, assembles the application, installs
  // `handler` and lets the loop report ready once, which runs the setup step
  // and the tasks it queued.
  Result<void> start(shell::RunEventHandler handler) {
    if (settingsFile || cookiesFile) std::filesystem::create_directories(appDataDir());
    if (settingsFile) writeFile(settingsPath(), *settingsFile);
    if (cookiesFile) writeFile(appDataDir() / "cookies.json", *cookiesFile);
    webhost::Platform platform{
        [this] {
          auto fake = std::make_unique<FakeBackend>();
          fake->setKnownFolder(shell::KnownFolder::RoamingAppData, knownFolder);
          if (prepareBackend) prepareBackend(*fake);
          backend = fake.get();
          return fake;
        },
        args,
        clockShared,
        [this](int status) { secondStartEnded = status; }};
    shell::AppConfig config{"Tessaly", "2.0.6", kIdentifier, nullptr, icon};
    auto built = webhost::assemble(params, std::move(config), std::move(platform),
                                   webhost::FacilitySettings{{"https"}, updater});
    if (!built) return fail(built.error());
    app = *built;
    if (auto started = app->start(std::move(handler)); !started) return started;
    backend->pump();
    return {};
  }

  std::filesystem::path appDataDir() const { return roaming / kIdentifier; }
  std::filesystem::path settingsPath() const { return appDataDir() / "settings.json"; }

  webhost::StartupParameters params{"Tessaly", std::string(buildsettings::provider::kMainUrl)};
  std::filesystem::path roaming;
  // The roaming application-data folder the backend reports; none to test
  // the fallback.
  std::optional<std::filesystem::path> knownFolder;
  std::vector<std::string> args{"tessaly"};
  std::optional<std::string> settingsFile;
  std::optional<std::string> cookiesFile;
  std::optional<shell::Icon> icon = shell::Icon{"\x89PNG product icon"};
  std::function<void(FakeBackend&)> prepareBackend;
  // The updater's settings; none leaves the updater facility out.
  std::optional<updates::UpdaterFacilityOptions> updater;
  // Shared with the application: the start-up watchdog and other detached
  // workers may still be asleep on it when a test ends.
  std::shared_ptr<VirtualClock> clockShared = std::make_shared<VirtualClock>();
  VirtualClock& clock = *clockShared;
  // The status a second start of the program ended with, when it was one.
  std::optional<int> secondStartEnded;

  FakeBackend* backend = nullptr;
  std::optional<shell::App> app;
};

}  // namespace tessaly::testing
