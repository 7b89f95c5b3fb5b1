// One-shot channel: one value handed from one thread to another, with the
// receiver waiting on a Clock with a time-out. A worker that needs an answer
// from the main thread posts a task holding the Sender and waits on the
// Receiver.
//
//   auto [tx, rx] = makeOneShot<int>();
//   post([tx = std::move(tx)]() mutable { tx.send(42); });
//   Result<int> answer = rx.receive(clock, std::chrono::seconds(5));
//
// receive() fails with exactly "timed out" or "sender dropped" (the Sender was
// destroyed without sending), so callers can embed the text in their own
// ("cookie set wait: timed out").
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/clock.h"
#include "base/result.h"

namespace tessaly {

namespace internal {

template <class T>
struct OneShotState {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<T> value;
  bool senderGone = false;
  bool taken = false;
};

}  // namespace internal

template <class T>
class Sender;
template <class T>
class Receiver;

template <class T>
std::pair<Sender<T>, Receiver<T>> makeOneShot();

template <class T>
class Sender {
 public:
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() { drop(); }

  // Delivers `value`. A sender delivers at most once: later calls (and calls
  // on a moved-from sender) return false and change nothing.
  bool send(T value) {
    if (!state_) return false;
    auto state = std::move(state_);
    {
      std::lock_guard lock(state->mutex);
      state->value.emplace(std::move(value));
    }
    state->cv.notify_all();
    return true;
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> makeOneShot<T>();
  explicit Sender(std::shared_ptr<internal::OneShotState<T>> state) : state_(std::move(state)) {}

  void drop() {
    if (!state_) return;
    auto state = std::move(state_);
    {
      std::lock_guard lock(state->mutex);
      state->senderGone = true;
    }
    state->cv.notify_all();
  }

  std::shared_ptr<internal::OneShotState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // Waits until the value arrives, the Sender is destroyed without sending, or
  // `timeout` has passed on `clock`. A value that is already there is returned
  // even with a zero time-out. After a timed-out wait the receiver may wait
  // again; once the value has been taken, further calls fail with
  // "already received".
  Result<T> receive(Clock& clock, std::chrono::milliseconds timeout) {
    if (!state_) return fail("already received");
    const Clock::TimePoint deadline = Clock::deadlineAfter(clock.now(), timeout);
    internal::OneShotState<T>& state = *state_;
    std::unique_lock lock(state.mutex);
    clock.waitUntil(lock, state.cv, deadline,
                    [&state] { return state.value.has_value() || state.senderGone || state.taken; });
    if (state.value) {
      T value = std::move(*state.value);
      state.value.reset();
      state.taken = true;
      return value;
    }
    if (state.taken) return fail("already received");
    if (state.senderGone) return fail("sender dropped");
    return fail("timed out");
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> makeOneShot<T>();
  explicit Receiver(std::shared_ptr<internal::OneShotState<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<internal::OneShotState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> makeOneShot() {
  auto state = std::make_shared<internal::OneShotState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace tessaly
