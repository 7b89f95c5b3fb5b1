// The engine's web view in a window: made with the view's scripts and
// settings, and the page events it reports to the view's callbacks.
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/engine.h"
#include "shell/gtk/web_engine_impl.h"

namespace tessaly::shell::internal {
namespace {

std::string requestUri(WebKitURIRequest* request) {
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

std::string navigationUri(WebKitNavigationAction* action) {
  return requestUri(webkit_navigation_action_get_request(action));
}

NewWindowRequest newWindowRequest(WebKitNavigationAction* action) {
  return NewWindowRequest{navigationUri(action), webkit_navigation_action_is_user_gesture(action) != FALSE};
}

void onLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer data) {
  auto* view = static_cast<GtkView*>(data);
  if (event == WEBKIT_LOAD_FINISHED) placeholderLoadFinished(*view);
  if (!view->callbacks.pageLoad) return;
  const char* uri = webkit_web_view_get_uri(webView);
  const std::string url = uri != nullptr ? uri : "";
  if (event == WEBKIT_LOAD_STARTED) view->callbacks.pageLoad(PageLoadEvent::Started, url);
  if (event == WEBKIT_LOAD_REDIRECTED) view->callbacks.pageLoad(PageLoadEvent::Redirected, url);
  if (event == WEBKIT_LOAD_FINISHED) view->callbacks.pageLoad(PageLoadEvent::Finished, url);
}

// The program's scripts reach it through a message handler of their own
// world, which the page's scripts cannot see. `tessalyHost.post` is
// defined in the top frame only.
constexpr const char* kHostHandler = "tessalyHost";
constexpr const char* kHostPrelude =
    "Object.defineProperty(window, 'tessalyHost', {value: Object.freeze({post: function (message) {"
    " window.webkit.messageHandlers.tessalyHost.postMessage(String(message)); }})});";

void onHostMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* view = static_cast<GtkView*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (value == nullptr || !jsc_value_is_string(value) || !view->callbacks.hostMessage) return;
  char* text = jsc_value_to_string(value);
  const std::string message = text != nullptr ? text : "";
  g_free(text);
  view->callbacks.hostMessage(message);
}

void addUserScript(WebKitUserContentManager* content, const char* source, FrameScope scope, ScriptWorld world) {
  const auto frames =
      scope == FrameScope::AllFrames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  WebKitUserScript* script =
      world == ScriptWorld::Page
          ? webkit_user_script_new(source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
          : webkit_user_script_new_for_world(source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                             scriptWorldName(world), nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// A response is saved rather than shown when the server says it is an
// attachment or when the web view has no way to show its type.
bool isDownloadResponse(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers = response != nullptr ? webkit_uri_response_get_http_headers(response) : nullptr;
  if (headers == nullptr) return false;
  char* disposition = nullptr;
  bool attachment = false;
  if (soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) {
    attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
    g_free(disposition);
  }
  return attachment;
}

// A link the user clicks with the middle button, or with Ctrl or Shift
// held, is asked to open in a new window, as browsers treat it.
bool opensInNewWindow(WebKitNavigationAction* action) {
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return false;
  guint modifiers = webkit_navigation_action_get_modifiers(action);
  return webkit_navigation_action_get_mouse_button(action) == 2 ||
         (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* view = static_cast<GtkView*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // WebKitGTK 2.50 does not say which frame a navigation is for, so the
      // navigations of frames inside the page are asked about as well.
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      std::string uri = navigationUri(action);
      if (opensInNewWindow(action)) {
        webkit_policy_decision_ignore(decision);
        if (view->callbacks.newWindow) view->callbacks.newWindow(newWindowRequest(action));
        return TRUE;
      }
      if (view->callbacks.navigation && !view->callbacks.navigation(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      // Links with a target and forms: ignoring the decision here means the
      // web view never emits "create" for this request, so it is reported
      // once.
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      NewWindowRequest request = newWindowRequest(webkit_navigation_policy_decision_get_navigation_action(navigation));
      webkit_policy_decision_ignore(decision);
      if (view->callbacks.newWindow) view->callbacks.newWindow(request);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      if (isDownloadResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_download(decision);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// window.open() comes here without a policy decision first. The web view
// opens nothing: the request is reported and refused.
GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* view = static_cast<GtkView*>(data);
  NewWindowRequest request = newWindowRequest(action);
  // window.open() without an address opens a blank page, and says so.
  if (request.url.empty()) request.url = "about:blank";
  if (view->callbacks.newWindow) view->callbacks.newWindow(request);
  return nullptr;
}

// Presses and releases on the web view are only noted; WebKit goes on to
// handle them as always.
gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* view = static_cast<GtkView*>(data);
  // The second and third press of a double or triple click come as a plain
  // press as well; the extra events add nothing.
  if (event->type == GDK_BUTTON_PRESS) {
    view->heldPress = PointerPress{event->button, event->x_root, event->y_root, event->time};
  }
  return FALSE;
}

gboolean onButtonRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* view = static_cast<GtkView*>(data);
  if (view->heldPress && view->heldPress->button == event->button) view->heldPress.reset();
  return FALSE;
}

// The engine's view of a page with `spec`'s scripts and settings, on
// `context` (with stand-in cameras and microphones for tests when
// `mockCaptureDevices`), spell-checking in the languages of the locale's
// `languageNames` from the first edit that reports through `scheme`;
// floating, as GTK widgets start.
WebKitWebView* newEngineView(const WebViewSpec& spec, WebKitWebContext* context, bool mockCaptureDevices,
                             const char* const* languageNames, const std::string& scheme) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Before the program's own scripts, which call it.
  addUserScript(content, kHostPrelude, FrameScope::MainFrameOnly, ScriptWorld::Program);
  for (const UserScript& script : spec.scripts)
    addUserScript(content, script.source.c_str(), script.scope, script.world);
  spellCheckFromFirstEdit(content, context, languageNames, scheme);

  WebKitSettings* settings = gtk::newEngineSettings();
  if (!spec.userAgent.empty()) webkit_settings_set_user_agent(settings, spec.userAgent.c_str());
  if (mockCaptureDevices) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  // Autoplay: WebKit's own policy lets media play by itself only without
  // sound; the setting lifts that. (The other platform's web view is also
  // started with switches that turn off some of its vendor's features; they
  // have no counterpart here.)
  WebKitWebsitePolicies* policies = spec.autoplayWithoutGesture ? webkit_website_policies_new_with_policies(
                                                                      "autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr)
                                                                : webkit_website_policies_new();
  if (spec.autoplayWithoutGesture) webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  // Every window.open() reaches the new-window callback, also one made
  // without a click (after a sign-in request returns, say); WebKit would
  // otherwise drop those silently. The web view never opens a window itself.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);

  auto* webView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                               "user-content-manager", content, "website-policies", policies, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(policies);
  return webView;
}

}  // namespace

void attachWebView(GtkView& view, const WebViewSpec& spec, WebKitWebContext* context) {
  const std::optional<std::vector<std::string>>& locale = view.backend->spellingLocale;
  const std::vector<const char*> languageNames = locale ? nullTerminated(*locale) : std::vector<const char*>{};
  view.webView = newEngineView(spec, context, view.backend->mockCaptureDevices,
                               locale ? languageNames.data() : g_get_language_names(), view.backend->assetScheme());
  gtk_container_add(GTK_CONTAINER(view.overlay), GTK_WIDGET(view.webView));
  gtk_widget_show(GTK_WIDGET(view.webView));
  if (view.placeholder != nullptr) watchPlaceholderPaint(view, view.backend->assetScheme());
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view.webView);
  connectView(content, (std::string("script-message-received::") + kHostHandler).c_str(), onHostMessage, &view);
  webkit_user_content_manager_register_script_message_handler_in_world(content, kHostHandler,
                                                                       scriptWorldName(ScriptWorld::Program));
  connectView(view.webView, "load-changed", onLoadChanged, &view);
  connectView(view.webView, "decide-policy", onDecidePolicy, &view);
  connectView(view.webView, "create", onCreate, &view);
  connectView(view.webView, "button-press-event", onButtonPress, &view);
  connectView(view.webView, "button-release-event", onButtonRelease, &view);
  connectPageRequests(view);
  connectBrowserFeatures(view, spec.zoom);
}

void detachWebView(GtkView& view) {
  g_signal_handlers_disconnect_by_data(view.webView, &view);
  // The title bar's messages.
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view.webView), &view);
}

}  // namespace tessaly::shell::internal
