// The page scripts as the program carries them, the order and frame scopes
// of their registration, and the font aliases the main window's pages get.
// What they do in a page is tested in the real web engine
// (tests/webhost_engine).
#include "webhost/page_scripts.h"

#include <gtest/gtest.h>

#include <string>

#include "buildsettings/build_settings.h"

namespace tessaly::webhost {
namespace {

TEST(PageScripts, RegisteredInOrderWithTheirFrames) {
  const auto scripts = pageScripts();
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0].source, fontFixScript());
  EXPECT_EQ(scripts[0].scope, shell::FrameScope::AllFrames);
  EXPECT_EQ(scripts[1].source, toolbarHiderScript());
  EXPECT_EQ(scripts[1].scope, shell::FrameScope::AllFrames);
  EXPECT_EQ(scripts[2].source, windowChromeScript());
  EXPECT_EQ(scripts[2].scope, shell::FrameScope::MainFrameOnly);
  EXPECT_NE(scripts[0].source.find("'kumulo-win-font-fix'"), std::string::npos);
  EXPECT_NE(toolbarHiderScript().find("'kumulo-win-toolbar-hide'"), std::string::npos);
  EXPECT_NE(windowChromeScript().find("'kumulo-win-chrome-style'"), std::string::npos);
}

// Eleven families: the build's system-font keyword first, the other
// platforms' interface fonts, the build's colour-emoji family last. The
// desktop's own font of each kind leads its stand-ins; a desktop that names
// none leaves only the Windows fonts.
TEST(PageScripts, FontAliasesPutTheDesktopsFontsBeforeTheWindowsOnes) {
  struct Case {
    const char* name;
    shell::DesktopFonts desktop;
    std::vector<std::string> text;
    std::vector<std::string> emoji;
  };
  const Case cases[] = {
      {"both",
       {"Desk Sans", "Desk Emoji"},
       {"Desk Sans", "Segoe UI", "Arial"},
       {"Desk Emoji", "Segoe UI Emoji", "Segoe UI Symbol"}},
      {"none", {"", ""}, {"Segoe UI", "Arial"}, {"Segoe UI Emoji", "Segoe UI Symbol"}},
      {"only text", {"Cantarell", ""}, {"Cantarell", "Segoe UI", "Arial"}, {"Segoe UI Emoji", "Segoe UI Symbol"}},
  };
  const std::vector<std::string> families = {std::string(buildsettings::provider::kSystemFontAlias),
                                             "BlinkMacSystemFont",
                                             "SF Pro Text",
                                             "SF Pro Display",
                                             "SF Pro",
                                             "SFNS Text",
                                             "SFNSDisplay",
                                             ".SF NS Text",
                                             ".SF NS Display",
                                             "Helvetica Neue",
                                             std::string(buildsettings::provider::kColorEmojiFontAlias)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<shell::FontAlias> aliases = fontAliases(c.desktop);
    ASSERT_EQ(aliases.size(), families.size());
    for (std::size_t i = 0; i < aliases.size(); ++i) {
      EXPECT_EQ(aliases[i].family, families[i]);
      EXPECT_EQ(aliases[i].standIns, i + 1 < aliases.size() ? c.text : c.emoji) << aliases[i].family;
    }
  }
}

}  // namespace
}  // namespace tessaly::webhost
