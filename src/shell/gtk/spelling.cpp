// Spell checking in the pages' text fields, in the languages of the user's
// locale for which a dictionary is installed. WebKit checks with Enchant and
// keeps, of the languages it is given, those it has a dictionary for.
#include <algorithm>
#include <string_view>

#include "shell/gtk/web_engine_impl.h"

namespace tessaly::shell::internal {

std::vector<std::string> spellingCandidates(const char* const* languageNames) {
  std::vector<std::string> languages;
  for (const char* const* name = languageNames; name != nullptr && *name != nullptr; ++name) {
    const std::string_view language = *name;
    if (language.empty() || language == "C" || language == "POSIX") continue;
    if (language.find_first_of(".@") != std::string_view::npos) continue;
    if (std::find(languages.begin(), languages.end(), language) == languages.end()) {
      languages.emplace_back(language);
    }
  }
  return languages;
}

void enableSpellChecking(WebKitWebContext* context) { enableSpellChecking(context, g_get_language_names()); }

void enableSpellChecking(WebKitWebContext* context, const char* const* languageNames) {
  const std::vector<std::string> candidates = spellingCandidates(languageNames);
  // Given no language, WebKit loads a dictionary of its own choosing (the
  // first installed one) and keeps it, some megabytes of it in this
  // process for the whole session: a locale that names no language asks
  // for no spell checking, so none is loaded.
  if (candidates.empty()) {
    webkit_web_context_set_spell_checking_enabled(context, FALSE);
    return;
  }
  std::vector<const char*> names;
  for (const std::string& language : candidates) names.push_back(language.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, names.data());
  const gchar* const* kept = webkit_web_context_get_spell_checking_languages(context);
  webkit_web_context_set_spell_checking_enabled(context, kept != nullptr && kept[0] != nullptr ? TRUE : FALSE);
}

}  // namespace tessaly::shell::internal
