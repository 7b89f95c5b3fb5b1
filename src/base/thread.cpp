/*
 * Starts POSIX threads, either detached or joined with a chosen stack size, and keeps a task's
 * exception from leaving its thread. Each start passes one struct through the void pointer: a
 * detached thread owns and frees it, while a joined one borrows the caller's. An escaped exception
 * becomes text, logged in the first case and returned as an error in the second.
 */
#include "base/thread.h"

#include <cxxabi.h>
#include <pthread.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/diag.h"

namespace tessaly {
namespace {

std::string pthreadError(const char* step, int code) {
  return std::string(step) + ": " + std::generic_category().message(code);
}

// Linux keeps 15 bytes of a thread name. Cutting inside a UTF-8 sequence would
// leave a broken character in tools that show the name, so back up to the
// start of the sequence.
std::string osThreadName(std::string_view name) {
  constexpr std::size_t kMaxBytes = 15;
  if (name.size() <= kMaxBytes) return std::string(name);
  // For 14 ASCII bytes followed by a two-byte character, the byte at index 15 is a continuation
  // byte, so the cut moves back to 14 and drops the whole character.
  std::size_t cut = kMaxBytes;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut));
}

// Runs the task and turns an escaping exception into a text. Thread
// cancellation unwinds with a special exception that must keep going.
std::optional<std::string> runCatching(const std::function<void()>& task) {
  try {
    task();
  } catch (abi::__forced_unwind&) {
    // Must come before the catch-all, which would swallow the unwind; glibc aborts the process
    // when that happens.
    throw;
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("unknown exception");
  }
  return std::nullopt;
}

class AttrGuard {
 public:
  explicit AttrGuard(pthread_attr_t& attr) : attr_(attr) {}
  ~AttrGuard() { pthread_attr_destroy(&attr_); }
  AttrGuard(const AttrGuard&) = delete;
  AttrGuard& operator=(const AttrGuard&) = delete;

 private:
  pthread_attr_t& attr_;
};

struct DetachedStart {
  std::string name;
  std::function<void()> task;
};

void* detachedMain(void* arg) {
  // Takes ownership first, so the struct is freed whether the task returns, throws or is
  // cancelled.
  std::unique_ptr<DetachedStart> start(static_cast<DetachedStart*>(arg));
  if (!start->name.empty()) pthread_setname_np(pthread_self(), start->name.c_str());
  if (const auto error = runCatching(start->task)) {
    diag("thread", (start->name.empty() ? std::string("unnamed thread") : start->name) +
                       ": uncaught exception: " + *error);
  }
  return nullptr;
}

struct ScopedRun {
  std::function<void()> task;
  std::optional<std::string> error;
};

void* scopedMain(void* arg) {
  auto* run = static_cast<ScopedRun*>(arg);
  run->error = runCatching(run->task);
  return nullptr;
}

}  // namespace

Result<void> spawnDetached(std::string_view name, std::function<void()> task) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return fail(pthreadError("pthread_attr_init", rc));
  AttrGuard guard(attr);
  if (int rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED); rc != 0) {
    return fail(pthreadError("pthread_attr_setdetachstate", rc));
  }

  auto start = std::make_unique<DetachedStart>(DetachedStart{osThreadName(name), std::move(task)});
  pthread_t thread;
  if (int rc = pthread_create(&thread, &attr, detachedMain, start.get()); rc != 0) {
    return fail(pthreadError("pthread_create", rc));
  }
  // The thread may have freed the struct by now; release() only lets go of the pointer without
  // reading through it. Had pthread_create failed, the unique_ptr would have freed it.
  start.release();  // now owned by the thread
  return {};
}

Result<void> runOnThreadWithStack(std::size_t stackBytes, std::function<void()> task) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return fail(pthreadError("pthread_attr_init", rc));
  AttrGuard guard(attr);
  if (int rc = pthread_attr_setstacksize(&attr, stackBytes); rc != 0) {
    return fail(pthreadError("pthread_attr_setstacksize", rc));
  }

  // The join below is what lets the thread use this stack variable, and it also makes run.error
  // readable without a lock.
  ScopedRun run{std::move(task), {}};
  pthread_t thread;
  if (int rc = pthread_create(&thread, &attr, scopedMain, &run); rc != 0) {
    return fail(pthreadError("pthread_create", rc));
  }
  if (int rc = pthread_join(thread, nullptr); rc != 0) return fail(pthreadError("pthread_join", rc));
  if (run.error) return fail("task threw: " + *run.error);
  return {};
}

}  // namespace tessaly
