/*
 * Hands out webKitEngine()'s object by address, without opening a module.
 */
#include "shell/gtk/linked_engine.h"

#include "shell/gtk/web_engine_impl.h"

namespace tessaly::shell {

// Never an error; the Result return type fits EngineSource.
Result<internal::WebEngine*> linkedEngine() { return &internal::webKitEngine(); }

}  // namespace tessaly::shell
