// Web-view windows: a GtkWindow whose only child is a WebKitWebView, the
// page and window events they report, and the window operations.
#include <charconv>
#include <string_view>

#include "base/diag.h"
#include "shell/gtk/engine.h"
#include "shell/gtk/gtk_backend_impl.h"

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

gboolean onDraw(GtkWidget* window, cairo_t*, gpointer data) {
  auto* view = static_cast<GtkView*>(data);
  view->painted = true;
  view->backend->viewPainted(*view);
  // Once is enough.
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(onDraw), data);
  return FALSE;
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

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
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

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* view = static_cast<GtkView*>(data);
  GtkBackend* backend = view->backend;
  WebViewId id = view->id;
  WindowEvent event(WindowEvent::Kind::CloseRequested);
  if (view->callbacks.windowEvent) view->callbacks.windowEvent(event);
  // The handler may have destroyed the window itself; then there is nothing
  // left for GTK to do.
  if (!backend->view(id)) return TRUE;
  return event.closePrevented() ? TRUE : FALSE;
}

gboolean onFocusChange(GtkWidget*, GdkEventFocus* focus, gpointer data) {
  auto* view = static_cast<GtkView*>(data);
  // Focused, the window is on screen again, whoever restored it.
  if (focus->in != 0) view->minimizeRequested = false;
  WindowEvent event(WindowEvent::Kind::Focused, focus->in != 0);
  if (view->callbacks.windowEvent) view->callbacks.windowEvent(event);
  return FALSE;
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

// Whether the primary button is down right now, as the display server has
// it: a release that is on its way but not yet handled counts as released.
bool primaryButtonDown(GtkWidget* window) {
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  if (gdkWindow == nullptr) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdkWindow));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return false;
  GdkModifierType mask{};
  gdk_window_get_device_position(gdkWindow, pointer, nullptr, nullptr, &mask);
  return (mask & GDK_BUTTON1_MASK) != 0;
}

gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* view = static_cast<GtkView*>(data);
  if ((event->changed_mask & event->new_window_state & GDK_WINDOW_STATE_FOCUSED) != 0) ++view->activations;
  return FALSE;
}

void onDestroy(GtkWidget*, gpointer data) {
  auto* view = static_cast<GtkView*>(data);
  view->backend->forget(view);
}

// The frame modes of a window:
//  - decorations on: the window manager's title bar and borders;
//  - decorations off, shadow off: a bare rectangle;
//  - decorations off, shadow on: with a compositor, GTK draws the frame
//    itself (client-side decorations) with an empty, hidden title bar, so
//    the window has no title bar or borders but gets GTK's drop shadow.
//    Without one no shadow can be shown, and GTK's frame would only draw a
//    thin border and keep a larger surface: the window is a bare rectangle
//    until a compositor starts.
// Client-side decorations can only be switched while the window is not
// realized; the window is unrealized and realized again around the switch,
// which gives it a new X11 window and lets the window manager place it anew.
void applyFrame(GtkView& view) {
  auto* window = GTK_WINDOW(view.window);
  bool composited = gdk_screen_is_composited(gtk_widget_get_screen(view.window)) != FALSE;
  bool clientSide = !view.decorations && view.shadow && composited;
  bool isClientSide = gtk_window_get_titlebar(window) != nullptr;
  if (clientSide != isClientSide) {
    bool realized = gtk_widget_get_realized(view.window);
    bool visible = gtk_widget_get_visible(view.window);
    if (visible) gtk_widget_hide(view.window);
    if (realized) gtk_widget_unrealize(view.window);
    if (clientSide) {
      GtkWidget* titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
      gtk_widget_set_no_show_all(titlebar, TRUE);
      gtk_window_set_titlebar(window, titlebar);
    } else {
      gtk_window_set_titlebar(window, nullptr);
    }
    if (realized) gtk_widget_realize(view.window);
    if (visible) gtk_widget_show(view.window);
  }
  gtk_window_set_decorated(window, view.decorations || clientSide ? TRUE : FALSE);
}

void onCompositedChanged(GdkScreen*, gpointer data) { applyFrame(*static_cast<GtkView*>(data)); }

GdkRGBA toGdk(Rgba colour) {
  return GdkRGBA{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
}

std::string cssNumber(double value) {
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc{} ? std::string(buffer, end) : "1";
}

template <class F>
void connect(gpointer instance, const char* signal, F* handler, GtkView* view) {
  g_signal_connect(instance, signal, G_CALLBACK(handler), view);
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
  for (const UserScript& script : spec.scripts) addUserScript(content, script.source.c_str(), script.scope, script.world);
  spellCheckFromFirstEdit(content, context, languageNames, scheme);

  WebKitSettings* settings = gtk::newEngineSettings();
  if (!spec.userAgent.empty()) webkit_settings_set_user_agent(settings, spec.userAgent.c_str());
  if (mockCaptureDevices) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  // Autoplay: WebKit's own policy lets media play by itself only without
  // sound; the setting lifts that. (The other platform's web view is also
  // started with switches that turn off some of its vendor's features; they
  // have no counterpart here.)
  WebKitWebsitePolicies* policies =
      spec.autoplayWithoutGesture
          ? webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr)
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

// The toplevel window that will hold `view`'s web view, with the find bar
// and the placeholder in its overlay, its frame and its signals connected.
void buildWindow(GtkView& view, const WebViewSpec& spec) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
  gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable ? TRUE : FALSE);
  view.window = window;
  // The web view fills the window; the find bar and the placeholder lie
  // over it.
  view.overlay = gtk_overlay_new();
  if (spec.placeholder) addPlaceholder(view, *spec.placeholder);
  gtk_container_add(GTK_CONTAINER(window), view.overlay);
  gtk_widget_show(view.overlay);

  addResizeEdges(window);
  applyFrame(view);
  connect(window, "delete-event", onDelete, &view);
  connect(window, "focus-in-event", onFocusChange, &view);
  connect(window, "focus-out-event", onFocusChange, &view);
  connect(window, "destroy", onDestroy, &view);
  connect(window, "draw", onDraw, &view);
  connect(window, "window-state-event", onWindowState, &view);
  connect(gtk_widget_get_screen(window), "composited-changed", onCompositedChanged, &view);
}

// Puts `view`'s new web view into its window, under the find bar and the
// placeholder, with its signals and the browser features connected.
void attachEngine(GtkView& view, const WebViewSpec& spec) {
  gtk_container_add(GTK_CONTAINER(view.overlay), GTK_WIDGET(view.webView));
  gtk_widget_show(GTK_WIDGET(view.webView));
  // The find bar works on the web view; it lies under the placeholder.
  GtkWidget* findBar = newFindBar(view);
  gtk_overlay_add_overlay(GTK_OVERLAY(view.overlay), findBar);
  gtk_overlay_reorder_overlay(GTK_OVERLAY(view.overlay), findBar, 0);
  if (view.placeholder != nullptr) watchPlaceholderPaint(view, view.backend->assetScheme());
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view.webView);
  connect(content, (std::string("script-message-received::") + kHostHandler).c_str(), onHostMessage, &view);
  webkit_user_content_manager_register_script_message_handler_in_world(content, kHostHandler,
                                                                       scriptWorldName(ScriptWorld::Program));
  connect(view.webView, "load-changed", onLoadChanged, &view);
  connect(view.webView, "decide-policy", onDecidePolicy, &view);
  connect(view.webView, "create", onCreate, &view);
  connect(view.webView, "button-press-event", onButtonPress, &view);
  connect(view.webView, "button-release-event", onButtonRelease, &view);
  connectPageRequests(view);
  connectBrowserFeatures(view, spec.zoom);
}

// The source that makes a waiting view's web view.
gboolean makeEngineNow(gpointer data) {
  auto& view = *static_cast<GtkView*>(data);
  view.engineSource = 0;
  view.backend->makeEngine(view);
  return G_SOURCE_REMOVE;
}

}  // namespace

// A window with a placeholder is on the screen before its web view is
// made: making the engine's context and view takes a good part of a second
// on the main thread, the placeholder a few milliseconds. The web view is
// made once the window has painted its first frame, or at once when the
// window is not shown when the loop comes back (a hidden window, a start
// minimised); operations asked of it meanwhile wait in their order.
Result<WebViewId> GtkBackend::createWebView(const WebViewSpec& spec, WebViewCallbacks callbacks) {
  if (!started_) return fail("create web view: the backend has not started");
  if (auto ready = prepareDataDirectory(spec.dataDirectory); !ready) return fail(ready.error());

  auto owned = std::make_unique<GtkView>();
  GtkView* view = owned.get();
  view->backend = this;
  view->id = nextId_++;
  view->callbacks = std::move(callbacks);
  view->decorations = spec.decorations;
  view->shadow = spec.shadow;
  view->reservedTop = spec.reservedTop;
  view->engineSpec = std::make_unique<WebViewSpec>(spec);
  views_.emplace(view->id, std::move(owned));
  buildWindow(*view, spec);

  // Realized now, a hidden window already exists for the window system,
  // with its title and size.
  gtk_widget_realize(view->window);
  if (spec.visible) gtk_widget_show(view->window);
  if (!spec.placeholder) {
    makeEngine(*view);
    return view->id;
  }
  view->engineSource = g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto& waiting = *static_cast<GtkView*>(data);
        waiting.engineSource = 0;
        GdkWindow* native = gtk_widget_get_window(waiting.window);
        const bool iconified =
            native != nullptr && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED) != 0;
        if (waiting.painted || !gtk_widget_get_visible(waiting.window) || iconified || waiting.minimizeRequested) {
          waiting.backend->makeEngine(waiting);
          return G_SOURCE_REMOVE;
        }
        // Shown: its first frame first. A window manager that never maps
        // it (a start minimised it was asked for) does not hold the page
        // up for long.
        waiting.engineAfterPaint = true;
        waiting.engineSource = g_timeout_add(kFirstPaintWait, makeEngineNow, &waiting);
        return G_SOURCE_REMOVE;
      },
      view, nullptr);
  return view->id;
}

void GtkBackend::viewPainted(GtkView& view) {
  if (!view.engineAfterPaint) return;
  view.engineAfterPaint = false;
  if (view.engineSource != 0) g_source_remove(view.engineSource);
  // The frame is finished and sent on the way back to the loop.
  view.engineSource = g_idle_add(makeEngineNow, &view);
}

void GtkBackend::makeEngine(GtkView& view) {
  if (view.webView != nullptr || !view.engineSpec) return;
  if (view.engineSource != 0) g_source_remove(view.engineSource);
  view.engineSource = 0;
  view.engineAfterPaint = false;
  const std::unique_ptr<WebViewSpec> spec = std::move(view.engineSpec);
  view.paintedBeforeWebView = view.painted;
  auto context = contextFor(spec->dataDirectory);
  if (!context) {
    // The folder was there a moment ago; a window without its page would
    // only wait for ever.
    diag("web view", context.error());
    gtk_widget_destroy(view.window);
    return;
  }
  std::vector<const char*> languageNames;
  if (spellingLocale) {
    for (const std::string& name : *spellingLocale) languageNames.push_back(name.c_str());
    languageNames.push_back(nullptr);
  }
  view.webView = newEngineView(*spec, *context, mockCaptureDevices,
                               spellingLocale ? languageNames.data() : g_get_language_names(), setup_.assetScheme);
  attachEngine(view, *spec);
  webkit_web_view_load_uri(view.webView, spec->url.c_str());
  std::vector<std::function<void()>> waiting = std::move(view.engineWaiters);
  view.engineWaiters.clear();
  for (auto& operation : waiting) operation();
}

bool GtkBackend::waitForEngine(WebViewId id, std::function<void()> operation) {
  auto found = view(id);
  if (!found || (*found)->webView != nullptr) return false;
  (*found)->engineWaiters.push_back(std::move(operation));
  return true;
}

Result<GtkView*> GtkBackend::view(WebViewId id) {
  auto found = views_.find(id);
  if (found == views_.end()) return fail("no such web view");
  return found->second.get();
}

GtkView* GtkBackend::viewOf(WebKitWebView* webView) {
  for (auto& [id, view] : views_) {
    if (view->webView == webView) return view.get();
  }
  return nullptr;
}

void GtkBackend::forget(GtkView* view) {
  auto found = views_.find(view->id);
  if (found == views_.end()) return;
  std::unique_ptr<GtkView> owned = std::move(found->second);
  views_.erase(found);
  if (owned->engineSource != 0) g_source_remove(owned->engineSource);
  owned->engineSource = 0;
  if (owned->webView != nullptr) {
    g_signal_handlers_disconnect_by_data(owned->webView, owned.get());
    // The title bar's messages.
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(owned->webView), owned.get());
  }
  g_signal_handlers_disconnect_by_data(owned->window, owned.get());
  g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(owned->window), owned.get());
  forgetPlaceholder(*owned);
  forgetBrowserFeatures(*owned);
  forgetPrompts(*owned);
  forgetCookieWatchers(*owned);
  WindowEvent event(WindowEvent::Kind::Destroyed);
  if (owned->callbacks.windowEvent) owned->callbacks.windowEvent(event);
  // What waited for the web view finds no view and says so to its caller.
  std::vector<std::function<void()>> waiting = std::move(owned->engineWaiters);
  owned->engineWaiters.clear();
  for (auto& operation : waiting) operation();
  // The view may be in the middle of one of its own callbacks (a handler
  // that destroys its window); it is freed once the loop is back in charge.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, owned.release(),
      [](gpointer data) {
        auto* gone = static_cast<GtkView*>(data);
        if (gone->background != nullptr) g_object_unref(gone->background);
        delete gone;
      });
}

void GtkBackend::destroyWebView(WebViewId id) {
  auto found = view(id);
  if (found) gtk_widget_destroy((*found)->window);
}

Result<void> GtkBackend::navigate(WebViewId id, const std::string& url) {
  if (waitForEngine(id, [this, id, url] { (void)navigate(id, url); })) return {};
  return withView(id, [&](GtkView& view) { webkit_web_view_load_uri(view.webView, url.c_str()); });
}

Result<void> GtkBackend::evaluateScript(WebViewId id, const std::string& script, ScriptWorld world) {
  if (waitForEngine(id, [this, id, script, world] { (void)evaluateScript(id, script, world); })) return {};
  return withView(id, [&](GtkView& view) {
    // The outcome is not wanted, but the engine turns every script's value
    // into a JavaScript value of this process unless the call is cancelled
    // by the time the answer comes: the first one builds a JavaScript
    // engine here, megabytes that then sweep and collect in the idle
    // session. Cancelled from the start, the script still runs in the page
    // and its answer is dropped unread.
    ObjectPtr<GCancellable> unread(g_cancellable_new());
    g_cancellable_cancel(unread.get());
    webkit_web_view_evaluate_javascript(view.webView, script.c_str(), static_cast<gssize>(script.size()),
                                        scriptWorldName(world), nullptr, unread.get(), nullptr, nullptr);
  });
}

Result<void> GtkBackend::show(WebViewId id) {
  return withView(id, [](GtkView& view) { gtk_widget_show(view.window); });
}

Result<void> GtkBackend::hide(WebViewId id) {
  return withView(id, [](GtkView& view) { gtk_widget_hide(view.window); });
}

Result<void> GtkBackend::focus(WebViewId id, const std::string& activationToken) {
  return withView(id, [&](GtkView& view) { presentWindow(view.window, activationToken); });
}

Result<void> GtkBackend::minimize(WebViewId id) {
  return withView(id, [](GtkView& view) {
    if (!onX11(view.window)) view.minimizeRequested = true;
    gtk_window_iconify(GTK_WINDOW(view.window));
  });
}

Result<void> GtkBackend::unminimize(WebViewId id) {
  return withView(id, [](GtkView& view) {
    // xdg-shell has no request to restore a minimised window: mapped again,
    // the window is a new one to the compositor and on screen.
    if (view.minimizeRequested && gtk_widget_get_visible(view.window)) {
      gtk_widget_hide(view.window);
      gtk_widget_show(view.window);
    }
    view.minimizeRequested = false;
    gtk_window_deiconify(GTK_WINDOW(view.window));
  });
}

Result<void> GtkBackend::maximize(WebViewId id) {
  return withView(id, [](GtkView& view) { gtk_window_maximize(GTK_WINDOW(view.window)); });
}

Result<void> GtkBackend::unmaximize(WebViewId id) {
  return withView(id, [](GtkView& view) { gtk_window_unmaximize(GTK_WINDOW(view.window)); });
}

Result<bool> GtkBackend::isMaximized(WebViewId id) {
  return withView(id, [](GtkView& view) { return gtk_window_is_maximized(GTK_WINDOW(view.window)) != FALSE; });
}

Result<bool> GtkBackend::isVisible(WebViewId id) {
  return withView(id, [](GtkView& view) { return gtk_widget_get_visible(view.window) != FALSE; });
}

Result<void> GtkBackend::setAlwaysOnTop(WebViewId id, bool on) {
  return withView(id, [&](GtkView& view) -> Result<void> {
    // Only an X11 window manager keeps a window above the others on request;
    // a Wayland compositor gives programs no such request, and GTK drops it
    // without a word.
    if (!onX11(view.window)) {
      if (on) return fail("always on top: the Wayland compositor lets no program keep its window above the others");
      return {};
    }
    gtk_window_set_keep_above(GTK_WINDOW(view.window), on ? TRUE : FALSE);
    return {};
  });
}

Result<void> GtkBackend::setDecorations(WebViewId id, bool on) {
  return withView(id, [&](GtkView& view) {
    view.decorations = on;
    applyFrame(view);
  });
}

Result<void> GtkBackend::setShadow(WebViewId id, bool on) {
  return withView(id, [&](GtkView& view) {
    view.shadow = on;
    applyFrame(view);
  });
}

Result<void> GtkBackend::setBackgroundColor(WebViewId id, Rgba colour) {
  if (waitForEngine(id, [this, id, colour] { (void)setBackgroundColor(id, colour); })) return {};
  return withView(id, [&](GtkView& view) {
    GdkRGBA rgba = toGdk(colour);
    webkit_web_view_set_background_color(view.webView, &rgba);
    if (view.background == nullptr) {
      view.background = gtk_css_provider_new();
      gtk_style_context_add_provider(gtk_widget_get_style_context(view.window), GTK_STYLE_PROVIDER(view.background),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    std::string css = "window { background-color: rgba(" + std::to_string(colour.red) + "," +
                      std::to_string(colour.green) + "," + std::to_string(colour.blue) + "," + cssNumber(rgba.alpha) +
                      "); }";
    gtk_css_provider_load_from_data(view.background, css.c_str(), static_cast<gssize>(css.size()), nullptr);
  });
}

Result<void> GtkBackend::beginMoveDrag(WebViewId id) {
  return withView(id, [](GtkView& view) -> Result<void> {
    if (!view.heldPress || view.heldPress->button != GDK_BUTTON_PRIMARY || !gtk_widget_get_visible(view.window)) {
      return fail("begin move: the primary button is not held on the window");
    }
    if (!primaryButtonDown(view.window)) {
      view.heldPress.reset();
      return fail("begin move: the primary button has been released");
    }
    // One press moves the window once: the window manager takes the pointer
    // and its release, so the web view never learns that this press is over.
    const PointerPress press = *view.heldPress;
    view.heldPress.reset();
    gtk_window_begin_move_drag(GTK_WINDOW(view.window), static_cast<gint>(press.button), static_cast<gint>(press.xRoot),
                               static_cast<gint>(press.yRoot), press.time);
    return {};
  });
}

}  // namespace tessaly::shell::internal
