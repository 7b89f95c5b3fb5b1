// When a window's placeholder (placeholder.cpp) goes.
//
// "Painted" is told by a script in a world of its own (pages can neither see
// it nor speak for it): after the document has been parsed it waits for one
// animation frame and, once that frame is done, asks the program's asset
// scheme for a report address that carries a secret of the view's own. A
// request, not a script message: receiving a script message makes the
// engine build a JavaScript context in this process, megabytes that the
// program otherwise never needs. A finished load with nothing loading a
// moment later also takes the placeholder away, so a page that never
// reports (a web process that went away, a document without scripts, a
// policy of the page's that stops the request) is not hidden for good.
#include <string>
#include <string_view>

#include "shell/gtk/web_engine_impl.h"

namespace tessaly::shell::internal {
namespace {

constexpr const char* kWorld = "tessaly-placeholder";
constexpr std::string_view kReportPath = "/.placeholder-painted/";
// Reported once the first frame after parsing is done: the animation frame
// callback runs before that frame is painted, the timer after it. An image
// load, which any page may make of a secure scheme, whatever it answers.
std::string paintedScript(const std::string& scheme, const std::string& token) {
  return "requestAnimationFrame(() => setTimeout(() => { new Image().src = '" + scheme + "://localhost" +
         std::string(kReportPath) + token + "'; }));";
}
// A finished load makes the page's own frame arrive within a few frames.
constexpr guint kFinishedGrace = 250;  // ms

void onWebProcessGone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  removePlaceholder(*static_cast<GtkView*>(data));
}

}  // namespace

void watchPlaceholderPaint(GtkView& view, const std::string& scheme) {
  g_signal_connect(view.webView, "web-process-terminated", G_CALLBACK(onWebProcessGone), &view);
  if (scheme.empty()) return;
  CharPtr token(g_uuid_string_random());
  view.paintedToken = token.get();
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view.webView);
  view.paintedScript = webkit_user_script_new_for_world(
      paintedScript(scheme, view.paintedToken).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, view.paintedScript);
}

bool takePaintReport(GtkBackend& backend, WebKitURISchemeRequest* request, std::string_view path) {
  if (!path.starts_with(kReportPath)) return false;
  path.remove_prefix(kReportPath.size());
  GtkView* view = backend.viewOf(webkit_uri_scheme_request_get_web_view(request));
  // Another view's secret, or one already used, says nothing.
  if (view != nullptr && !view->paintedToken.empty() && path == view->paintedToken) removePlaceholder(*view);
  return true;
}

void placeholderLoadFinished(GtkView& view) {
  if (view.placeholder == nullptr || view.placeholderGrace != 0) return;
  view.placeholderGrace = g_timeout_add(
      kFinishedGrace,
      [](gpointer data) -> gboolean {
        auto& waiting = *static_cast<GtkView*>(data);
        waiting.placeholderGrace = 0;
        // Another page is on its way: it brings its own paint.
        if (!webkit_web_view_is_loading(waiting.webView)) removePlaceholder(waiting);
        return G_SOURCE_REMOVE;
      },
      &view);
}

void removePlaceholder(GtkView& view) {
  if (view.placeholder == nullptr) return;
  gtk_widget_destroy(view.placeholder);
  view.placeholder = nullptr;
  // Later documents need not say when they are painted.
  if (view.paintedScript != nullptr) {
    webkit_user_content_manager_remove_script(webkit_web_view_get_user_content_manager(view.webView),
                                              view.paintedScript);
  }
  forgetPlaceholder(view);
}

void forgetPlaceholder(GtkView& view) {
  if (view.placeholderGrace != 0) {
    g_source_remove(view.placeholderGrace);
    view.placeholderGrace = 0;
  }
  view.paintedToken.clear();
  if (view.paintedScript == nullptr) return;
  webkit_user_script_unref(view.paintedScript);
  view.paintedScript = nullptr;
}

}  // namespace tessaly::shell::internal
