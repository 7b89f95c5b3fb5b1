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

const shell::DesktopFonts kDesktop{"Desk Sans", "Desk Emoji"};

TEST(PageScripts, FontAliasesOfTheBuildArePutIn) {
  const std::string script = fontFixScript(kDesktop);
  const std::string system = "\"\\\"" + std::string(buildsettings::provider::kSystemFontAlias) + "\\\"\"";
  const std::string emoji = "\"\\\"" + std::string(buildsettings::provider::kColorEmojiFontAlias) + "\\\"\"";
  EXPECT_NE(script.find("[" + system + ", TEXT_FONTS]"), std::string::npos) << script;
  EXPECT_NE(script.find("[" + emoji + ", EMOJI_FONTS]"), std::string::npos) << script;
  for (const std::string& text : {fontFixScript(kDesktop), toolbarHiderScript(), windowChromeScript()}) {
    EXPECT_EQ(text.find("KUMULO_FONT_ALIAS_SYSTEM"), std::string::npos);
    EXPECT_EQ(text.find("KUMULO_FONT_ALIAS_COLOR_EMOJI"), std::string::npos);
    EXPECT_EQ(text.find("KUMULO_DESKTOP_TEXT_FONT"), std::string::npos);
    EXPECT_EQ(text.find("KUMULO_DESKTOP_EMOJI_FONT"), std::string::npos);
  }
}

// The desktop's families go into the script as JavaScript strings holding a
// CSS string, whatever characters the names hold; a desktop without one
// gives an empty string, and the script falls back to the Windows names.
TEST(PageScripts, DesktopFontsArePutInAsQuotedFamilies) {
  struct Case {
    const char* name;
    shell::DesktopFonts fonts;
    const char* textLiteral;   // as it stands in the script
    const char* emojiLiteral;
  };
  const Case cases[] = {
      {"plain names", {"DejaVu Sans", "Noto Color Emoji"}, R"("\"DejaVu Sans\"")", R"("\"Noto Color Emoji\"")"},
      {"none", {"", ""}, R"("")", R"("")"},
      {"only text", {"Cantarell", ""}, R"("\"Cantarell\"")", R"("")"},
      {"quote and backslash", {R"(Odd"Font\)", "E"}, R"("\"Odd\\\"Font\\\\\"")", R"("\"E\"")"},
      {"line feed", {"Two\nLines", "E"}, R"("\"Two\\a Lines\"")", R"("\"E\"")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script = fontFixScript(c.fonts);
    EXPECT_NE(script.find(std::string("sources(") + c.textLiteral + ", 'local(\"Segoe UI\")"), std::string::npos)
        << script;
    EXPECT_NE(script.find(std::string("sources(") + c.emojiLiteral + ", 'local(\"Segoe UI Emoji\")"),
              std::string::npos)
        << script;
  }
}

TEST(PageScripts, RegisteredInOrderWithTheirFrames) {
  const auto scripts = pageScripts(kDesktop);
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0].source, fontFixScript(kDesktop));
  EXPECT_EQ(scripts[0].scope, shell::FrameScope::AllFrames);
  EXPECT_EQ(scripts[1].source, toolbarHiderScript());
  EXPECT_EQ(scripts[1].scope, shell::FrameScope::AllFrames);
  EXPECT_EQ(scripts[2].source, windowChromeScript());
  EXPECT_EQ(scripts[2].scope, shell::FrameScope::MainFrameOnly);
  EXPECT_NE(scripts[0].source.find("'kumulo-win-font-fix'"), std::string::npos);
  EXPECT_NE(toolbarHiderScript().find("'kumulo-win-toolbar-hide'"), std::string::npos);
  EXPECT_NE(windowChromeScript().find("'kumulo-win-chrome-style'"), std::string::npos);
}

}  // namespace
}  // namespace tessaly::webhost
