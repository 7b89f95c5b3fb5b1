// Spell checking in the pages' text fields, in the languages of the user's
// locale for which a dictionary is installed. WebKit checks with Enchant and
// keeps, of the languages it is given, those it has a dictionary for.
//
// The dictionaries cost some megabytes of this process's memory for the
// rest of the session once loaded, and most sessions type nothing: they are
// loaded when a text field of a page is first focused, reported by a script
// in the program's own world of every frame.
#include <algorithm>
#include <string_view>

#include "shell/gtk/gtk_backend_impl.h"

namespace tessaly::shell::internal {
namespace {

// Set on a web context once its spell checking has been set up, so that
// later focuses and later web views leave it be.
constexpr const char* kSpellingStarted = "tessaly-spelling-started";
constexpr const char* kEditHandler = "tessalyFirstEdit";

// Reports the first focus of a field the engine would check (a text input,
// a text area, editable content; inside a shadow root too), once per
// document. It lives in the program's world, where the page can neither
// see the handler nor change what the checks below read.
constexpr const char* kFirstEditScript = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.tessalyFirstEdit;
  if (!handler) return;
  function checked(element) {
    if (!element || element.nodeType !== 1 || element.spellcheck === false) return false;
    if (element.isContentEditable || element.localName === 'textarea') return true;
    return element.localName === 'input' && (element.type === 'text' || element.type === 'search');
  }
  function onFocus(event) {
    var path = event.composedPath();
    if (!checked(path.length > 0 ? path[0] : event.target) && document.designMode !== 'on') return;
    window.removeEventListener('focusin', onFocus, true);
    handler.postMessage('');
  }
  window.addEventListener('focusin', onFocus, true);
})();)JS";

// What a web view's first-edit report turns on: its context's checking in
// the languages of the locale the view was made in.
struct FirstEdit {
  ObjectPtr<WebKitWebContext> context;
  std::vector<std::string> languageNames;
};

void onFirstEdit(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
  // What the message says does not matter: the one thing a report can do
  // is this step, and only once.
  auto* edit = static_cast<FirstEdit*>(data);
  WebKitWebContext* context = edit->context.get();
  if (spellingStarted(context)) return;
  g_object_set_data(G_OBJECT(context), kSpellingStarted, GINT_TO_POINTER(1));
  std::vector<const char*> names;
  for (const std::string& name : edit->languageNames) names.push_back(name.c_str());
  names.push_back(nullptr);
  enableSpellChecking(context, names.data());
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
  std::vector<const char*> names;
  for (const std::string& language : candidates) names.push_back(language.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, names.data());
  const gchar* const* kept = webkit_web_context_get_spell_checking_languages(context);
  webkit_web_context_set_spell_checking_enabled(context, kept != nullptr && kept[0] != nullptr ? TRUE : FALSE);
}

bool spellingStarted(WebKitWebContext* context) {
  return g_object_get_data(G_OBJECT(context), kSpellingStarted) != nullptr;
}

void spellCheckFromFirstEdit(WebKitUserContentManager* content, WebKitWebContext* context,
                             const char* const* languageNames) {
  // A locale without a language checks nothing, and a context whose
  // checking is set up has nothing to wait for: no script, no handler.
  if (spellingCandidates(languageNames).empty() || spellingStarted(context)) return;
  auto* edit = new FirstEdit{ObjectPtr<WebKitWebContext>(WEBKIT_WEB_CONTEXT(g_object_ref(context))), {}};
  for (const char* const* name = languageNames; *name != nullptr; ++name) edit->languageNames.emplace_back(*name);
  WebKitUserScript* script = webkit_user_script_new_for_world(kFirstEditScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                              scriptWorldName(ScriptWorld::Program), nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect_data(
      content, (std::string("script-message-received::") + kEditHandler).c_str(), G_CALLBACK(onFirstEdit), edit,
      [](gpointer data, GClosure*) { delete static_cast<FirstEdit*>(data); }, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_in_world(content, kEditHandler,
                                                                       scriptWorldName(ScriptWorld::Program));
}

}  // namespace tessaly::shell::internal
