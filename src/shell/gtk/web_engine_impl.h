// What the web engine module's source files share: the WebKitGTK side of
// the GTK backend. Private to the module (and to the engine tests, which
// link it in); the program's own code never includes it, so that WebKit's
// headers and libraries stay out of the program (web_engine.h).
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/gtk_backend_impl.h"
#include "shell/gtk/web_engine.h"

namespace tessaly::shell::internal {

// The engine of the module, one for the process.
WebEngine& webKitEngine();

// The engine's name of a script world: none for the page's own.
inline const char* scriptWorldName(ScriptWorld world) {
  return world == ScriptWorld::Program ? "tessaly-program" : nullptr;
}

// The web view has been made: its first paint is to be reported through
// the asset scheme `scheme` (without one, only a finished load or a web
// process gone takes the placeholder away).
void watchPlaceholderPaint(GtkView& view, const std::string& scheme);
// Whether `path`, asked of the asset scheme, is a placeholder's paint
// report; if so it is handled: the placeholder of the view that asked goes
// when the report carries that view's secret.
bool takePaintReport(GtkBackend& backend, WebKitURISchemeRequest* request, std::string_view path);
// A page load of `view` finished: the placeholder goes shortly unless
// another load has started by then.
void placeholderLoadFinished(GtkView& view);
// The web view has painted: the placeholder goes now.
void removePlaceholder(GtkView& view);
// The view is going: drops what the placeholder holds without touching the
// widgets, which go with the window.
void forgetPlaceholder(GtkView& view);

// The browser's keys and buttons (shortcuts.cpp): print, zoom, find,
// fullscreen, back and forward, connected to a new view; `zoom` is the
// level it starts with.
void connectBrowserFeatures(GtkView& view, double zoom);
// The view is going: drops what the features hold.
void forgetBrowserFeatures(GtkView& view);
// Zoom (zoom.cpp): sets the page zoom, within the zoom ladder's range; a
// change the user made is reported to the view's callback.
void setZoom(GtkView& view, double level, bool byUser);
// Print (print.cpp): the toolkit's print dialog for the page, once at a
// time.
void openPrintDialog(GtkView& view);
// Find in page (find_bar.cpp): the bar over the page's top right corner,
// below the page's title bar, made when it is first opened.
void openFindBar(GtkView& view);
void placeFindBar(GtkView& view);
void forgetFindBar(GtkView& view);
// Spell checking in text fields (spelling.cpp), in the languages of the
// user's locale that have a dictionary; off when the locale names no
// language (the "C" locale) or none of them has one.
void enableSpellChecking(WebKitWebContext* context, const char* const* languageNames);
// Has the web views of `content` turn on `context`'s spell checking, in the
// languages of `languageNames` (as g_get_language_names gives them), when
// one of their text fields is first focused, reported through the asset
// scheme `scheme` (at once without one); nothing to do when the locale
// names no language or the context's checking is already set up.
void spellCheckFromFirstEdit(WebKitUserContentManager* content, WebKitWebContext* context,
                             const char* const* languageNames, const std::string& scheme);
// Whether `path`, asked of the asset scheme, is a first-edit report; if so
// it is handled: the report with the secret of the asking view's context
// starts that context's spell checking.
bool takeFirstEditReport(WebKitURISchemeRequest* request, std::string_view path);
// Whether a first edit has set up `context`'s spell checking.
bool spellingStarted(WebKitWebContext* context);
// `strings` as the null-terminated list of C strings that GLib and WebKit
// take, pointing into `strings`.
inline std::vector<const char*> nullTerminated(const std::vector<std::string>& strings) {
  std::vector<const char*> list;
  for (const std::string& item : strings) list.push_back(item.c_str());
  list.push_back(nullptr);
  return list;
}
// The spelling languages to offer for the locale's language names (as
// g_get_language_names gives them): plain language and territory codes,
// without the "C" locale, encodings or modifiers, each once.
std::vector<std::string> spellingCandidates(const char* const* languageNames);

// Font aliases (font_aliases.cpp): the web processes that `context` starts
// from now on take `aliases` (nothing to do for none), through the
// program's extension of the web processes. When the extension is missing
// from the program's files the pages keep the engine's own choice of
// fonts, and a diagnostic line says so.
void aliasFonts(WebKitWebContext* context, const std::vector<FontAlias>& aliases);
// A fontconfig configuration in which each alias's family stands, strongly
// bound, for its stand-ins in order. Names that XML cannot carry (control
// characters, bytes that are not UTF-8) are left out, with what remains of
// their alias kept.
std::string fontconfigAliases(const std::vector<FontAlias>& aliases);

// Serves `assets` under `scheme` on `context`, and the placeholders' paint
// reports of `backend`'s views.
void registerAssetScheme(WebKitWebContext* context, const std::string& scheme, AssetLookup assets, GtkBackend* backend);
// Reports the downloads of `context`'s web views to their callbacks.
void connectDownloads(WebKitWebContext* context, GtkBackend* backend);
// Reports a view's permission requests and queries, notifications and
// failed loads to its callbacks (page_requests.cpp).
void connectPageRequests(GtkView& view);
// The view is going: its cookie watchers are told no more.
void forgetCookieWatchers(GtkView& view);
// Hands `context`'s engine the remembered notification answers when it
// asks for them.
void initializeNotificationPermissions(WebKitWebContext* context, GtkBackend* backend);
// Makes `view`'s web view on `context` and puts it into the window, with
// its signals and the browser features connected (web_view.cpp).
void attachWebView(GtkView& view, const WebViewSpec& spec, WebKitWebContext* context);
// The view is going: the web view's signals are disconnected.
void detachWebView(GtkView& view);

// The cookie operations of web_engine.h, on a view whose web view is made
// (cookies.cpp).
Result<void> watchCookies(GtkView& view, std::function<void()> changed);
void listCookies(GtkView& view, std::function<void(Result<std::vector<WebCookie>>)> done);
void deleteCookie(GtkView& view, const WebCookie& cookie, std::function<void(Result<void>)> done);
void clearBrowsingData(GtkView& view, std::function<void(Result<void>)> done);
void withCookieJar(GtkView& view, CookieJarTask task);

}  // namespace tessaly::shell::internal
