// Spell checking in the pages' text fields, in the languages of the user's
// locale for which a dictionary is installed. WebKit checks with Enchant and
// keeps, of the languages it is given, those it has a dictionary for.
//
// The dictionaries cost some megabytes of this process's memory for the
// rest of the session once loaded, and most sessions type nothing: they are
// loaded when a text field of a page is first focused. A script in the
// program's own world of every frame tells it, by asking the program's
// asset scheme for a report address with a secret of the profile's own (as
// the placeholder's paint report does): a script message would make the
// engine build a JavaScript context in this process, the megabytes and the
// idle work of a second engine for one word.
#include <algorithm>
#include <string_view>

#include "shell/gtk/web_engine_impl.h"

namespace tessaly::shell::internal {
namespace {

// On a web context while its spell checking waits for the first edit (the
// report's secret and the languages), and once it has started.
constexpr const char* kWaitingForEdit = "tessaly-spelling-waiting";
constexpr const char* kSpellingStarted = "tessaly-spelling-started";
constexpr std::string_view kReportPath = "/.first-edit/";

struct FirstEdit {
  std::string token;
  std::vector<std::string> languageNames;
};

// Reports the first focus of a field the engine would check (a text input,
// a text area, editable content; inside a shadow root too), once per
// document. It lives in the program's world, where the page can neither
// read the report's address nor change what the checks below read; the
// report is an image load, which any page may make of a secure scheme.
std::string firstEditScript(const std::string& scheme, const std::string& token) {
  return R"JS((function () {
  'use strict';
  function checked(element) {
    if (!element || element.nodeType !== 1 || element.spellcheck === false) return false;
    if (element.isContentEditable || element.localName === 'textarea') return true;
    return element.localName === 'input' && (element.type === 'text' || element.type === 'search');
  }
  function onFocus(event) {
    var path = event.composedPath();
    if (!checked(path.length > 0 ? path[0] : event.target) && document.designMode !== 'on') return;
    window.removeEventListener('focusin', onFocus, true);
    new Image().src = ')JS" +
         scheme + "://localhost" + std::string(kReportPath) + token + R"JS(';
  }
  window.addEventListener('focusin', onFocus, true);
})();)JS";
}

void startSpellChecking(WebKitWebContext* context, const std::vector<std::string>& languageNames) {
  g_object_set_data(G_OBJECT(context), kSpellingStarted, GINT_TO_POINTER(1));
  enableSpellChecking(context, nullTerminated(languageNames).data());
}

}  // namespace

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
  webkit_web_context_set_spell_checking_languages(context, nullTerminated(candidates).data());
  const gchar* const* kept = webkit_web_context_get_spell_checking_languages(context);
  webkit_web_context_set_spell_checking_enabled(context, kept != nullptr && kept[0] != nullptr ? TRUE : FALSE);
}

bool spellingStarted(WebKitWebContext* context) {
  return g_object_get_data(G_OBJECT(context), kSpellingStarted) != nullptr;
}

void spellCheckFromFirstEdit(WebKitUserContentManager* content, WebKitWebContext* context,
                             const char* const* languageNames, const std::string& scheme) {
  // A locale without a language checks nothing, and a context whose
  // checking is set up has nothing to wait for: no script.
  if (spellingCandidates(languageNames).empty() || spellingStarted(context)) return;
  std::vector<std::string> names;
  for (const char* const* name = languageNames; *name != nullptr; ++name) names.emplace_back(*name);
  // Without the asset scheme nothing can report: checking starts at once.
  if (scheme.empty()) {
    startSpellChecking(context, names);
    return;
  }
  auto* waiting = static_cast<FirstEdit*>(g_object_get_data(G_OBJECT(context), kWaitingForEdit));
  if (waiting == nullptr) {
    CharPtr token(g_uuid_string_random());
    waiting = new FirstEdit{token.get(), std::move(names)};
    g_object_set_data_full(G_OBJECT(context), kWaitingForEdit, waiting,
                           [](gpointer data) { delete static_cast<FirstEdit*>(data); });
  }
  WebKitUserScript* script = webkit_user_script_new_for_world(
      firstEditScript(scheme, waiting->token).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, scriptWorldName(ScriptWorld::Program), nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

bool takeFirstEditReport(WebKitURISchemeRequest* request, std::string_view path) {
  if (!path.starts_with(kReportPath)) return false;
  path.remove_prefix(kReportPath.size());
  WebKitWebView* webView = webkit_uri_scheme_request_get_web_view(request);
  WebKitWebContext* context = webView != nullptr ? webkit_web_view_get_context(webView) : nullptr;
  auto* waiting =
      context != nullptr ? static_cast<FirstEdit*>(g_object_get_data(G_OBJECT(context), kWaitingForEdit)) : nullptr;
  // What a report can do is this one step, once, and only with the
  // profile's secret.
  if (waiting == nullptr || path != waiting->token) return true;
  const std::vector<std::string> names = std::move(waiting->languageNames);
  g_object_set_data(G_OBJECT(context), kWaitingForEdit, nullptr);
  startSpellChecking(context, names);
  return true;
}

}  // namespace tessaly::shell::internal
