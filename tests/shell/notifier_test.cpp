// The notification facility: its Notifier state shows a notification at
// once on the main thread and queues it from any other thread.
#include <gtest/gtest.h>

#include <thread>

#include "harness.h"
#include "shell/facilities/notifier.h"

namespace tessaly::shell {
namespace {

using testing::FakeBackend;
using testing::ShellHarness;

TEST(Notifier, ShowsOnTheMainThreadAndQueuesFromOthers) {
  ShellHarness h;
  ASSERT_TRUE(h.build(std::move(Builder().facility(std::make_unique<NotificationFacility>()))));
  auto notifier = h.app->tryState<Notifier>();
  ASSERT_TRUE(notifier);

  ASSERT_TRUE(notifier->show("Title", "Body"));
  EXPECT_EQ(h.backend->notifications(), (std::vector<FakeBackend::ShownNotification>{{"Title", "Body"}}));

  Result<void> fromWorker;
  std::thread worker([&] { fromWorker = notifier->show("Later", "From a worker"); });
  // The main thread sits in join() while the worker calls show(), so a show() that waited for the
  // main thread would hang here. It returns success once the call is queued, and the notification
  // appears only when pump() runs the queue.
  worker.join();
  ASSERT_TRUE(fromWorker);
  EXPECT_EQ(h.backend->notifications().size(), 1u) << "not shown before the main thread runs it";
  h.backend->pump();
  EXPECT_EQ(h.backend->notifications().back(), (FakeBackend::ShownNotification{"Later", "From a worker"}));
}

TEST(Notifier, ReportsTheBackendsFailureAndAClosedQueue) {
  ShellHarness h;
  ASSERT_TRUE(h.build(std::move(Builder().facility(std::make_unique<NotificationFacility>()))));
  auto notifier = h.app->tryState<Notifier>();
  h.backend->failOperation("showNotification", "no notification server");
  EXPECT_EQ(notifier->show("T", "B"), Result<void>(fail("no notification server")));

  // The call on the main thread got the backend's own error text. From here on a worker's call
  // fails earlier, at the queue, so its error names the ended loop and not the notification
  // server.
  h.backend->setPostRefused(true);
  Result<void> fromWorker;
  std::thread worker([&] { fromWorker = notifier->show("T", "B"); });
  worker.join();
  ASSERT_FALSE(fromWorker);
  EXPECT_EQ(fromWorker.error(), "queue: event loop has ended");
}

}  // namespace
}  // namespace tessaly::shell
