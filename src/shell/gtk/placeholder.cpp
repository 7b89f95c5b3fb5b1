// A window's placeholder: a plain GTK label over the web view that is on the
// screen as soon as the window is mapped and goes once the web view has
// painted a page. The web process needs about a second to start; a window
// with nothing in it for that long looks broken.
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
#include <cstdio>
#include <string>
#include <string_view>

#include "shell/gtk/gtk_backend_impl.h"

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

std::string cssColour(Rgba colour) {
  char text[64];
  std::snprintf(text, sizeof text, "rgba(%u,%u,%u,%.3f)", colour.red, colour.green, colour.blue,
                colour.alpha / 255.0);
  return text;
}

void onWebProcessGone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  removePlaceholder(*static_cast<GtkView*>(data));
}

}  // namespace

void addPlaceholder(GtkView& view, const Placeholder& placeholder) {
  GtkWidget* label = gtk_label_new(placeholder.text.c_str());
  gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
  GtkWidget* cover = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(cover), label);

  // The same look as a page with this text centred in the browser's own
  // sans-serif font at its default size.
  GtkCssProvider* css = gtk_css_provider_new();
  std::string rules = "* { background-color: " + cssColour(placeholder.background) +
                      "; color: " + cssColour(placeholder.foreground) + "; font-size: 16px; }";
  gtk_css_provider_load_from_data(css, rules.c_str(), -1, nullptr);
  for (GtkWidget* widget : {cover, label}) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  g_object_unref(css);

  gtk_overlay_add_overlay(GTK_OVERLAY(view.overlay), cover);
  gtk_widget_show_all(cover);
  view.placeholder = cover;
}

void watchPlaceholderPaint(GtkView& view, const std::string& scheme) {
  g_signal_connect(view.webView, "web-process-terminated", G_CALLBACK(onWebProcessGone), &view);
  if (scheme.empty()) return;
  CharPtr token(g_uuid_string_random());
  view.paintedToken = token.get();
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view.webView);
  view.paintedScript = webkit_user_script_new_for_world(paintedScript(scheme, view.paintedToken).c_str(),
                                                        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, kWorld,
                                                        nullptr, nullptr);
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
