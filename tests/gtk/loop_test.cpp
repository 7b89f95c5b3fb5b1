// The loop machinery: tasks posted from other threads, termination signals,
// the ready hook, and the end of the loop.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine.h"

namespace tessaly::shell::enginetest {
namespace {

// Waits for the first call, then for a task posted after it, so a ready hook that ran again on a
// later turn could raise the count above 1.
TEST(Loop, ReadyRunsOnceOnTheFirstIteration) {
  Engine& shared = engine();
  ASSERT_TRUE(waitFor([&] { return shared.readyCalls.load() > 0; }));
  bool posted = false;
  ASSERT_TRUE(shared.backend->post([&] { posted = true; }));
  ASSERT_TRUE(waitFor([&] { return posted; }));
  EXPECT_EQ(shared.readyCalls.load(), 1);
}

TEST(Loop, TasksPostedFromAnotherThreadRunOnTheMainThreadInOrder) {
  Backend& backend = *engine().backend;
  EXPECT_TRUE(backend.isMainThread());
  std::vector<int> order;
  std::vector<bool> onMain;
  // Starts as true so that the check below fails if the worker never sets it.
  bool workerSawMain = true;
  std::thread worker([&] {
    workerSawMain = backend.isMainThread();
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(backend.post([&, i] {
        order.push_back(i);
        onMain.push_back(backend.isMainThread());
      }));
    }
  });
  // The main thread is blocked here, so tasks meant for it stay queued until waitFor runs the
  // loop. The vectors then need no lock.
  worker.join();
  EXPECT_FALSE(workerSawMain);
  ASSERT_TRUE(waitFor([&] { return order.size() == 5; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(onMain, std::vector<bool>(5, true));
}

TEST(Loop, EachTerminationSignalIsOneExitRequest) {
  Engine& shared = engine();
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    // The counter keeps what earlier signals added, so each signal is measured from its own
    // starting value.
    int before = shared.exitRequests.load();
    // Without a handler in place, the default action of any of these signals would end the test
    // process.
    ASSERT_EQ(kill(getpid(), signal), 0);
    ASSERT_TRUE(waitFor([&] { return shared.exitRequests.load() > before; }));
    // A loop round trip later there is still just the one.
    bool posted = false;
    ASSERT_TRUE(shared.backend->post([&] { posted = true; }));
    ASSERT_TRUE(waitFor([&] { return posted; }));
    EXPECT_EQ(shared.exitRequests.load(), before + 1);
  }
}

// Each row runs a backend of its own through runLoop, which ends it for good.
TEST(LoopEnd, RunLoopReturnsTheQuitStatusAndRefusesLaterTasks) {
  struct Row {
    const char* name;
    int status;
    bool fromOtherThread;
  };
  for (Row row : {Row{"quit from a task", 7, false}, Row{"quit from another thread", 3, true}}) {
    SCOPED_TRACE(row.name);
    auto backend = makeGtkBackend({"gtk_engine_tests"}, linkedEngine);
    int ready = 0;
    ASSERT_TRUE(backend->start(BackendSetup{"org.tessaly.EngineTests", kScheme, {}}, LoopHooks{[&] { ++ready; }, {}, {}}));
    std::thread quitter;
    if (row.fromOtherThread) {
      // Whether this lands before or during runLoop, the loop ends with it.
      quitter = std::thread([&] { backend->quit(row.status); });
    } else {
      ASSERT_TRUE(backend->post([&] { backend->quit(row.status); }));
    }
    EXPECT_EQ(backend->runLoop(), row.status);
    // Only the second row starts the thread. It must be joined before its std::thread object is
    // destroyed, which would otherwise terminate the process.
    if (quitter.joinable()) quitter.join();
    EXPECT_FALSE(backend->post([] {}));
    // A quit from the other thread may land before the loop's first iteration, so the ready count
    // is checked only where a task inside the loop quits.
    if (!row.fromOtherThread) {
      EXPECT_EQ(ready, 1);
    }
  }
}

// Either variable being set skips the test, even if its display could not be opened. Otherwise the
// failure must come back as a value with the exact text below.
TEST(NoDisplay, StartFailsWithAClearError) {
  if (std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr) {
    GTEST_SKIP() << "runs only without a display";
  }
  auto backend = makeGtkBackend({"gtk_engine_tests"}, linkedEngine);
  auto started = backend->start(BackendSetup{"org.tessaly.EngineTests", kScheme, {}}, LoopHooks{});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "gtk init: cannot open display");
}

}  // namespace
}  // namespace tessaly::shell::enginetest
