// What the web engine spell-checks in for a locale's language names: the
// ones that have a dictionary, and without a language none at all (no
// dictionary is loaded into the process).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "shell/gtk/web_engine_impl.h"

namespace tessaly::shell::internal {
namespace {

// The engine's spell checker is one for the whole process, so the cases run
// in this order in one test. en_US is the dictionary the test machine has
// (hunspell-en-us); xx_YY has none.
TEST(SpellingEngine, ChecksInTheLocalesLanguagesThatHaveADictionaryAndNoOther) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  WebKitWebContext* context = webkit_web_context_new();
  const auto checked = [&] {
    std::vector<std::string> languages;
    if (!webkit_web_context_get_spell_checking_enabled(context)) return languages;
    const gchar* const* kept = webkit_web_context_get_spell_checking_languages(context);
    for (; kept != nullptr && *kept != nullptr; ++kept) languages.emplace_back(*kept);
    return languages;
  };
  struct Case {
    std::vector<const char*> names;
    std::vector<std::string> languages;
  };
  // A locale that names no language loads no dictionary at all: given no
  // language the engine would pick one of its own.
  const Case cases[] = {
      {{"C.UTF-8", "C"}, {}},
      {{"xx_YY", "xx", "C"}, {}},
      {{"xx_YY", "en_US.UTF-8", "en_US", "C"}, {"en_US"}},
  };
  for (const Case& c : cases) {
    std::vector<const char*> names = c.names;
    names.push_back(nullptr);
    enableSpellChecking(context, names.data());
    EXPECT_EQ(checked(), c.languages) << c.names.front();
    if (c.languages.empty()) {
      const gchar* const* loaded = webkit_web_context_get_spell_checking_languages(context);
      EXPECT_TRUE(loaded == nullptr || *loaded == nullptr) << c.names.front() << " loaded " << *loaded;
    }
  }
  g_object_unref(context);
}

}  // namespace
}  // namespace tessaly::shell::internal
