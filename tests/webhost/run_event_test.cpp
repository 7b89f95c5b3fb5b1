// The exit path on the in-memory backend: the first exit request is held
// back while the "exit-persist" worker runs, which then asks for exit 0.
#include <pthread.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "harness.h"
#include "shell/main_thread.h"
#include "signin/lifecycle.h"
#include "signin/lifecycle_harness.h"
#include "trayshell/quitting.h"
#include "webhost/run_event.h"

namespace tessaly::webhost {
namespace {

using testing::WebHostHarness;

std::string currentThreadName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// What the worker saw while it persisted.
struct PersistRecord {
  std::string threadName;
  bool quittingWhilePersisting = false;
  bool endedWhilePersisting = false;
};

class ExitPath : public ::testing::Test {
 protected:
  // A persist step that reports what it saw and then waits for `release_`.
  PersistBeforeExit recordingPersist(bool waitForRelease) {
    return [this, waitForRelease, seen = seen_, release = release_](const shell::App& app) {
      PersistRecord record;
      record.threadName = currentThreadName();
      auto flag = app.tryState<trayshell::QuittingFlag>();
      record.quittingWhilePersisting = flag && flag->value.load();
      record.endedWhilePersisting = harness_.backend->ended();
      seen->set_value(record);
      if (waitForRelease) release->get_future().wait();
    };
  }

  testing::FakeBackend& backend() { return *harness_.backend; }

  WebHostHarness harness_;
  std::atomic<bool> exitIntercepted_{false};
  std::shared_ptr<std::promise<PersistRecord>> seen_ = std::make_shared<std::promise<PersistRecord>>();
  std::shared_ptr<std::promise<void>> release_ = std::make_shared<std::promise<void>>();
};

// The program's own handler, with its process-wide flag; the only test here
// that uses it, since the flag is never cleared.
TEST_F(ExitPath, ProgramHandlerHoldsTheFirstRequestBackSavesTheSignInAndExitsZero) {
  ASSERT_TRUE(harness_.start(runEventHandler()));
  shell::WebCookie cookie;
  cookie.name = "pref";
  cookie.value = "kept";
  cookie.domain = ".veltra.test";
  cookie.path = "/";
  backend().setCookieJar("main", {cookie});
  backend().requestExitFromSystem();
  EXPECT_FALSE(backend().ended()) << "the first exit request must be held back";

  std::shared_ptr<trayshell::QuittingFlag> quitting;
  ASSERT_TRUE(backend().pumpUntil([&] {
    if (!quitting) quitting = harness_.app->tryState<trayshell::QuittingFlag>();
    return backend().ended();
  }));
  EXPECT_EQ(backend().exitStatus(), 0);
  ASSERT_NE(quitting, nullptr);
  EXPECT_TRUE(quitting->value.load());
  const auto calls = backend().calls();
  // The window and the tray icon go with the application.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[calls.size() - 3], "destroy main");
  EXPECT_EQ(calls[calls.size() - 2], "destroyTray");
  EXPECT_EQ(calls.back(), "quit 0");
  // The worker saved the web view's provider cookies before it asked.
  const std::string stored = testing::readFile(harness_.appDataDir() / "cookies.json").value_or("");
  EXPECT_NE(stored.find("\"kept\""), std::string::npos) << stored;
}

// A main thread stuck in a task of its own costs the save, not the exit: the
// worker gives up on the web view's cookies at the main thread's deadline,
// says so, and asks for the exit all the same, which ends the program with
// status 0 once the main thread turns again. Only the worker waits on the
// harness's clock, so the wait the test sees is the worker's.
TEST(ExitPersist, AMainThreadThatStopsAnsweringCostsTheSaveNotTheExit) {
  std::atomic<bool> exitIntercepted{false};
  auto saved = std::make_shared<std::promise<void>>();
  testing::LifecycleHarness h(makeRunEventHandler(exitIntercepted, [saved](const shell::App& app) {
    signin::saveMainWindowCookies(app);
    saved->set_value();
  }));
  shell::WebCookie cookie;
  cookie.name = "X-VELTRA-WEBAUTH-TOKEN";
  cookie.value = "signed-in";
  cookie.domain = ".veltra.test";
  cookie.path = "/";
  h.backend->setCookieJar("main", {cookie});

  // The exit request comes on the main thread, which then gets stuck in the
  // same task: the worker's question waits in the queue behind it.
  const auto deadline = h.clock.now() + shell::kMainThreadWait;
  ASSERT_TRUE(h.stickLoop([&h] { h.backend->requestExitFromSystem(); }));

  h.clock.virtualClock().waitForSleeperUntil(deadline);
  EXPECT_FALSE(h.backend->ended()) << "the exit waits for the worker";
  h.clock.advance(shell::kMainThreadWait);
  // The main thread turns again only once the worker has given up, so that
  // its late answer cannot be the one the worker takes.
  saved->get_future().wait();
  h.releaseLoop();
  EXPECT_EQ(h.loopStatus(), 0);
  EXPECT_EQ(h.calls().back(), "quit 0");
  EXPECT_EQ(h.lines(), std::vector<std::string>{"[cookies] persist: cookies(): cookies: main thread wait: timed out"});
  EXPECT_FALSE(std::filesystem::exists(h.storePath()));
}

TEST_F(ExitPath, WorkerIsNamedSetsTheQuittingFlagAndPersistsBeforeTheExit) {
  ASSERT_TRUE(harness_.start(makeRunEventHandler(exitIntercepted_, recordingPersist(false))));
  backend().requestExitFromSystem();
  EXPECT_FALSE(backend().ended());

  const PersistRecord record = seen_->get_future().get();
  EXPECT_EQ(record.threadName, "exit-persist");
  EXPECT_TRUE(record.quittingWhilePersisting);
  EXPECT_FALSE(record.endedWhilePersisting);

  ASSERT_TRUE(backend().pumpUntil([&] { return backend().ended(); }));
  EXPECT_EQ(backend().exitStatus(), 0);
  EXPECT_TRUE(exitIntercepted_.load());
}

TEST_F(ExitPath, ASecondRequestWhileTheWorkerRunsGoesAhead) {
  ASSERT_TRUE(harness_.start(makeRunEventHandler(exitIntercepted_, recordingPersist(true))));
  backend().requestExitFromSystem();
  auto seen = seen_->get_future();
  seen.wait();  // the worker is now persisting and waits for release
  EXPECT_FALSE(backend().ended());

  backend().requestExitFromSystem();
  EXPECT_TRUE(backend().ended());
  EXPECT_EQ(backend().exitStatus(), 0);

  // The worker's own request comes after the end and changes nothing.
  release_->set_value();
  EXPECT_EQ(backend().exitStatus(), 0);
}

TEST_F(ExitPath, ARequestWhileQuittingGoesAheadWithoutAWorker) {
  ASSERT_TRUE(harness_.start(makeRunEventHandler(exitIntercepted_, recordingPersist(false))));
  harness_.app->tryState<trayshell::QuittingFlag>()->value.store(true);
  backend().requestExitFromSystem();
  EXPECT_TRUE(backend().ended());
  EXPECT_EQ(backend().exitStatus(), 0);
  // Not claimed: no worker was started.
  EXPECT_FALSE(exitIntercepted_.load());
}

// A restart cannot be held back; the worker is started all the same.
TEST_F(ExitPath, ARestartGoesAheadAndStillStartsTheWorker) {
  ASSERT_TRUE(harness_.start(makeRunEventHandler(exitIntercepted_, recordingPersist(false))));
  harness_.app->restart();
  ASSERT_TRUE(backend().pumpUntil([&] { return backend().ended(); }));
  EXPECT_EQ(backend().exitStatus(), 0);
  EXPECT_EQ(seen_->get_future().get().threadName, "exit-persist");
}

TEST_F(ExitPath, OtherRunEventsDoNothing) {
  ASSERT_TRUE(harness_.start(makeRunEventHandler(exitIntercepted_, recordingPersist(false))));
  // Setup has run and the loop reported ready; nothing was claimed.
  EXPECT_FALSE(exitIntercepted_.load());
  EXPECT_FALSE(harness_.app->tryState<trayshell::QuittingFlag>()->value.load());
  EXPECT_FALSE(backend().ended());
}

}  // namespace
}  // namespace tessaly::webhost
