#include "updates/flow.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>


#include "base/diag.h"
#include "base/file_write.h"
#include "base/memory.h"
#include "base/thread.h"
#include "base/utf8.h"
#include "shell/facilities/notifier.h"
#include "trayshell/quitting.h"
#include "trayshell/tray.h"
#include "trayshell/tray_state.h"
#include "updates/facility.h"

namespace tessaly::updates {
namespace {

constexpr std::string_view kDash = " \xE2\x80\x94 ";  // an em dash between spaces
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

shell::MessageDialog dialog(std::string_view appName, std::string_view title, std::string text) {
  return {std::string(appName) + std::string(kDash) + std::string(title), std::move(text), shell::MessageKind::Info};
}

constexpr std::string_view kInstallYourself =
    "This copy cannot update itself; install the new version the way you installed this one.";

std::string availableText(std::string_view next, std::string_view current) {
  return "Version " + std::string(next) + " is available (you have " + std::string(current) + ").\n\n";
}

// Queued to the main thread and never waited for; nothing is shown when it
// cannot be queued.
void show(const shell::App& app, shell::MessageDialog box) { (void)app.showMessage(std::move(box)); }

void emitStatus(const shell::App& app, std::string_view state, std::optional<std::string> detail) {
  app.emit(updaterStatus(state, std::move(detail)));
}

void log(std::string_view message) { diag("updater", message); }

// Ends a check that failed: its line, its dialog when the user asked, and
// the "error" status.
void failed(const shell::App& app, bool interactive, std::string_view line, const shell::MessageDialog& box,
            const std::string& error) {
  log(std::string(line) + error);
  if (interactive) show(app, box);
  emitStatus(app, status::kError, error);
}

// The version last announced by a notification, so that the daily check
// announces each version once. Kept beside the settings.
constexpr std::string_view kAnnouncedFile = "update-announced";

std::optional<std::filesystem::path> announcedPath(const shell::App& app) {
  auto dir = app.appDataDir();
  if (!dir) return std::nullopt;
  return *dir / kAnnouncedFile;
}

bool alreadyAnnounced(const shell::App& app, const std::string& version) {
  const auto path = announcedPath(app);
  if (!path) return false;
  std::ifstream in(*path, std::ios::binary);
  std::string stored;
  std::getline(in, stored);
  return in && stored == version;
}

void rememberAnnounced(const shell::App& app, const std::string& version) {
  const auto path = announcedPath(app);
  if (!path) return;
  auto written = createPrivateDirectories(path->parent_path());
  if (written) written = writeFileDurably(*path, version + "\n");
  if (!written) log("remember announced version: " + written.error());
}

// A build that cannot install updates tells the user about a newer version:
// a dialog when they asked, otherwise one notification per version.
void announce(const shell::App& app, bool interactive, const std::string& name, const std::string& current,
              const Update& update) {
  if (interactive) {
    show(app, updateAnnouncedDialog(name, update.version, current, update.notes.value_or("")));
  } else if (!alreadyAnnounced(app, update.version)) {
    auto notifier = app.tryState<shell::Notifier>();
    const auto notice = updateAnnouncedNotice(name, update.version, current, update.notes.value_or(""));
    // Remembered once handed to the desktop, so a version is announced once.
    if (notifier && notifier->show(notice.title, notice.body)) rememberAnnounced(app, update.version);
  }
  emitStatus(app, status::kAvailable, update.version);
}

void install(const shell::App& app, bool interactive, const std::string& name, UpdaterService& service,
             const Updater& updater, const Update& update) {
  std::lock_guard installing(service.installLock());
  // Another check has started an installer already; the process is ending.
  if (service.installerStarted()) return;
  // The coming exit is not to be held back, and the cookie poll stops.
  trayshell::setQuitting(app, true);
  // The cookies are saved before anything is downloaded; the hook stays set
  // for the quit that may still come.
  trayshell::runBeforeQuitHook(app, false);
  auto installed = updater.downloadAndInstall(update);
  if (!installed) {
    trayshell::setQuitting(app, false);
    failed(app, interactive, "install failed: ", installFailedDialog(name, installed.error()), installed.error());
    return;
  }
  // The new version is installed: it starts in place of this process, with
  // the same arguments. The quitting flag stays set, so nothing holds the
  // exit back.
  service.installerStarted() = true;
  app.restart();
}

}  // namespace

shell::MessageDialog checkFailedDialog(std::string_view appName, std::string_view error) {
  return dialog(appName, "Check for Updates", "Could not check for updates.\n\n" + std::string(error));
}

shell::MessageDialog upToDateDialog(std::string_view appName, std::string_view current) {
  return dialog(appName, "Up to Date", "You're running the latest version (" + std::string(current) + ").");
}

shell::MessageDialog installingDialog(std::string_view appName, std::string_view next, std::string_view current) {
  return dialog(appName, "Update Available",
                availableText(next, current) + "Downloading and installing" + std::string(kEllipsis));
}

shell::MessageDialog releaseBuildNeededDialog(std::string_view appName, std::string_view next,
                                              std::string_view current) {
  return dialog(appName, "Update Available",
                availableText(next, current) + "Install a release build to apply updates.");
}

shell::MessageDialog updateAnnouncedDialog(std::string_view appName, std::string_view next, std::string_view current,
                                           std::string_view notes) {
  std::string text = availableText(next, current);
  if (!notes.empty()) text += std::string(notes) + "\n\n";
  return dialog(appName, "Update Available", text + std::string(kInstallYourself));
}

UpdateNotice updateAnnouncedNotice(std::string_view appName, std::string_view next, std::string_view current,
                                   std::string_view notes) {
  UpdateNotice notice;
  notice.title = std::string(appName) + " " + std::string(next) + " is available";
  notice.body = "You have " + std::string(current) + ". ";
  if (!notes.empty()) notice.body += std::string(notes) + "\n\n";
  notice.body += kInstallYourself;
  return notice;
}

shell::MessageDialog installFailedDialog(std::string_view appName, std::string_view error) {
  return dialog(appName, "Update Failed", "Could not install the update.\n\n" + std::string(error));
}

UpdaterStatus updaterStatus(std::string_view state, std::optional<std::string> detail) {
  if (detail) detail = toValidUtf8(*detail);
  return UpdaterStatus{std::string(state), std::move(detail)};
}

std::string updateAppName(const shell::App& app) {
  if (auto state = trayshell::trayBaseState(app)) return state->appName;
  return app.config().productName;
}

void runUpdateCheck(const shell::App& app, CheckMode mode) {
  const bool interactive = mode == CheckMode::Interactive;
  const std::string name = updateAppName(app);

  auto service = app.tryState<UpdaterService>();
  std::optional<Updater> updater;
  std::string unavailable = "the updater facility is not registered";
  if (service) {
    if (auto created = service->create()) {
      updater.emplace(std::move(*created));
    } else {
      unavailable = created.error();
    }
  }
  if (!updater) {
    failed(app, interactive, "unavailable: ", checkFailedDialog(name, unavailable), unavailable);
    return;
  }

  // What an earlier attempt left behind (a process killed between download
  // and install) goes now, unless another check is installing right now.
  if (std::unique_lock installing(service->installLock(), std::try_to_lock); installing.owns_lock()) {
    updater->removeStaleFolders();
  }

  if (interactive) emitStatus(app, status::kChecking, std::nullopt);
  auto checked = updater->check();
  if (!checked) {
    failed(app, interactive, "check failed: ", checkFailedDialog(name, checked.error()), checked.error());
    return;
  }

  const std::string current = service->currentVersion();
  if (!checked->has_value()) {
    if (interactive) show(app, upToDateDialog(name, current));
    emitStatus(app, status::kUpToDate, current);
    return;
  }

  const Update& update = **checked;
  log("found " + current + " -> " + update.version + ", downloading" + std::string(kEllipsis));
  if (!service->releaseBuild()) {
    if (interactive) show(app, releaseBuildNeededDialog(name, update.version, current));
    emitStatus(app, status::kAvailable, update.version);
    return;
  }
  if (!service->installsUpdates()) {
    announce(app, interactive, name, current, update);
    return;
  }
  if (interactive) {
    show(app, installingDialog(name, update.version, current));
  } else {
    emitStatus(app, status::kAvailable, update.version);
  }
  install(app, interactive, name, *service, *updater, update);
}

namespace {

// One check, whatever it meets: a check that throws is reported like any
// failed check, and the caller (the daily loop) goes on.
void runGuardedUpdateCheck(const shell::App& app, CheckMode mode) {
  try {
    runUpdateCheck(app, mode);
  } catch (const std::exception& e) {
    log("check failed: " + toValidUtf8(e.what()));
  } catch (...) {
    log("check failed: unknown error");
  }
}

}  // namespace

void checkForUpdates(const shell::App& app, CheckMode mode) {
  (void)spawnDetached("update-check", [app, mode] {
    runGuardedUpdateCheck(app, mode);
    releaseFreedMemory();
  });
}

Result<void> startPeriodicUpdateChecks(const shell::App& app) {
  // The daily loop holds the application only for a check, and ends once
  // the application is gone.
  return spawnDetached(kUpdaterThread, [weak = app.weak()] {
    for (;;) {
      auto live = weak.lock();
      if (!live) return;
      runGuardedUpdateCheck(*live, CheckMode::Background);
      live.reset();
      // A check parses the whole CA bundle and a TLS session (about a MiB,
      // all freed by now); the thread's allocator would keep those pages
      // for the next check, a day away.
      releaseFreedMemory();
      weak.clock().sleepFor(kCheckInterval);
    }
  });
}

}  // namespace tessaly::updates
