// The run operation's assembly as the program uses it: the notification
// facility is part of it, so a download of the main window is announced.
#include <gtest/gtest.h>

#include <atomic>

#include "harness.h"
#include "shell/facilities/notifier.h"
#include "updates/facility.h"
#include "webhost/run_event.h"

namespace tessaly::webhost {
namespace {

using testing::FakeBackend;

TEST(Assembly, DownloadsOfTheMainWindowAreAnnounced) {
  testing::WebHostHarness harness;
  std::atomic<bool> intercepted{false};
  ASSERT_TRUE(harness.start(makeRunEventHandler(intercepted, nullptr)));
  EXPECT_TRUE(harness.app->tryState<shell::Notifier>());

  shell::DownloadEvent finished;
  finished.kind = shell::DownloadEvent::Kind::Finished;
  finished.destination = harness.roaming / "Downloads" / "report (1).pdf";
  finished.success = true;
  EXPECT_TRUE(harness.backend->requestDownload("main", finished));
  EXPECT_EQ(harness.backend->notifications(),
            (std::vector<FakeBackend::ShownNotification>{
                {"Tessaly download complete", "report (1).pdf saved to Downloads"}}));
}

// With the updater's settings the run operation registers the updater
// facility among the tray shell's, and the tray's "Check for Updates" runs a
// check with dialogs. Without an endpoint no request is made: the check ends
// at once with the updater's error.
TEST(Assembly, TheTraysCheckForUpdatesRunsTheUpdateFlow) {
  testing::WebHostHarness harness;
  harness.updater = updates::UpdaterFacilityOptions{};
  std::atomic<bool> intercepted{false};
  ASSERT_TRUE(harness.start(makeRunEventHandler(intercepted, nullptr)));
  ASSERT_TRUE(harness.app->tryState<updates::UpdaterService>());
  EXPECT_EQ(harness.app->tryState<updates::UpdaterService>()->currentVersion(), "2.0.6");

  harness.backend->chooseTrayItem("main-tray", "check-updates");
  ASSERT_TRUE(harness.backend->pumpUntil([&] { return !harness.backend->dialogs().empty(); }));
  EXPECT_EQ(harness.backend->dialogs().front().dialog,
            (shell::MessageDialog{"Tessaly \xE2\x80\x94 Check for Updates",
                                  "Could not check for updates.\n\nUpdater does not have any endpoints set.",
                                  shell::MessageKind::Info}));
}

}  // namespace
}  // namespace tessaly::webhost
