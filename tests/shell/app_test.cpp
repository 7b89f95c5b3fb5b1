/*
 * Checks the life of the shell's App: start-up, exit requests, shared state, events and tasks from
 * other threads. A test builds the App from a Builder through ShellHarness, starts it with a
 * run-event handler and then turns the loop by hand with pump(), so that it can look at the state
 * between two turns. Handlers and facilities write into local variables held by reference, and the
 * checks compare these with the expected order. Build comes before start and start before pump,
 * and those steps are asserted, since the later ones make no sense without them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "harness.h"

namespace tessaly::testing {
namespace {

using ::testing::ElementsAre;
using shell::RunEvent;

class RecordingFacility : public shell::Facility {
 public:
  // An empty error makes init succeed; any other text becomes its failure.
  RecordingFacility(std::string name, std::vector<std::string>& log, std::string error = {})
      : name_(std::move(name)), log_(log), error_(std::move(error)) {}
  std::string_view name() const override { return name_; }
  Result<void> init(shell::App&) override {
    // Logged before the failure is returned, so a facility that refuses still shows that its turn
    // came.
    log_.push_back("init " + name_);
    if (!error_.empty()) return fail(error_);
    return {};
  }
  void onPageLoad(shell::Window& window, const std::string& url, shell::PageLoadEvent event) override {
    log_.push_back(name_ + " load " + window.label() + " " + url +
                   (event == shell::PageLoadEvent::Finished ? " finished" : " started"));
  }

 private:
  std::string name_;
  // A reference: the vector must outlive the facility, so the tests declare the log before the
  // builder and the harness that come to own it.
  std::vector<std::string>& log_;
  std::string error_;
};

TEST(Builder, InitialisesFacilitiesInRegistrationOrderAndNamesAFailingOne) {
  std::vector<std::string> log;
  shell::Builder builder;
  builder.facility(std::make_unique<RecordingFacility>("opener", log))
      .facility(std::make_unique<RecordingFacility>("single-instance", log))
      .facility(std::make_unique<RecordingFacility>("autostart", log));
  ShellHarness h;
  ASSERT_TRUE(h.build(std::move(builder)));
  EXPECT_THAT(log, ElementsAre("init opener", "init single-instance", "init autostart"));

  log.clear();
  shell::Builder failing;
  failing.facility(std::make_unique<RecordingFacility>("opener", log))
      .facility(std::make_unique<RecordingFacility>("updater", log, "no endpoint"))
      .facility(std::make_unique<RecordingFacility>("late", log));
  ShellHarness broken;
  auto built = broken.build(std::move(failing));
  ASSERT_FALSE(built);
  // The facility itself returns just "no endpoint"; the name in front comes from name().
  EXPECT_EQ(built.error(), "updater: no endpoint");
  // "late" is absent: the first failure stops the initialisation of those registered after it.
  EXPECT_THAT(log, ElementsAre("init opener", "init updater"));
}

TEST(Setup, RunsOnceWhenTheLoopIsReadyBeforeAnyRunEvent) {
  std::vector<std::string> log;
  shell::Builder builder;
  builder.setup([&](shell::App&) -> Result<void> {
    log.push_back("setup");
    return {};
  });
  ShellHarness h;
  ASSERT_TRUE(h.build(std::move(builder)));
  EXPECT_TRUE(log.empty());  // nothing runs before the loop
  ASSERT_TRUE(h.app->start([&](shell::App&, RunEvent& event) {
    if (event.kind == RunEvent::Kind::Ready) log.push_back("ready");
  }));
  h.backend->pump();
  // A second turn would repeat the entries if setup or Ready ran once per turn.
  h.backend->pump();
  EXPECT_THAT(log, ElementsAre("setup", "ready"));
}

TEST(Setup, AFailureEndsStartUpWithADiagnosticNamingTheError) {
  std::vector<std::string> log;
  shell::Builder builder;
  builder.setup([](shell::App&) -> Result<void> { return fail("main window: no display"); });
  ShellHarness h;
  ASSERT_TRUE(h.build(std::move(builder)));
  ASSERT_TRUE(h.app->start([&](shell::App&, RunEvent& event) {
    // Whatever event arrives leaves an entry, so the empty log at the end shows that after a
    // failed setup the handler gets neither Ready nor Exit.
    log.push_back(event.kind == RunEvent::Kind::Ready ? "ready" : "other");
  }));
  ::testing::internal::CaptureStderr();
  h.backend->pump();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[shell] setup failed: main window: no display\n");
  EXPECT_TRUE(h.backend->ended());
  EXPECT_EQ(h.backend->exitStatus(), 1);
  EXPECT_TRUE(log.empty());
}

struct ExitCase {
  // Becomes the end of the test's name, where GoogleTest takes letters, digits and underscores but
  // no spaces.
  const char* name;
  bool hold;
  bool restart;
  bool endsAtOnce;
};

// The instantiated cases run as Shell/ExitRequests; the plain tests named ExitRequests further
// down do not use this fixture.
class ExitRequests : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitRequests, GoThroughTheRunEventHandlerWhichMayHoldThemBack) {
  const ExitCase c = GetParam();
  ShellHarness h;
  ASSERT_TRUE(h.build(shell::Builder()));
  std::vector<std::string> seen;
  ASSERT_TRUE(h.app->start([&](shell::App&, RunEvent& event) {
    if (event.kind == RunEvent::Kind::ExitRequested) {
      // A request without a status would read "requested -1", distinct from the 0 of a restart and
      // the 3 of a plain exit.
      seen.push_back("requested " + std::to_string(event.code.value_or(-1)) +
                     (event.restart ? " restart" : ""));
      // Called for a held restart too, where it has no effect: restartCannotBeHeld still expects
      // the loop to end.
      if (c.hold) event.preventExit();
    }
    if (event.kind == RunEvent::Kind::Exit) seen.push_back("exit");
  }));
  // This turn gets setup out of the way, as a request made earlier would wait for it.
  h.backend->pump();
  if (c.restart) {
    h.app->restart();
  } else {
    h.app->exit(3);
  }
  h.backend->pump();
  // For "held", exit(3) logs "requested 3", the handler prevents it and ended() stays false; for
  // "exit" the same request goes on to "exit" and status 3.
  EXPECT_EQ(h.backend->ended(), c.endsAtOnce);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), c.restart ? "requested 0 restart" : "requested 3");
  if (c.endsAtOnce) {
    EXPECT_EQ(seen.back(), "exit");
    EXPECT_EQ(h.backend->exitStatus(), c.restart ? 0 : 3);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shell, ExitRequests,
    ::testing::Values(ExitCase{"exit", false, false, true}, ExitCase{"held", true, false, false},
                      ExitCase{"restart", false, true, true},
                      ExitCase{"restartCannotBeHeld", true, true, true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ExitRequests, FromTheSystemCarryNoStatusAndEndWithZero) {
  ShellHarness h;
  ASSERT_TRUE(h.build(shell::Builder()));
  // Starts with a value, so that the nullopt below must come from the handler and not from a
  // handler that never ran.
  std::optional<int> code = 42;
  ASSERT_TRUE(h.app->start([&](shell::App&, RunEvent& event) {
    if (event.kind == RunEvent::Kind::ExitRequested) code = event.code;
  }));
  h.backend->pump();
  // No pump follows: once setup is over, the handler runs within this call.
  h.backend->requestExitFromSystem();
  EXPECT_EQ(code, std::nullopt);
  EXPECT_EQ(h.backend->exitStatus(), 0);
}

TEST(ExitRequests, AnExitAskedForByAWorkerThreadIsCarriedOutOnTheMainThread) {
  ShellHarness h;
  ASSERT_TRUE(h.build(shell::Builder()));
  std::thread::id handlerThread;
  ASSERT_TRUE(h.app->start([&](shell::App&, RunEvent& event) {
    if (event.kind == RunEvent::Kind::ExitRequested) handlerThread = std::this_thread::get_id();
  }));
  h.backend->pump();
  std::thread worker([app = *h.app] { app.exit(0); });
  // Joined before the pump, so the request is already waiting and the handler's turn falls on this
  // thread. A default thread id equals no running thread, so the comparison also fails if the
  // handler never runs.
  worker.join();
  h.backend->pump();
  EXPECT_EQ(handlerThread, std::this_thread::get_id());
  EXPECT_TRUE(h.backend->ended());
}

TEST(State, IsLookedUpByTypeAndTheFirstRegistrationWins) {
  struct Counter {
    int value = 0;
  };
  struct Other {};
  ShellHarness h;
  ASSERT_TRUE(h.build(shell::Builder()));
  EXPECT_EQ(h.app->tryState<Counter>(), nullptr);
  EXPECT_TRUE(h.app->manage(std::make_shared<Counter>(Counter{1})));
  // The refused second object changes nothing: the value read back is 1, not 2.
  EXPECT_FALSE(h.app->manage(std::make_shared<Counter>(Counter{2})));
  ASSERT_NE(h.app->tryState<Counter>(), nullptr);
  EXPECT_EQ(h.app->tryState<Counter>()->value, 1);
  EXPECT_EQ(h.app->tryState<Other>(), nullptr);
}

// The two event types have different payloads and listeners, so a delivery to the wrong type would
// show up as a "c" line.
struct Pinged {
  static constexpr std::string_view kName = "test:pinged";
  std::string text;
};
struct Ponged {
  static constexpr std::string_view kName = "test:ponged";
  int number = 0;
};

TEST(Events, ReachEveryListenerOfThatEventWithItsPayload) {
  ShellHarness h;
  ASSERT_TRUE(h.build(shell::Builder()));
  std::vector<std::string> got;
  h.app->listen<Pinged>([&](const Pinged& event) { got.push_back("a " + event.text); });
  h.app->listen<Pinged>([&](const Pinged& event) { got.push_back("b " + event.text); });
  h.app->listen<Ponged>([&](const Ponged& event) { got.push_back("c " + std::to_string(event.number)); });
  // Listeners run within emit(), in the order they were added; the loop is neither started nor
  // pumped here.
  h.app->emit(Pinged{"refresh"});
  // An event nobody listens for adds nothing to the list.
  h.app->emit(shell::NetworkChanged{true});
  EXPECT_THAT(got, ElementsAre("a refresh", "b refresh"));
}

TEST(Queue, RunsTasksOnTheMainThreadAndRefusesOnceTheLoopHasEnded) {
  ShellHarness h;
  ASSERT_TRUE(h.build(shell::Builder()));
  ASSERT_TRUE(h.app->start(nullptr));
  h.backend->pump();
  // Written by the worker and read after the join; ranOn is written later, by the task itself
  // during the pump.
  std::atomic<bool> queued = false;
  std::thread::id ranOn;
  std::thread worker(
      [&, app = *h.app] { queued = app.queue([&](shell::App&) { ranOn = std::this_thread::get_id(); }); });
  worker.join();
  EXPECT_TRUE(queued);
  h.backend->pump();
  EXPECT_EQ(ranOn, std::this_thread::get_id());

  h.app->exit(0);
  h.backend->pump();
  // After the exit has been carried out, queue() returns false, so a caller must not count on its
  // task running.
  EXPECT_FALSE(h.app->queue([](shell::App&) {}));
}

}  // namespace
}  // namespace tessaly::testing

namespace tessaly::testing {
namespace {

TEST(ExitRequests, ThatArriveBeforeTheSetupStepWaitForIt) {
  std::vector<std::string> log;
  shell::Builder builder;
  builder.setup([&](shell::App&) -> Result<void> {
    log.push_back("setup");
    return {};
  });
  ShellHarness h;
  ASSERT_TRUE(h.build(std::move(builder)));
  ASSERT_TRUE(h.app->start([&](shell::App&, shell::RunEvent& event) {
    if (event.kind == shell::RunEvent::Kind::ExitRequested) log.push_back("exit requested");
  }));
  h.backend->requestExitFromSystem();  // the signal is handled before the ready hook
  EXPECT_TRUE(log.empty());
  // One turn does it all: setup runs, the waiting request reaches the handler, and the loop ends.
  h.backend->pump();
  EXPECT_EQ(log, (std::vector<std::string>{"setup", "exit requested"}));
  EXPECT_TRUE(h.backend->ended());
}

}  // namespace
}  // namespace tessaly::testing
