// The web engine's configuration that every web view of the program shares:
// the web context (storage folders, cache model, memory pressure, sandbox)
// and the settings each view is made with. Kept in one place so that the
// benchmark's bare WebKitGTK window (bench/) runs with the very same engine.
#pragma once

#include <webkit2/webkit2.h>

namespace tessaly::shell::gtk {

// True when the only OpenGL this machine can give is Mesa's software
// renderer: there is no DRM render node, or Mesa is told to render in
// software (LIBGL_ALWAYS_SOFTWARE).
bool onlySoftwareGl();

// A new web context with the program's engine choices. With `dataDirectory`
// its site data lives there and its cache in `cacheDirectory`; with null
// both are the engine's defaults. The caller owns the reference.
WebKitWebContext* newEngineContext(const char* dataDirectory, const char* cacheDirectory);

// New web-view settings with the program's engine choices; the caller owns
// the reference.
WebKitSettings* newEngineSettings();

}  // namespace tessaly::shell::gtk
