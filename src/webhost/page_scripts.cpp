#include "webhost/page_scripts.h"

#include <initializer_list>
#include <string_view>

#include "buildsettings/build_settings.h"
#include "webhost/internal/script_texts.h"

namespace tessaly::webhost {
namespace {

// The other platforms' interface font families that the provider's style
// sheets name; the build's own two (the provider's system-font keyword and
// its colour-emoji family) go before and after them.
constexpr std::string_view kTextAliases[] = {
    "BlinkMacSystemFont", "SF Pro Text", "SF Pro Display", "SF Pro",         "SFNS Text",
    "SFNSDisplay",        ".SF NS Text", ".SF NS Display", "Helvetica Neue",
};

// The desktop's family first, when it names one; the Windows families after
// it stand in on a desktop that has those fonts and names no others.
std::vector<std::string> standIns(const std::string& desktopFamily, std::initializer_list<const char*> fallbacks) {
  std::vector<std::string> families;
  if (!desktopFamily.empty()) families.push_back(desktopFamily);
  families.insert(families.end(), fallbacks.begin(), fallbacks.end());
  return families;
}

}  // namespace

const std::string& fontFixScript() {
  static const std::string text(internal::kFontFixSource);
  return text;
}

std::vector<shell::FontAlias> fontAliases(const shell::DesktopFonts& desktop) {
  const std::vector<std::string> text = standIns(desktop.text, {"Segoe UI", "Arial"});
  std::vector<shell::FontAlias> aliases;
  aliases.push_back({std::string(buildsettings::provider::kSystemFontAlias), text});
  for (std::string_view family : kTextAliases) aliases.push_back({std::string(family), text});
  aliases.push_back({std::string(buildsettings::provider::kColorEmojiFontAlias),
                     standIns(desktop.colorEmoji, {"Segoe UI Emoji", "Segoe UI Symbol"})});
  return aliases;
}

const std::string& toolbarHiderScript() {
  static const std::string text(internal::kToolbarHiderSource);
  return text;
}

const std::string& windowChromeScript() {
  static const std::string text(internal::kWindowChromeSource);
  return text;
}

std::vector<shell::UserScript> pageScripts() {
  return {
      {fontFixScript(), shell::FrameScope::AllFrames},
      {toolbarHiderScript(), shell::FrameScope::AllFrames},
      {windowChromeScript(), shell::FrameScope::MainFrameOnly, shell::ScriptWorld::Program},
  };
}

}  // namespace tessaly::webhost
