// The spelling languages offered to the web engine for a locale's language
// names, as GLib lists them for the environment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/gtk/web_engine_impl.h"

namespace tessaly::shell::internal {
namespace {

TEST(SpellingLanguages, PlainLanguageCodesOfTheLocaleEachOnce) {
  struct Case {
    std::vector<const char*> names;  // without the terminating null
    std::vector<std::string> languages;
  };
  const Case cases[] = {
      {{"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"}, {"en_US", "en"}},
      {{"de_DE.UTF-8@euro", "de_DE@euro", "de_DE.UTF-8", "de_DE", "de.UTF-8@euro", "de@euro", "de", "C"},
       {"de_DE", "de"}},
      {{"fr_CA", "fr", "en_GB", "en", "C"}, {"fr_CA", "fr", "en_GB", "en"}},
      {{"C.UTF-8", "C"}, {}},
      {{"POSIX"}, {}},
      {{"en", "en", ""}, {"en"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::vector<const char*> names = c.names;
    names.push_back(nullptr);
    EXPECT_EQ(spellingCandidates(names.data()), c.languages) << (c.names.empty() ? "(none)" : c.names.front());
  }
  EXPECT_TRUE(spellingCandidates(nullptr).empty());
}

}  // namespace
}  // namespace tessaly::shell::internal
