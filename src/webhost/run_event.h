// The program's answer to run events: the first request to end the
// application is held back until the sign-in has been written to disk by the
// "exit-persist" worker, which then asks for the exit itself.
#pragma once

#include <atomic>
#include <functional>

#include "shell/app.h"

namespace tessaly::webhost {

// What the exit-persist worker saves before it asks for the exit.
using PersistBeforeExit = std::function<void(const shell::App&)>;

// A handler that claims `exitIntercepted` (never cleared) for the one exit
// request it holds back. Later requests, and any request made while the
// quitting flag is set, go ahead.
shell::RunEventHandler makeRunEventHandler(std::atomic<bool>& exitIntercepted,
                                           PersistBeforeExit persist);

// The program's handler, with the process-wide exit-interception flag.
shell::RunEventHandler runEventHandler();

}  // namespace tessaly::webhost
