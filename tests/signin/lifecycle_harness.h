// An application with its main window on the in-memory backend, whose loop
// runs on a thread of its own the way the program's main thread does, so
// that the cookie lifecycle's workers get their answers from it while the
// test follows them on a step clock. Standard error is captured. The exit
// path's tests (tests/webhost) use it with the program's run-event handler.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/stderr_capture.h"
#include "shell/app.h"
#include "signin/cookie_store.h"
#include "signin/stored_cookie.h"
#include "support/fake_backend.h"
#include "support/step_clock.h"
#include "support/temp_dir.h"
#include "trayshell/quitting.h"

namespace tessaly::testing {

using namespace std::chrono_literals;

class LifecycleHarness {
 public:
  static constexpr const char* kIdentifier = "org.tessalyproject.tessaly";

  // Like the program, the application ends only once it is quitting (a test
  // may close the main window), unless the test gives a run-event handler
  // of its own.
  explicit LifecycleHarness(shell::RunEventHandler handler = {}) {
    clock.setWall(signin::WallTime(1700000000s));
    if (!handler) {
      handler = [](shell::App& a, shell::RunEvent& event) {
        if (event.kind == shell::RunEvent::Kind::ExitRequested && !trayshell::isQuitting(a)) event.preventExit();
      };
    }
    std::promise<Result<void>> started;
    auto ready = started.get_future();
    ui_ = std::thread([this, &started, handler = std::move(handler)]() mutable { runUi(started, std::move(handler)); });
    if (auto done = ready.get(); !done) {
      ui_.join();
      throw std::runtime_error("harness: " + done.error());
    }
  }

  ~LifecycleHarness() {
    releaseLoop();
    // Workers end once the program quits (its main window goes with it)
    // and the time they wait for has passed; the loop keeps answering them
    // until then.
    backend->setPostRefused(false);
    trayshell::setQuitting(*app, true);
    if (main) (void)main->destroy();
    advanceUntilWorkersEnd(1h);
    for (auto& worker : workers_) worker.join();
    app->exit(0);
    if (ui_.joinable()) ui_.join();
  }
  LifecycleHarness(const LifecycleHarness&) = delete;
  LifecycleHarness& operator=(const LifecycleHarness&) = delete;

  // Runs `task` on a worker thread of the test's own, joined at the end.
  void runWorker(std::function<void()> task) {
    std::lock_guard lock(workersMutex_);
    workers_.emplace_back([this, task = std::move(task)] {
      task();
      std::lock_guard done(workersMutex_);
      finishedWorkers_ += 1;
      workersDone_.notify_all();
    });
  }
  // Moves the clock on by `step` until every worker started so far has
  // ended: a worker that was between two sleeps when the clock moved sleeps
  // again, and the next step wakes it.
  void advanceUntilWorkersEnd(std::chrono::milliseconds step) {
    std::unique_lock lock(workersMutex_);
    while (finishedWorkers_ < workers_.size()) {
      lock.unlock();
      clock.advance(step);
      lock.lock();
      workersDone_.wait_for(lock, std::chrono::milliseconds(10), [this] { return finishedWorkers_ == workers_.size(); });
    }
  }
  // Waits until every worker started so far has ended; they must be able
  // to end without the clock moving.
  void waitForWorkers() {
    std::unique_lock lock(workersMutex_);
    workersDone_.wait(lock, [this] { return finishedWorkers_ == workers_.size(); });
  }
  // Runs `fn` on a worker and waits for its result: for operations that
  // need answers from the loop but no time to pass.
  template <class F>
  auto onWorker(F fn) {
    return std::async(std::launch::async, std::move(fn)).get();
  }

  // Gets the main thread stuck in a task of its own, which first runs
  // `first` there, until releaseLoop() or the harness's end: whatever is
  // queued after it waits. False when the loop refused the task.
  bool stickLoop(std::function<void()> first = {}) {
    releaseLoop();
    stuck_.emplace();
    return backend->post([first = std::move(first), released = stuck_->get_future().share()] {
      if (first) first();
      released.wait();
    });
  }
  void releaseLoop() {
    if (stuck_) stuck_->set_value();
    stuck_.reset();
  }

  // Returns once the loop has run everything queued before this call.
  void sync() {
    std::promise<void> ran;
    auto done = ran.get_future();
    if (!backend->post([&ran] { ran.set_value(); })) throw std::runtime_error("sync: loop refused");
    done.get();
  }

  std::filesystem::path storePath() const { return dir.path() / kIdentifier / "cookies.json"; }
  void writeStore(const std::vector<signin::StoredCookie>& cookies) const {
    std::filesystem::create_directories(storePath().parent_path());
    writeFile(storePath(), signin::cookieStoreText(cookies).value());
  }
  std::optional<std::string> storeText() const { return readFile(storePath()); }
  std::shared_ptr<signin::CookieStore> store() const { return signin::cookieStore(*app); }

  // The lines written to standard error since the harness was made.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(errors_.text());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::vector<std::string> calls() const { return backend->calls(); }

  // Waits for the loop to end and returns the status it ended with; only
  // for a test whose application ends by itself.
  int loopStatus() {
    if (ui_.joinable()) ui_.join();
    return loopStatus_;
  }

  TempDir dir;
  // Shared with the application: a worker may still be asleep on it when
  // the test ends.
  std::shared_ptr<StepClock> clockShared = std::make_shared<StepClock>();
  StepClock& clock = *clockShared;
  FakeBackend* backend = nullptr;
  std::optional<shell::App> app;
  std::optional<shell::Window> main;

 private:
  void runUi(std::promise<Result<void>>& started, shell::RunEventHandler handler) {
    auto fake = std::make_unique<FakeBackend>();
    fake->setKnownFolder(shell::KnownFolder::RoamingAppData, dir.path());
    backend = fake.get();
    shell::Builder builder;
    builder.clock(clockShared);
    builder.setup([](shell::App& a) -> Result<void> {
      a.manage(std::make_shared<trayshell::QuittingFlag>());
      shell::WindowOptions options;
      options.view.label = "main";
      options.view.url = "index.html";
      options.view.visible = false;
      auto window = a.createWindow(std::move(options));
      if (!window) return fail(window.error());
      return {};
    });
    auto built = builder.build(shell::AppConfig{"Tessaly", "2.0.6", kIdentifier, nullptr}, std::move(fake));
    if (!built) {
      started.set_value(fail(built.error()));
      return;
    }
    app = *built;
    if (auto run = app->start(handler); !run) {
      started.set_value(fail(run.error()));
      return;
    }
    backend->pump();  // ready: the setup step makes the main window
    main = app->window("main");
    if (!main) {
      started.set_value(fail("no main window"));
      return;
    }
    started.set_value({});
    loopStatus_ = app->runLoop();
  }

  test_support::StderrCapture errors_;
  std::thread ui_;
  int loopStatus_ = -1;
  std::optional<std::promise<void>> stuck_;
  std::mutex workersMutex_;
  std::condition_variable workersDone_;
  std::vector<std::thread> workers_;
  std::size_t finishedWorkers_ = 0;
};

}  // namespace tessaly::testing
