// Web-view windows: a GtkWindow holding the engine's web view, the window
// events they report, and the window operations. The web view itself comes
// from the web engine (web_engine.h) once the window has painted.
#include <charconv>
#include <system_error>

#include "base/diag.h"
#include "shell/gtk/gtk_backend_impl.h"
#include "shell/gtk/web_engine.h"

namespace tessaly::shell::internal {
namespace {

gboolean onDraw(GtkWidget* window, cairo_t*, gpointer data) {
  auto* view = static_cast<GtkView*>(data);
  view->painted = true;
  view->backend->viewPainted(*view);
  // Once is enough.
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(onDraw), data);
  return FALSE;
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
  connectView(window, "delete-event", onDelete, &view);
  connectView(window, "focus-in-event", onFocusChange, &view);
  connectView(window, "focus-out-event", onFocusChange, &view);
  connectView(window, "destroy", onDestroy, &view);
  connectView(window, "draw", onDraw, &view);
  connectView(window, "window-state-event", onWindowState, &view);
  connectView(gtk_widget_get_screen(window), "composited-changed", onCompositedChanged, &view);
}

// No web view can be made for `view`: a window without its page would only
// wait for ever, so it goes.
void giveUpWebView(GtkView& view, const std::string& why) {
  diag("web view", why);
  gtk_widget_destroy(view.window);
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
  // The placeholder's text is the first that GTK lays out.
  awaitFontconfig();
  ensureProductIcon();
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
        const bool iconified = native != nullptr && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED) != 0;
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
  if (engine_ == nullptr) {
    auto loaded = engineSource_();
    if (!loaded) return giveUpWebView(view, loaded.error());
    engine_ = *loaded;
  }
  // The folder was there a moment ago, but may have gone since.
  if (auto made = engine_->makeWebView(view, *spec); !made) return giveUpWebView(view, made.error());
  std::vector<std::function<void()>> waiting = std::move(view.engineWaiters);
  view.engineWaiters.clear();
  for (auto& operation : waiting) operation();
  startLateWatches();
}

bool GtkBackend::waitForEngine(WebViewId id, std::function<void()> operation) {
  auto found = view(id);
  if (!found || (*found)->webView != nullptr) return false;
  (*found)->engineWaiters.push_back(std::move(operation));
  return true;
}

Result<GtkView*> GtkBackend::engineView(WebViewId id, std::function<void()> later) {
  if (waitForEngine(id, std::move(later))) return nullptr;
  return view(id);
}

Result<void> prepareDataDirectory(const std::optional<std::filesystem::path>& dataDirectory) {
  if (!dataDirectory) return {};
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directories(*dataDirectory, error);
  if (error) return fail("data directory " + dataDirectory->string() + ": " + error.message());
  // Cookies and site data of the user's sign-in live here: the user's own.
  fs::permissions(*dataDirectory, fs::perms::owner_all, fs::perm_options::replace, error);
  return {};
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
  if (owned->webView != nullptr) engine_->forgetWebView(*owned);
  g_signal_handlers_disconnect_by_data(owned->window, owned.get());
  g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(owned->window), owned.get());
  forgetPrompts(*owned);
  WindowEvent event(WindowEvent::Kind::Destroyed);
  if (owned->callbacks.windowEvent) owned->callbacks.windowEvent(event);
  // What waited for the web view finds no view and says so to its caller.
  std::vector<std::function<void()>> waiting = std::move(owned->engineWaiters);
  owned->engineWaiters.clear();
  for (auto& operation : waiting) operation();
  // The view may be in the middle of one of its own callbacks (a handler
  // that destroys its window); it is freed once the loop is back in charge.
  g_idle_add_full(
      G_PRIORITY_DEFAULT, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, owned.release(),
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
  return withView(id, [&](GtkView& view) { engine_->navigate(view, url); });
}

Result<void> GtkBackend::evaluateScript(WebViewId id, const std::string& script, ScriptWorld world) {
  if (waitForEngine(id, [this, id, script, world] { (void)evaluateScript(id, script, world); })) return {};
  return withView(id, [&](GtkView& view) { engine_->evaluateScript(view, script, world); });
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
    engine_->setBackgroundColor(view, rgba);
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
