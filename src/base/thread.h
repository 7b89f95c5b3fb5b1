// Starting threads: detached, named workers and a scoped thread with a chosen
// stack size. Start failures come back as error texts, never as exceptions.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "base/result.h"

namespace tessaly {

// Starts `task` on a detached thread named `name`. The OS keeps at most 15
// bytes of a name, so longer names are cut (at a UTF-8 boundary); an empty
// name leaves the thread unnamed. An exception escaping the task is reported
// with diag() and the thread ends; it does not end the process. The task
// object, with everything it captured, is destroyed on the thread after it
// has run.
Result<void> spawnDetached(std::string_view name, std::function<void()> task);

// Runs `task` on a new thread whose stack is `stackBytes` long and waits for
// it to finish. The error is the pthread text ("pthread_create: ...") when the
// thread cannot be created, or "task threw: ..." when the task throws.
Result<void> runOnThreadWithStack(std::size_t stackBytes, std::function<void()> task);

}  // namespace tessaly
