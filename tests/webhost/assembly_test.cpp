// The run operation's assembly as the program uses it: the notification
// facility is part of it, so a download of the main window is announced.
#include <gtest/gtest.h>

#include <atomic>

#include "harness.h"
#include "shell/facilities/notifier.h"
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

}  // namespace
}  // namespace tessaly::webhost
