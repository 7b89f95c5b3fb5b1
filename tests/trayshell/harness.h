// An application on the in-memory backend for the tray shell's window and
// tray tests: a private application data folder, a virtual clock, chosen
// command-line arguments, the tray shell initialised with the web host's
// configuration, the hidden main window (unless told otherwise) and, when
// asked for, the tray icon.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/clock.h"
#include "shell/app.h"
#include "support/fake_backend.h"
#include "support/temp_dir.h"
#include "trayshell/quitting.h"
#include "trayshell/tray.h"
#include "trayshell/tray_state.h"

namespace tessaly::testing {

// The in-memory backend that also notes when, on the test's clock, each
// task was queued to the main thread, so that a test can tell when a worker
// asked for something without running it.
class TimedBackend : public FakeBackend {
 public:
  explicit TimedBackend(Clock& clock) : clock_(clock) {}

  bool post(std::function<void()> task) override {
    const bool queued = FakeBackend::post(std::move(task));
    {
      std::lock_guard lock(mutex_);
      posts_.push_back(clock_.now());
    }
    posted_.notify_all();
    return queued;
  }

  // When each post was made, relative to the clock's start.
  std::vector<std::chrono::milliseconds> postTimes() const {
    std::lock_guard lock(mutex_);
    std::vector<std::chrono::milliseconds> times;
    for (auto at : posts_) {
      times.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(at - Clock::TimePoint{}));
    }
    return times;
  }
  // Blocks until `count` posts have been made.
  void waitForPosts(std::size_t count) {
    std::unique_lock lock(mutex_);
    posted_.wait(lock, [&] { return posts_.size() >= count; });
  }

 private:
  Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::vector<Clock::TimePoint> posts_;
};

// The configuration the web host hands the tray shell.
inline trayshell::TrayBaseConfig webHostTrayConfig() {
  trayshell::TrayBaseConfig config;
  config.appName = "Tessaly";
  config.extraMenuItems = {{"refresh", "Refresh"}, {"sign-out", "Sign Out"}};
  config.settingDefaults = {{"opacity", 1.0}};
  config.showHideItem = false;
  config.showAlwaysOnTopItem = false;
  return config;
}

inline shell::Icon testIcon() { return shell::Icon{"\x89PNG test icon"}; }

struct TrayShellHarness {
  struct Options {
    std::vector<std::string> args{"tessaly"};
    std::optional<trayshell::TrayBaseConfig> trayConfig = webHostTrayConfig();
    // settings.json as it is before the start; none for no file.
    std::optional<std::string> settingsFile;
    std::vector<std::string> windows{"main"};
    // The tray icon, made after the windows as the setup step makes it.
    bool trayIcon = false;
    std::optional<shell::Icon> icon = testIcon();
    std::function<void(shell::Builder&)> prepare;
  };

  TrayShellHarness() : TrayShellHarness(Options{}) {}
  explicit TrayShellHarness(Options options) {
    auto fake = std::make_unique<TimedBackend>(clock);
    backend = fake.get();
    fake->setKnownFolder(shell::KnownFolder::RoamingAppData, roaming.path());
    if (options.settingsFile) {
      std::filesystem::create_directories(dataDir());
      writeFile(settingsPath(), *options.settingsFile);
    }
    shell::Builder builder;
    builder.args(options.args);
    builder.clock(clockShared);
    if (options.prepare) options.prepare(builder);
    shell::AppConfig config;
    config.productName = "Tessaly";
    config.version = "2.0.6";
    config.identifier = "org.example.test";
    config.defaultWindowIcon = options.icon;
    auto built = builder.build(std::move(config), std::move(fake));
    if (!built) throw std::runtime_error(built.error());
    app = *built;
    if (options.trayConfig) {
      if (auto done = trayshell::initTrayShell(*app, *options.trayConfig); !done) {
        throw std::runtime_error(done.error());
      }
    }
    for (const auto& label : options.windows) {
      shell::WindowOptions window;
      window.view.label = label;
      window.view.url = "index.html";
      window.view.visible = false;
      if (auto created = app->createWindow(std::move(window)); !created) throw std::runtime_error(created.error());
    }
    if (options.trayIcon && options.trayConfig) {
      if (auto created = trayshell::createTray(*app); !created) throw std::runtime_error(created.error());
    }
    backend->clearCalls();
  }
  ~TrayShellHarness() {
    // Ends the application the way the tray's Quit does, so that the
    // workers that follow its main window end with it.
    if (!backend->ended()) {
      trayshell::setQuitting(*app, true);
      app->exit(0);
      backend->pump();
    }
  }
  TrayShellHarness(const TrayShellHarness&) = delete;
  TrayShellHarness& operator=(const TrayShellHarness&) = delete;

  std::filesystem::path dataDir() const { return roaming / "org.example.test"; }
  std::filesystem::path settingsPath() const { return dataDir() / "settings.json"; }
  std::shared_ptr<trayshell::TrayBaseState> state() const { return trayshell::trayBaseState(*app); }
  trayshell::PersistedSettings record() const { return state()->settings.copy(); }
  std::vector<std::string> calls() const { return backend->calls(); }

  TempDir roaming;
  // Shared with the application: a detached worker of a test may still be
  // asleep on it when the test ends.
  std::shared_ptr<VirtualClock> clockShared = std::make_shared<VirtualClock>();
  VirtualClock& clock = *clockShared;
  TimedBackend* backend = nullptr;
  std::optional<shell::App> app;
};

// The name of the calling thread.
inline std::string threadName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

}  // namespace tessaly::testing
