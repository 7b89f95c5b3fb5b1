// The web engine linked into the executable, for the engine tests and the
// benchmarks, which link the engine's code rather than open the module the
// program opens: an EngineSource for makeGtkBackend.
#pragma once

#include "base/result.h"
#include "shell/gtk/gtk_backend.h"

namespace tessaly::shell {

Result<internal::WebEngine*> linkedEngine();

}  // namespace tessaly::shell
