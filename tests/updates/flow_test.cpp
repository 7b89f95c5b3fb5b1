// The update flow on the in-memory backend with a virtual clock, against the
// local HTTPS release server: what each outcome shows, emits and writes, the
// steps around installing, the "updater" thread and the tray's menu item.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/stderr_capture.h"
#include "server_fixture.h"
#include "shell/facilities/notifier.h"
#include "trayshell/harness.h"
#include "trayshell/quitting.h"
#include "trayshell/tray.h"
#include "updates/facility.h"
#include "updates/flow.h"

namespace tessaly::updates {
namespace {

using nlohmann::json;
using shell::MessageDialog;
using tessaly::testing::TrayShellHarness;
using namespace std::chrono_literals;

const std::string kDash = "\xE2\x80\x94";
const std::string kEllipsis = "\xE2\x80\xA6";
const std::string kInstallYourself =
    "This copy cannot update itself; install the new version the way you installed this one.";

// Every "updater:status" event as the JSON object of its two members, with the name of the thread that sent it;
// a test can wait for the next one.
struct StatusLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<json> payloads;
  std::vector<std::string> threads;

  void listen(const shell::App& app) {
    app.listen<UpdaterStatus>([this](const UpdaterStatus& status) {
      std::lock_guard lock(mutex);
      payloads.push_back(json{{"status", status.status}, {"detail", status.detail ? json(*status.detail) : json()}});
      threads.push_back(tessaly::testing::threadName());
      changed.notify_all();
    });
  }
  std::vector<json> get() {
    std::lock_guard lock(mutex);
    return payloads;
  }
  std::vector<std::string> senders() {
    std::lock_guard lock(mutex);
    return threads;
  }
  // Waits for the `count`-th status; false after a generous real-time bound
  // (the checks make real requests to the local server).
  bool waitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 60s, [&] { return payloads.size() >= count; });
  }
};

json statusOf(const std::string& state, std::optional<std::string> detail = std::nullopt) {
  return {{"status", state}, {"detail", detail ? json(*detail) : json(nullptr)}};
}

MessageDialog box(const std::string& title, const std::string& text) {
  return {"Tessaly " + kDash + " " + title, text, shell::MessageKind::Info};
}

// A refused connection's error names how long curl tried ("after 0 ms"),
// which varies from run to run; the tables compare without it.
std::string withoutElapsed(const std::string& text) {
  static const std::regex elapsed(R"(after [0-9]+ ms)");
  return std::regex_replace(text, elapsed, "after N ms");
}

std::vector<MessageDialog> withoutElapsed(std::vector<MessageDialog> boxes) {
  for (MessageDialog& box : boxes) box.text = withoutElapsed(box.text);
  return boxes;
}

class UpdateFlowTest : public testing::UpdaterServerTest {
 protected:
  // An application with the tray shell and the updater facility, which
  // asks `endpoints` as version 2.0.6 of a build of installer kind `kind`
  // would. Packages go to the in-memory backend's package installer.
  std::unique_ptr<TrayShellHarness> makeApp(const std::vector<std::string>& endpoints, bool releaseBuild,
                                            const std::string& kind = "deb") {
    UpdaterFacilityOptions options;
    options.config = config(endpoints, "");  // the version comes from the application
    options.config.installPackage = nullptr;  // the backend's
    options.config.platform.bundleType = kind;
    options.releaseBuild = releaseBuild;
    auto shared = std::make_shared<UpdaterFacilityOptions>(std::move(options));
    TrayShellHarness::Options harness;
    harness.prepare = [shared](shell::Builder& builder) {
      builder.facility(std::make_unique<shell::NotificationFacility>());
      builder.facility(std::make_unique<UpdaterFacility>(std::move(*shared)));
    };
    auto made = std::make_unique<TrayShellHarness>(std::move(harness));
    made->backend->pump();  // the loop's first round
    return made;
  }

  // A check run to its end on a worker thread, as the flow always runs;
  // then the dialogs it queued are shown.
  static void runCheck(TrayShellHarness& h, CheckMode mode) {
    std::thread worker([app = *h.app, mode] { runUpdateCheck(app, mode); });
    worker.join();
    h.backend->pump();
  }

  static std::vector<MessageDialog> dialogs(TrayShellHarness& h) {
    std::vector<MessageDialog> shown;
    for (const auto& entry : h.backend->dialogs()) shown.push_back(entry.dialog);
    return shown;
  }

  // Publishes version `version` at /latest.json with `package` signed by
  // `keys` at /download/package.deb.
  void publish(const std::string& version, const std::string& package, const testing::MinisignKeys& keys) {
    const json manifest = {{"version", version},
                           {"notes", "Faster start."},
                           {"platforms",
                            {{"linux-x86_64",
                              {{"url", server().url("/download/package.deb")},
                               {"signature", signatureFor(package, keys)}}}}}};
    server().setRoutes({{"/latest.json", {{"status", 200}, {"body", manifest.dump()}}},
                        {"/download/package.deb", fileRoute("package-" + version, package)}});
  }

  const std::string package_ = "!<arch>\ndebian-binary   version 2.1.0\n";
};

// Every outcome of one check: its lines on standard error, its dialogs, its
// statuses, whether the package was fetched and whether an installer started.
TEST_F(UpdateFlowTest, EachOutcomeShowsEmitsAndWritesItsOwn) {
  const std::string& package = package_;
  const std::string refused = refused_->url("/latest.json");
  const std::string unreachable = updater({refused}).check().error();
  ASSERT_TRUE(unreachable.starts_with("request to " + refused + " failed: ")) << unreachable;
  const std::string insecure = "The configured updater endpoint must use a secure protocol like `https`.";
  const std::string noEndpoint = "Updater does not have any endpoints set.";
  const std::string keyMismatch =
      "the signature was made with key " + other_->keyIdText() + ", not with the public key " + signer_->keyIdText();
  const std::string found = "[updater] found 2.0.6 -> 2.1.0, downloading" + kEllipsis + "\n";
  const std::string available = "Version 2.1.0 is available (you have 2.0.6).\n\n";

  enum class Server { NoUpdate, NoContent, Update, UpdateSignedByOther };
  struct Row {
    std::string name;
    Server served;
    std::vector<std::string> endpoints;
    CheckMode mode;
    bool releaseBuild;
    std::string stderrText;
    std::vector<MessageDialog> dialogs;
    std::vector<json> statuses;
    bool downloaded;
    bool installed;
    std::string kind = "deb";
    std::string installerError = "";  // what the package installer answers
  };
  const std::string refusedByInstaller = "PackageKit: Failed to obtain authentication.";
  using enum CheckMode;
  const std::vector<Row> rows = {
      {"background, no newer version", Server::NoUpdate, {"/latest.json"}, Background, true, "", {},
       {statusOf("uptodate", "2.0.6")}, false, false},
      {"background, the server says 204", Server::NoContent, {"/latest.json"}, Background, true, "", {},
       {statusOf("uptodate", "2.0.6")}, false, false},
      {"from the menu, no newer version", Server::NoUpdate, {"/latest.json"}, Interactive, true, "",
       {box("Up to Date", "You're running the latest version (2.0.6).")},
       {statusOf("checking"), statusOf("uptodate", "2.0.6")}, false, false},
      {"from the menu, server unreachable", Server::NoUpdate, {refused}, Interactive, true,
       "[updater] check failed: " + unreachable + "\n",
       {box("Check for Updates", "Could not check for updates.\n\n" + unreachable)},
       {statusOf("checking"), statusOf("error", unreachable)}, false, false},
      {"background, server unreachable", Server::NoUpdate, {refused}, Background, true,
       "[updater] check failed: " + unreachable + "\n", {}, {statusOf("error", unreachable)}, false, false},
      {"from the menu, no updater (plain HTTP endpoint)", Server::NoUpdate, {"http://127.0.0.1:1/latest.json"},
       Interactive, true, "[updater] unavailable: " + insecure + "\n",
       {box("Check for Updates", "Could not check for updates.\n\n" + insecure)}, {statusOf("error", insecure)},
       false, false},
      {"background, no updater (no endpoint)", Server::NoUpdate, {}, Background, true,
       "[updater] unavailable: " + noEndpoint + "\n", {}, {statusOf("error", noEndpoint)}, false, false},
      {"from the menu, development build finds an update", Server::Update, {"/latest.json"}, Interactive, false,
       found, {box("Update Available", available + "Install a release build to apply updates.")},
       {statusOf("checking"), statusOf("available", "2.1.0")}, false, false},
      {"background, development build finds an update", Server::Update, {"/latest.json"}, Background, false, found,
       {}, {statusOf("available", "2.1.0")}, false, false},
      {"from the menu, release build installs", Server::Update, {"/latest.json"}, Interactive, true, found,
       {box("Update Available", available + "Downloading and installing" + kEllipsis)}, {statusOf("checking")},
       true, true},
      {"background, release build installs", Server::Update, {"/latest.json"}, Background, true, found, {},
       {statusOf("available", "2.1.0")}, true, true},
      {"from the menu, the signature does not verify", Server::UpdateSignedByOther, {"/latest.json"}, Interactive,
       true, found + "[updater] install failed: " + keyMismatch + "\n",
       {box("Update Available", available + "Downloading and installing" + kEllipsis),
        box("Update Failed", "Could not install the update.\n\n" + keyMismatch)},
       {statusOf("checking"), statusOf("error", keyMismatch)}, true, false},
      {"background, the signature does not verify", Server::UpdateSignedByOther, {"/latest.json"}, Background, true,
       found + "[updater] install failed: " + keyMismatch + "\n", {},
       {statusOf("available", "2.1.0"), statusOf("error", keyMismatch)}, true, false},
      {"from the menu, the package installer refuses", Server::Update, {"/latest.json"}, Interactive, true,
       found + "[updater] install failed: " + refusedByInstaller + "\n",
       {box("Update Available", available + "Downloading and installing" + kEllipsis),
        box("Update Failed", "Could not install the update.\n\n" + refusedByInstaller)},
       {statusOf("checking"), statusOf("error", refusedByInstaller)}, true, false, "deb", refusedByInstaller},
      {"background, an rpm build installs", Server::Update, {"/latest.json"}, Background, true, found, {},
       {statusOf("available", "2.1.0")}, true, true, "rpm"},
      {"from the menu, a source build announces", Server::Update, {"/latest.json"}, Interactive, true, found,
       {box("Update Available", available + "Faster start.\n\n" + kInstallYourself)},
       {statusOf("checking"), statusOf("available", "2.1.0")}, false, false, "unknown"},
      {"background, a source build announces", Server::Update, {"/latest.json"}, Background, true, found, {},
       {statusOf("available", "2.1.0")}, false, false, "unknown"},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    switch (row.served) {
      case Server::NoUpdate:
        server().setRoutes({{"/latest.json", {{"status", 200}, {"body", json{{"version", "v2.0.6"}, {"url", "https://127.0.0.1/p.sh"}, {"signature", "cA=="}}.dump()}}}});
        break;
      case Server::NoContent:
        server().setRoutes({{"/latest.json", {{"status", 204}}}});
        break;
      case Server::Update:
        publish("2.1.0", package, *signer_);
        break;
      case Server::UpdateSignedByOther:
        publish("2.1.0", package, *other_);
        break;
    }
    server().clearLog();
    auto h = makeApp(row.endpoints, row.releaseBuild, row.kind);
    h->backend->failOperation("installPackage", row.installerError);
    StatusLog statuses;
    statuses.listen(*h->app);
    std::atomic<int> hookRuns{0};
    std::atomic<bool> quittingInHook{false};
    trayshell::setBeforeQuitHook(*h->app, [&](const shell::App& app) {
      quittingInHook = trayshell::isQuitting(app);
      ++hookRuns;
    });

    test_support::StderrCapture captured;
    std::thread worker([app = *h->app, mode = row.mode] { runUpdateCheck(app, mode); });
    worker.join();
    EXPECT_EQ(withoutElapsed(captured.finish()), withoutElapsed(row.stderrText));
    // The flag stays set once the update is installed: the restart that
    // follows is not held back. A failed install clears it again.
    EXPECT_EQ(trayshell::isQuitting(*h->app), row.installed);
    EXPECT_TRUE(static_cast<bool>(trayshell::beforeQuitHook(*h->state())));
    h->backend->pump();

    EXPECT_EQ(withoutElapsed(dialogs(*h)), withoutElapsed(row.dialogs));
    EXPECT_EQ(withoutElapsed(json(statuses.get()).dump()), withoutElapsed(json(row.statuses).dump()));
    const auto paths = server().requestedPaths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/download/package.deb"), row.downloaded ? 1 : 0);
    // The cookies are saved before the download, with the flag already set,
    // and the hook stays for a later quit.
    EXPECT_EQ(hookRuns, row.downloaded ? 1 : 0);
    EXPECT_EQ(quittingInHook.load(), row.downloaded);
    const auto installed = h->backend->installedPackages();
    ASSERT_EQ(installed.size(), row.installed ? 1u : 0u);
    if (row.installed) {
      EXPECT_EQ(installed.front().path.filename(), "package.deb");
      EXPECT_EQ(installed.front().bytes, package);
    }
    // The new version starts in place of this one; a failure goes on as before.
    EXPECT_EQ(h->backend->ended(), row.installed);
    if (row.installed) {
      EXPECT_EQ(h->backend->exitStatus(), 0);
    }
    // Nothing is left in the temporary folder, whatever the outcome.
    EXPECT_TRUE(packagesWritten().empty());
  }
}

// A source build's daily check tells the user about a new version once:
// one notification per version, remembered across starts, and nothing is
// ever downloaded.
TEST_F(UpdateFlowTest, ASourceBuildNotifiesOncePerVersionAndDownloadsNothing) {
  using Notice = tessaly::testing::FakeBackend::ShownNotification;
  const std::string body =
      "You have 2.0.6. Faster start.\n\n" + kInstallYourself;
  publish("2.1.0", package_, *signer_);
  auto h = makeApp({"/latest.json"}, true, "unknown");
  runCheck(*h, CheckMode::Background);
  runCheck(*h, CheckMode::Background);
  EXPECT_EQ(h->backend->notifications(), (std::vector<Notice>{{"Tessaly 2.1.0 is available", body}}));
  EXPECT_EQ(tessaly::testing::readFile(h->dataDir() / "update-announced"), "2.1.0\n");
  EXPECT_EQ(tessaly::testing::modeOf(h->dataDir() / "update-announced"), 0600u);

  // The next start remembers it; a newer version is announced again.
  auto next = makeApp({"/latest.json"}, true, "unknown");
  std::filesystem::create_directories(next->dataDir());
  std::filesystem::copy_file(h->dataDir() / "update-announced", next->dataDir() / "update-announced");
  runCheck(*next, CheckMode::Background);
  EXPECT_TRUE(next->backend->notifications().empty());
  publish("2.2.0", package_, *signer_);
  runCheck(*next, CheckMode::Background);
  EXPECT_EQ(next->backend->notifications(),
            (std::vector<Notice>{{"Tessaly 2.2.0 is available", "You have 2.0.6. Faster start.\n\n" + kInstallYourself}}));

  const auto paths = server().requestedPaths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/download/package.deb"), 0);
  EXPECT_TRUE(packagesWritten().empty());
  EXPECT_TRUE(h->backend->installedPackages().empty());
}

// A package folder that a killed process left behind goes at the next
// check, whatever the check finds.
TEST_F(UpdateFlowTest, TheNextCheckRemovesWhatAKilledAttemptLeftBehind) {
  const auto stale = work_ / "tmp" / "tessaly-update.Zx9Yw8";
  std::filesystem::create_directory(stale);
  tessaly::testing::writeFile(stale / "package.deb", package_);
  server().setRoutes({{"/latest.json", {{"status", 204}}}});
  auto h = makeApp({"/latest.json"}, true);
  runCheck(*h, CheckMode::Background);
  EXPECT_FALSE(std::filesystem::exists(stale));
}

// The dialogs are queued to the main thread and never waited for: the check
// has ended before any of them is shown, and none of them needs an answer.
TEST_F(UpdateFlowTest, DialogsAreQueuedAndNotWaitedFor) {
  server().setRoutes({{"/latest.json", {{"status", 204}}}});
  auto h = makeApp({"/latest.json"}, true);
  StatusLog statuses;
  statuses.listen(*h->app);
  std::thread worker([app = *h->app] { runUpdateCheck(app, CheckMode::Interactive); });
  worker.join();
  EXPECT_EQ(statuses.get().size(), 2u);
  EXPECT_TRUE(h->backend->dialogs().empty());
  h->backend->pump();
  EXPECT_EQ(h->backend->openDialogs(), (std::vector<MessageDialog>{box("Up to Date", "You're running the latest version (2.0.6).")}));
}

TEST_F(UpdateFlowTest, NothingIsShownWhenTheLoopHasEnded) {
  server().setRoutes({{"/latest.json", {{"status", 204}}}});
  auto h = makeApp({"/latest.json"}, true);
  h->backend->setPostRefused(true);
  StatusLog statuses;
  statuses.listen(*h->app);
  runCheck(*h, CheckMode::Interactive);
  EXPECT_TRUE(h->backend->dialogs().empty());
  EXPECT_EQ(statuses.get(), (std::vector<json>{statusOf("checking"), statusOf("uptodate", "2.0.6")}));
  h->backend->setPostRefused(false);
}

// A before-quit hook that sleeps on the application's clock until the
// returned flag is set (shared with the hook, which outlives the test).
std::shared_ptr<std::atomic<bool>> installHangingBeforeQuitHook(TrayShellHarness& h) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  trayshell::setBeforeQuitHook(*h.app, [&clock = h.clock, release](const shell::App&) {
    while (!*release) clock.sleepFor(1h);
  });
  return release;
}

// A before-quit hook that never finishes holds the download back for five
// seconds on the application's clock, and no longer.
TEST_F(UpdateFlowTest, AHangingBeforeQuitHookDelaysTheDownloadByFiveSeconds) {
  publish("2.1.0", package_, *signer_);
  auto h = makeApp({"/latest.json"}, true);
  const auto release = installHangingBeforeQuitHook(*h);

  std::thread worker([app = *h->app] { runUpdateCheck(app, CheckMode::Background); });
  h->clock.waitForSleepers(2);  // the hook's sleep and the flow's wait for it
  EXPECT_EQ(server().requestedPaths(), std::vector<std::string>{"/latest.json"});
  h->clock.advance(4999ms);
  EXPECT_EQ(h->clock.sleepers(), 2u);
  EXPECT_EQ(server().requestedPaths(), std::vector<std::string>{"/latest.json"});

  h->clock.advance(1ms);
  worker.join();
  EXPECT_EQ(server().requestedPaths(), (std::vector<std::string>{"/latest.json", "/download/package.deb"}));
  EXPECT_EQ(h->backend->installedPackages().size(), 1u);
  *release = true;
  h->clock.advance(1h);
}

// The "updater" thread checks at once, then every 24 hours of the app's
// clock, without a dialog.
TEST_F(UpdateFlowTest, ThePeriodicThreadChecksAtOnceThenDaily) {
  server().setRoutes({{"/latest.json", {{"status", 204}}}});
  auto h = makeApp({"/latest.json"}, true);
  StatusLog statuses;
  statuses.listen(*h->app);

  ASSERT_TRUE(startPeriodicUpdateChecks(*h->app));
  ASSERT_TRUE(statuses.waitFor(1));
  h->clock.waitForSleepers(1);
  EXPECT_EQ(server().requestedPaths().size(), 1u);

  h->clock.advance(kCheckInterval - 1ms);
  EXPECT_EQ(h->clock.sleepers(), 1u);
  EXPECT_EQ(statuses.get().size(), 1u);

  h->clock.advance(1ms);
  ASSERT_TRUE(statuses.waitFor(2));
  h->clock.waitForSleepers(1);
  EXPECT_EQ(server().requestedPaths().size(), 2u);
  EXPECT_EQ(statuses.get(), (std::vector<json>{statusOf("uptodate", "2.0.6"), statusOf("uptodate", "2.0.6")}));
  EXPECT_EQ(statuses.senders(), (std::vector<std::string>{"updater", "updater"}));
  h->backend->pump();
  EXPECT_TRUE(h->backend->dialogs().empty());
}

// A server's bytes that are not UTF-8 (here inside the manifest, and so in
// the parser's error text) reach the "error" status as valid text, and the
// daily loop goes on to its next check.
TEST_F(UpdateFlowTest, AReplyThatIsNotUtf8IsAnErrorAndTheDailyChecksGoOn) {
  server().setRoutes({{"/latest.json", fileRoute("latin1.json", "{\"version\": \"2.1.0\xFF\"}")}});
  auto h = makeApp({"/latest.json"}, true);
  StatusLog statuses;
  statuses.listen(*h->app);

  test_support::StderrCapture captured;
  ASSERT_TRUE(startPeriodicUpdateChecks(*h->app));
  ASSERT_TRUE(statuses.waitFor(1));
  h->clock.waitForSleepers(1);
  const json first = statuses.get().at(0);
  EXPECT_EQ(first["status"], "error");
  const std::string detail = first["detail"].get<std::string>();
  EXPECT_TRUE(detail.starts_with("invalid release JSON: ")) << detail;
  EXPECT_NE(detail.find("2.1.0\xEF\xBF\xBD"), std::string::npos) << detail;
  EXPECT_NE(captured.finish().find("[updater] check failed: invalid release JSON: "), std::string::npos);

  server().setRoutes({{"/latest.json", {{"status", 204}}}});
  h->clock.advance(kCheckInterval);
  ASSERT_TRUE(statuses.waitFor(2));
  h->clock.waitForSleepers(1);
  EXPECT_EQ(statuses.get().at(1), statusOf("uptodate", "2.0.6"));
  EXPECT_EQ(statuses.senders(), (std::vector<std::string>{"updater", "updater"}));
}

// The tray starts the "updater" thread when it creates its icon, and its
// "Check for Updates" item starts a check with dialogs without waiting for
// it, then emits "tray:check-updates".
TEST_F(UpdateFlowTest, TheTrayStartsThePeriodicChecksAndItsItemAChecksWithDialogs) {
  server().setRoutes({{"/latest.json", {{"status", 204}}}});
  auto h = makeApp({"/latest.json"}, true);
  StatusLog statuses;
  statuses.listen(*h->app);
  int trayEvents = 0;
  h->app->listen<trayshell::CheckUpdates>([&](const trayshell::CheckUpdates&) { ++trayEvents; });

  ASSERT_TRUE(trayshell::createTray(*h->app));
  ASSERT_TRUE(statuses.waitFor(1));
  h->clock.waitForSleepers(1);

  h->backend->chooseTrayItem("main-tray", "check-updates");
  EXPECT_EQ(trayEvents, 1);
  ASSERT_TRUE(statuses.waitFor(3));
  EXPECT_EQ(statuses.get(),
            (std::vector<json>{statusOf("uptodate", "2.0.6"), statusOf("checking"), statusOf("uptodate", "2.0.6")}));
  const auto senders = statuses.senders();
  EXPECT_EQ(senders[0], "updater");
  EXPECT_NE(senders[1], "updater");
  EXPECT_TRUE(h->backend->pumpUntil([&] { return !h->backend->dialogs().empty(); }));
  EXPECT_EQ(dialogs(*h), (std::vector<MessageDialog>{box("Up to Date", "You're running the latest version (2.0.6).")}));
}

// Two checks that both find the update do not install it twice: the second
// waits for the first, and finds the update installed.
TEST_F(UpdateFlowTest, OnlyOneInstallerStartsWhenTwoChecksFindTheUpdate) {
  publish("2.1.0", package_, *signer_);
  auto h = makeApp({"/latest.json"}, true);
  const auto release = installHangingBeforeQuitHook(*h);
  std::thread first([app = *h->app] { runUpdateCheck(app, CheckMode::Background); });
  h->clock.waitForSleepers(2);  // the first check waits for the hook
  const std::size_t postsBefore = h->backend->postTimes().size();
  std::thread second([app = *h->app] { runUpdateCheck(app, CheckMode::Interactive); });
  // The second has found the update once it queues its "Downloading and
  // installing" dialog; it then waits for the first's install.
  h->backend->waitForPosts(postsBefore + 1);
  EXPECT_EQ(server().requestedPaths().size(), 2u);
  h->clock.advance(5s);
  first.join();
  second.join();
  const auto paths = server().requestedPaths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/download/package.deb"), 1);
  EXPECT_EQ(h->backend->installedPackages().size(), 1u);
  *release = true;
  h->clock.advance(1h);
}

// Dialog titles carry the tray shell's app name, or the product name when
// the tray shell has not been initialised.
TEST_F(UpdateFlowTest, TitlesNameTheTrayShellsAppOrElseTheProduct) {
  struct Row {
    std::optional<std::string> trayAppName;
    std::string title;
  };
  const Row rows[] = {
      {"Tessaly Beta", "Tessaly Beta " + kDash + " Check for Updates"},
      {std::nullopt, "Tessaly " + kDash + " Check for Updates"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    UpdaterFacilityOptions options;  // no endpoint: the updater cannot be created
    options.releaseBuild = true;
    TrayShellHarness::Options harness;
    if (row.trayAppName) {
      harness.trayConfig->appName = *row.trayAppName;
    } else {
      harness.trayConfig.reset();
    }
    harness.prepare = [&options](shell::Builder& builder) {
      builder.facility(std::make_unique<UpdaterFacility>(options));
    };
    TrayShellHarness h(std::move(harness));
    h.backend->pump();
    runCheck(h, CheckMode::Interactive);
    EXPECT_EQ(dialogs(h), (std::vector<MessageDialog>{{row.title,
                                                       "Could not check for updates.\n\nUpdater does not have any "
                                                       "endpoints set.",
                                                       shell::MessageKind::Info}}));
  }
}

TEST(UpdateDialogs, TitlesAndTextsNameTheApplicationAndTheVersions) {
  EXPECT_EQ(checkFailedDialog("App", "boom"), (MessageDialog{"App " + kDash + " Check for Updates",
                                                             "Could not check for updates.\n\nboom",
                                                             shell::MessageKind::Info}));
  EXPECT_EQ(upToDateDialog("App", "1.2.3").text, "You're running the latest version (1.2.3).");
  EXPECT_EQ(installingDialog("App", "2.0.0", "1.2.3").text,
            "Version 2.0.0 is available (you have 1.2.3).\n\nDownloading and installing" + kEllipsis);
  EXPECT_EQ(releaseBuildNeededDialog("App", "2.0.0", "1.2.3").title, "App " + kDash + " Update Available");
  EXPECT_EQ(installFailedDialog("App", "bad").title, "App " + kDash + " Update Failed");
  EXPECT_EQ(installFailedDialog("App", "bad").text, "Could not install the update.\n\nbad");
}

}  // namespace
}  // namespace tessaly::updates
