// Message boxes through the App handle: shown at once on the main thread,
// queued from any other thread, never waited for.
#include <gtest/gtest.h>

#include <thread>

#include "harness.h"

namespace tessaly::shell {
namespace {

using testing::ShellHarness;

const MessageDialog kFirst{"Tessaly \xE2\x80\x94 Up to Date", "You're running the latest version (2.0.6).",
                           MessageKind::Info};
const MessageDialog kLater{"From a worker", "Line one\n\nLine two", MessageKind::Info};

TEST(MessageDialogs, ShownAtOnceOnTheMainThreadQueuedFromOthersAndLeftOpen) {
  ShellHarness h;
  ASSERT_TRUE(h.build(Builder()));

  ASSERT_TRUE(h.app->showMessage(kFirst));
  EXPECT_EQ(h.backend->openDialogs(), std::vector<MessageDialog>{kFirst});

  Result<void> fromWorker;
  std::thread worker([&] { fromWorker = h.app->showMessage(kLater); });
  worker.join();
  ASSERT_TRUE(fromWorker);
  EXPECT_EQ(h.backend->dialogs().size(), 1u) << "not shown before the main thread runs it";
  h.backend->pump();
  // Nothing waits for an answer: both are open side by side until OK.
  EXPECT_EQ(h.backend->openDialogs(), (std::vector<MessageDialog>{kFirst, kLater}));
  EXPECT_TRUE(h.backend->pressOk(0));
  EXPECT_FALSE(h.backend->pressOk(0));
  EXPECT_EQ(h.backend->openDialogs(), std::vector<MessageDialog>{kLater});
}

TEST(MessageDialogs, ReportTheBackendsFailureAndAClosedQueue) {
  ShellHarness h;
  ASSERT_TRUE(h.build(Builder()));
  h.backend->failOperation("showMessageDialog", "no display");
  EXPECT_EQ(h.app->showMessage(kFirst), Result<void>(fail("no display")));

  h.backend->setPostRefused(true);
  Result<void> fromWorker;
  std::thread worker([&] { fromWorker = h.app->showMessage(kLater); });
  worker.join();
  ASSERT_FALSE(fromWorker);
  EXPECT_EQ(fromWorker.error(), "queue: event loop has ended");
  EXPECT_TRUE(h.backend->dialogs().empty());
}

}  // namespace
}  // namespace tessaly::shell
