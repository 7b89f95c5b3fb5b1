// The one way the shell reaches the main thread from a worker: run an
// operation there (at once when already there), or ask the main thread for
// an answer and wait for it with a deadline on the application clock, so
// that a main thread or web engine that never answers cannot hold a worker
// (and the locks and the exit that wait on it) for ever.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "base/oneshot.h"
#include "base/result.h"
#include "shell/backend.h"

namespace tessaly::shell {

// How long a worker waits for an answer from the main thread.
inline constexpr std::chrono::seconds kMainThreadWait{20};

// The error when a task cannot be queued because the loop has ended.
inline constexpr std::string_view kLoopEnded = "queue: event loop has ended";

// Runs `task` on the main thread. Called there, the task runs at once and
// its result is the answer; from any other thread it is queued, its result
// is dropped, and the answer says only whether it could be queued.
Result<void> runOnMain(Backend& backend, std::function<Result<void>()> task);

// Asks the main thread and waits for its answer, at most `wait` on `clock`.
// `ask` runs on the main thread and answers through the function it is
// given, at once or on a later turn of the loop; the first answer counts.
// Never from the main thread, which would wait for itself. Errors, after
// "<what>: ": "would block the main thread", "no answer from the main
// thread" (the request was let go unanswered: the loop ended, or the
// engine dropped it), "main thread wait: timed out"; or kLoopEnded when it
// cannot be queued.
template <class T>
Result<T> askMain(Backend& backend, Clock& clock, std::string_view what,
                  std::function<void(std::function<void(Result<T>)> answer)> ask,
                  std::chrono::milliseconds wait = kMainThreadWait) {
  if (backend.isMainThread()) return fail(std::string(what) + ": would block the main thread");
  auto [sender, receiver] = makeOneShot<Result<T>>();
  // Only the main thread's side holds the sender, so that a request let go
  // unanswered ends the wait at once.
  auto replyTo = std::make_shared<Sender<Result<T>>>(std::move(sender));
  const bool queued = backend.post([ask = std::move(ask), replyTo] {
    ask([replyTo](Result<T> result) { replyTo->send(std::move(result)); });
  });
  replyTo.reset();
  if (!queued) return fail(std::string(kLoopEnded));
  auto reply = receiver.receive(clock, wait);
  if (reply) return std::move(*reply);
  if (reply.error() == "timed out") return fail(std::string(what) + ": main thread wait: timed out");
  return fail(std::string(what) + ": no answer from the main thread");
}

}  // namespace tessaly::shell
