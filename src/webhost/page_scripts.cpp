#include "webhost/page_scripts.h"

#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/diag.h"
#include "buildsettings/build_settings.h"
#include "webhost/internal/script_texts.h"

namespace tessaly::webhost {
namespace {

// A family name as a CSS string: in double quotes, with the characters that
// would end it escaped and control characters (a line feed cannot stand in
// a CSS string) as hexadecimal escapes.
std::string cssQuoted(std::string_view family) {
  std::string quoted = "\"";
  for (char c : family) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      quoted += '\\';
      if (byte >= 0x10) quoted += hexDigit(byte >> 4, HexCase::Lower);
      quoted += hexDigit(byte, HexCase::Lower);
      quoted += ' ';
      continue;
    }
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// A family as the script takes it: quoted, or empty for none.
std::string familyOrNone(std::string_view family) { return family.empty() ? std::string() : cssQuoted(family); }

// Replaces the one occurrence of `token` with a JavaScript string literal
// holding `value`. The texts are the build's own, so a missing or repeated
// token is a fault of the build and ends the program at once.
void putIn(std::string& script, std::string_view token, const std::string& value) {
  const auto at = script.find(token);
  if (at == std::string::npos || script.find(token, at + token.size()) != std::string::npos) {
    diag("kumulo", "page script: placeholder " + std::string(token) + " missing or repeated");
    std::abort();
  }
  script.replace(at, token.size(), nlohmann::json(value).dump());
}

std::string withFontAliases(std::string_view source, const shell::DesktopFonts& desktop) {
  std::string script(source);
  putIn(script, "KUMULO_FONT_ALIAS_SYSTEM", cssQuoted(buildsettings::provider::kSystemFontAlias));
  putIn(script, "KUMULO_FONT_ALIAS_COLOR_EMOJI", cssQuoted(buildsettings::provider::kColorEmojiFontAlias));
  putIn(script, "KUMULO_DESKTOP_TEXT_FONT", familyOrNone(desktop.text));
  putIn(script, "KUMULO_DESKTOP_EMOJI_FONT", familyOrNone(desktop.colorEmoji));
  return script;
}

}  // namespace

std::string fontFixScript(const shell::DesktopFonts& desktop) {
  return withFontAliases(internal::kFontFixSource, desktop);
}

const std::string& toolbarHiderScript() {
  static const std::string text(internal::kToolbarHiderSource);
  return text;
}

const std::string& windowChromeScript() {
  static const std::string text(internal::kWindowChromeSource);
  return text;
}

std::vector<shell::UserScript> pageScripts(const shell::DesktopFonts& desktop) {
  return {
      {fontFixScript(desktop), shell::FrameScope::AllFrames},
      {toolbarHiderScript(), shell::FrameScope::AllFrames},
      {windowChromeScript(), shell::FrameScope::MainFrameOnly, shell::ScriptWorld::Program},
  };
}

}  // namespace tessaly::webhost
