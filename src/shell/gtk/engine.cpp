#include "shell/gtk/engine.h"

#include <glob.h>

#include <cstdlib>
#include <initializer_list>

namespace tessaly::shell::gtk {
namespace {

bool hasRenderNode() {
  glob_t found{};
  const bool any = glob("/dev/dri/renderD*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
  globfree(&found);
  return any;
}

// Read the way Mesa reads its boolean switches: 1, t, true, y or yes in
// any case turn it on, anything else leaves it off.
bool mesaForcedSoftware() {
  const char* value = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (value == nullptr) return false;
  for (const char* on : {"1", "t", "true", "y", "yes"}) {
    if (g_ascii_strcasecmp(value, on) == 0) return true;
  }
  return false;
}

}  // namespace

bool onlySoftwareGl() { return !hasRenderNode() || mesaForcedSoftware(); }

WebKitWebContext* newEngineContext(const char* dataDirectory, const char* cacheDirectory) {
  WebKitWebsiteDataManager* data =
      dataDirectory != nullptr
          ? webkit_website_data_manager_new("base-data-directory", dataDirectory, "base-cache-directory",
                                            cacheDirectory, nullptr)
          : webkit_website_data_manager_new(nullptr);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
  g_object_unref(data);
  // One site, one page that lives for the whole session: WEB_BROWSER's
  // back-forward cache keeps pages left behind (the start page, a sign-in
  // page) alive for a way back the window never offers, and sizes the
  // memory and disk caches for browsing many sites. DOCUMENT_BROWSER keeps
  // caches sized for one site and no back-forward cache, so what the window
  // left goes. (At the first page's ready the two do not differ beyond the
  // noise of bench/run; the saving is what a long session leaves behind.)
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  // No explicit prewarm (webkit_web_context_prewarm): the main window loads
  // its start page as soon as it is made, which starts the one web process
  // while the cookie restore waits, and the provider's page then loads in
  // that same process (the engine does not swap processes from the built-in
  // scheme to the provider's site). A prewarmed process would be a second
  // one, more memory for nothing.
  //
  // Memory pressure: the engine's defaults. Its thresholds are fractions
  // of the machine's memory; a web process with the provider's page is far
  // below them, and a fixed lower limit would only make the engine drop
  // caches and collect garbage sooner in a long session, which costs the
  // page time for a working set nobody has measured.
  //
  // Pages run in a bubblewrap sandbox (a dependency of the WebKitGTK
  // package); it has to be chosen before the context starts its first web
  // process.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  return context;
}

WebKitSettings* newEngineSettings() {
  WebKitSettings* settings = webkit_settings_new();
  // With only a software renderer, accelerated compositing draws every frame
  // of the page through Mesa on the CPU: a plain page load then costs
  // seconds of processor time and keeps costing while anything animates.
  // The engine's own non-composited painting is far cheaper there. With a
  // GPU the engine's default stays.
  if (onlySoftwareGl())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Camera, microphone and calls for the meeting pages; each use is still
  // asked of the user through the permission requests.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webrtc(settings, TRUE);
  return settings;
}

}  // namespace tessaly::shell::gtk
