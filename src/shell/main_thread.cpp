/*
 * Calls or posts a task, depending on the calling thread.
 */
#include "shell/main_thread.h"

namespace tessaly::shell {

Result<void> runOnMain(Backend& backend, std::function<Result<void>()> task) {
  if (backend.isMainThread()) return task();
  // The closure owns the task, which may run after this returns.
  if (!backend.post([task = std::move(task)] { (void)task(); })) return fail(std::string(kLoopEnded));
  return {};
}

}  // namespace tessaly::shell
