// The font aliases' fontconfig configuration, read back by fontconfig
// itself: what it makes of the families a page asks for.
#include "shell/gtk/web_engine_impl.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tessaly::shell::internal {
namespace {

struct Family {
  std::string name;
  bool strong = false;
  bool operator==(const Family&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Family& family) {
  return out << family.name << (family.strong ? " (strong)" : "");
}

// The family list of a pattern asking for `families`, after the
// configuration's pattern rules, with how each value is bound.
std::vector<Family> substituted(FcConfig* config, const std::vector<std::string>& families) {
  FcPattern* pattern = FcPatternCreate();
  // Asked weakly, so that a strong value is one that a rule bound so.
  for (const std::string& family : families) {
    FcValue value;
    value.type = FcTypeString;
    value.u.s = reinterpret_cast<const FcChar8*>(family.c_str());
    FcPatternAddWeak(pattern, FC_FAMILY, value, FcTrue);
  }
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  std::vector<Family> seen;
  FcPatternIter iter;
  FcPatternIterStart(pattern, &iter);
  do {
    if (FcPatternIterGetObject(pattern, &iter) == nullptr ||
        std::string(FcPatternIterGetObject(pattern, &iter)) != FC_FAMILY) {
      continue;
    }
    for (int i = 0; i < FcPatternIterValueCount(pattern, &iter); ++i) {
      FcValue value;
      FcValueBinding binding;
      if (FcPatternIterGetValue(pattern, &iter, i, &value, &binding) == FcResultMatch && value.type == FcTypeString) {
        seen.push_back({reinterpret_cast<const char*>(value.u.s), binding == FcValueBindingStrong});
      }
    }
  } while (FcPatternIterNext(pattern, &iter));
  FcPatternDestroy(pattern);
  return seen;
}

// A configuration of nothing but `xml`: no system rules, no fonts.
FcConfig* configOf(const std::string& xml) {
  FcConfig* config = FcConfigCreate();
  EXPECT_TRUE(FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue)) << xml;
  return config;
}

TEST(FontAliases, EachFamilyStandsStronglyForItsStandInsWhereItIsAsked) {
  const std::vector<FontAlias> aliases = {
      {"BlinkMacSystemFont", {"Desk Sans", "Segoe UI", "Arial"}},
      {"-veltra-system", {"Desk Sans"}},
      {"Veltra Color Emoji", {"Desk Emoji", "Segoe UI Emoji"}},
  };
  FcConfig* config = configOf(fontconfigAliases(aliases));
  struct Case {
    std::vector<std::string> asked;
    std::vector<Family> seen;
  };
  const Case cases[] = {
      {{"BlinkMacSystemFont"}, {{"Desk Sans", true}, {"Segoe UI", true}, {"Arial", true}}},
      // In place among the page's other families, which stay as they were.
      {{"Other", "-veltra-system", "serif"}, {{"Other"}, {"Desk Sans", true}, {"serif"}}},
      {{"Veltra Color Emoji"}, {{"Desk Emoji", true}, {"Segoe UI Emoji", true}}},
      {{"Helvetica"}, {{"Helvetica"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked.front());
    EXPECT_EQ(substituted(config, c.asked), c.seen);
  }
  FcConfigDestroy(config);
}

// Whatever the desktop's fonts are called: a name with XML's own characters
// comes through as it is; one that XML cannot carry is left out, and an
// alias left without stand-ins is no rule at all.
TEST(FontAliases, NamesXmlCannotCarryAreLeftOut) {
  const std::vector<FontAlias> aliases = {
      {"Odd & \"Quoted\" <Font>", {"Desk 'Sans' & Co", "Two\nLines", "Arial"}},
      {"Bad\x01"
       "Family",
       {"Desk Sans"}},
      {"Lonely", {"Bad\xff Font"}},
      {"Kept", {"Desk Sans"}},
  };
  FcConfig* config = configOf(fontconfigAliases(aliases));
  EXPECT_EQ(substituted(config, {"Odd & \"Quoted\" <Font>"}),
            (std::vector<Family>{{"Desk 'Sans' & Co", true}, {"Arial", true}}));
  EXPECT_EQ(substituted(config, {"Lonely"}), (std::vector<Family>{{"Lonely"}}));
  EXPECT_EQ(substituted(config, {"Kept"}), (std::vector<Family>{{"Desk Sans", true}}));
  FcConfigDestroy(config);
}

TEST(FontAliases, NoAliasesIsAnEmptyConfiguration) {
  FcConfig* config = configOf(fontconfigAliases({}));
  EXPECT_EQ(substituted(config, {"BlinkMacSystemFont"}), (std::vector<Family>{{"BlinkMacSystemFont"}}));
  FcConfigDestroy(config);
}

}  // namespace
}  // namespace tessaly::shell::internal
