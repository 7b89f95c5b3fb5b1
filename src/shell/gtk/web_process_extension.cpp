// The program's extension of the engine's web processes, which the engine
// opens in each of them before it loads any page: it adds the program's
// font aliases (font_aliases.cpp), handed over as a fontconfig configuration,
// to the fontconfig of the process, where the engine looks up the families
// that pages name. It links only fontconfig and GLib, both in the process
// already.
#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <gmodule.h>

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(void* /*extension*/,
                                                                               const GVariant* data) {
  auto* aliases = const_cast<GVariant*>(data);
  if (aliases == nullptr || !g_variant_is_of_type(aliases, G_VARIANT_TYPE_STRING)) return;
  FcConfig* config = FcConfigGetCurrent();
  const auto* text = reinterpret_cast<const FcChar8*>(g_variant_get_string(aliases, nullptr));
  if (config == nullptr || !FcConfigParseAndLoadFromMemory(config, text, FcTrue)) {
    g_printerr("[web view] the pages keep the engine's fonts: fontconfig did not take the font aliases\n");
    return;
  }
  // A rescan of the font folders would build the configuration afresh from
  // the system's files, without the aliases: this process keeps the fonts
  // it started with.
  FcConfigSetRescanInterval(config, 0);
}
