// Opens the web engine module (web_engine.h) when the first web view is
// made. The module is the program's own file, found from the program's
// path; what it exports is bound at once (a module of another build fails
// here rather than at its first call) and kept to itself. Its libraries are
// opened just before it, one at a time (engine_libraries.h).
//
// It is opened on the main thread, not on a worker while the program
// starts: a library's constructor runs under the loader's lock, and
// libsoup's takes GModule's lock there, which GTK's builder takes before
// the loader's (g_module_symbol, dlsym) on the main thread: the two can
// wait for each other for ever. Nor could the work hide behind the start:
// every new thread (pango's font-map thread, on the first frame's way)
// waits for the whole load to finish.
#include <dlfcn.h>

#include <string>

#include "base/program_file.h"
#include "shell/gtk/engine_libraries.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/web_engine.h"

namespace tessaly::shell {
namespace {

constexpr const char* kModuleName = "tessaly-engine.so";

}  // namespace

Result<internal::WebEngine*> loadEngineModule() {
  auto file = programFile(TESSALY_ENGINE_RELATIVE_DIR, kModuleName);
  if (!file) return fail("the engine module " + file.error());
  const std::string path = file->string();
  internal::openModuleLibraries(*file);
  // A module once opened stays open, whatever follows: the engine's
  // libraries register toolkit types and threads that cannot go again.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return fail("the engine module cannot be opened: " + std::string(dlerror()));
  auto entry = reinterpret_cast<internal::WebEngineEntry>(dlsym(module, internal::kWebEngineEntry));
  if (entry == nullptr) return fail("the engine module " + path + " has no entry point " + internal::kWebEngineEntry);
  const std::string build = internal::webEngineBuild();
  internal::WebEngine* engine = entry(build.c_str());
  if (engine == nullptr) return fail("the engine module " + path + " is not of this build (" + build + ")");
  return engine;
}

}  // namespace tessaly::shell
