// The page scripts as the program carries them: the build's font aliases
// put in as quoted CSS family names, nothing left of the placeholders, and
// the order and frame scopes of their registration. What they do in a page
// is tested in the real web engine (tests/webhost_engine).
#include <gtest/gtest.h>

#include <string>

#include "buildsettings/build_settings.h"
#include "webhost/page_scripts.h"

namespace tessaly::webhost {
namespace {

TEST(PageScripts, FontAliasesOfTheBuildArePutIn) {
  const std::string& script = fontFixScript();
  const std::string system = "\"\\\"" + std::string(buildsettings::provider::kSystemFontAlias) + "\\\"\"";
  const std::string emoji = "\"\\\"" + std::string(buildsettings::provider::kColorEmojiFontAlias) + "\\\"\"";
  EXPECT_NE(script.find("[" + system + ", TEXT_FONTS]"), std::string::npos) << script;
  EXPECT_NE(script.find("[" + emoji + ", EMOJI_FONTS]"), std::string::npos) << script;
  for (const std::string& text : {fontFixScript(), toolbarHiderScript(), windowChromeScript()}) {
    EXPECT_EQ(text.find("KUMULO_FONT_ALIAS_SYSTEM"), std::string::npos);
    EXPECT_EQ(text.find("KUMULO_FONT_ALIAS_COLOR_EMOJI"), std::string::npos);
  }
}

TEST(PageScripts, RegisteredInOrderWithTheirFrames) {
  const auto scripts = pageScripts();
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0].source, fontFixScript());
  EXPECT_EQ(scripts[0].scope, shell::FrameScope::AllFrames);
  EXPECT_EQ(scripts[1].source, toolbarHiderScript());
  EXPECT_EQ(scripts[1].scope, shell::FrameScope::AllFrames);
  EXPECT_EQ(scripts[2].source, windowChromeScript());
  EXPECT_EQ(scripts[2].scope, shell::FrameScope::MainFrameOnly);
  EXPECT_NE(fontFixScript().find("'kumulo-win-font-fix'"), std::string::npos);
  EXPECT_NE(toolbarHiderScript().find("'kumulo-win-toolbar-hide'"), std::string::npos);
  EXPECT_NE(windowChromeScript().find("'kumulo-win-chrome-style'"), std::string::npos);
}

}  // namespace
}  // namespace tessaly::webhost
