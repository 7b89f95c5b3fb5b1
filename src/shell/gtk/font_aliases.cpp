// Font aliases for the pages of a web context. The engine looks every font
// family up in fontconfig inside its web processes, so an alias is a
// fontconfig rule there: the program hands the rules to its extension of
// the web processes (web_process_extension.cpp), which adds them to the
// process's fontconfig before the first page. One rule set holds for all
// pages and frames, where font faces in a style sheet are made again for
// every document.
#include "base/diag.h"
#include "base/program_file.h"
#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/web_engine_impl.h"

namespace tessaly::shell::internal {
namespace {

bool carriedByXml(const std::string& name) {
  if (name.empty() || !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) return false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

void appendString(std::string& xml, const std::string& name) {
  CharPtr escaped(g_markup_escape_text(name.data(), static_cast<gssize>(name.size())));
  xml += "<string>";
  xml += escaped.get();
  xml += "</string>";
}

}  // namespace

std::string fontconfigAliases(const std::vector<FontAlias>& aliases) {
  std::string xml =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n";
  for (const FontAlias& alias : aliases) {
    if (!carriedByXml(alias.family)) continue;
    std::string standIns;
    for (const std::string& standIn : alias.standIns) {
      if (carriedByXml(standIn)) appendString(standIns, standIn);
    }
    if (standIns.empty()) continue;
    // In the pattern, before the match: the family is replaced where it
    // stands by its stand-ins, bound strongly so that the engine takes a
    // font of theirs as the family it asked for.
    xml += "<match target=\"pattern\"><test name=\"family\">";
    appendString(xml, alias.family);
    xml += "</test><edit name=\"family\" mode=\"assign\" binding=\"strong\">" + standIns + "</edit></match>\n";
  }
  return xml + "</fontconfig>\n";
}

void aliasFonts(WebKitWebContext* context, const std::vector<FontAlias>& aliases) {
  if (aliases.empty()) return;
  // In a folder of its own beside the engine module (the build's
  // TESSALY_WEB_PROCESS_EXTENSION): the engine opens every module there.
  auto extension = programFile(TESSALY_ENGINE_RELATIVE_DIR, TESSALY_WEB_PROCESS_EXTENSION);
  if (!extension) {
    diag("web view", "the pages keep the engine's fonts: the web process extension " + extension.error());
    return;
  }
  webkit_web_context_set_web_extensions_directory(context, extension->parent_path().c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new_string(fontconfigAliases(aliases).c_str()));
}

}  // namespace tessaly::shell::internal
