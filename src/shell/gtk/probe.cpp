// The engine tests' view into the GTK backend.
#include <chrono>

#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/gtk_backend_impl.h"

namespace tessaly::shell {

using internal::GtkBackend;
using internal::GtkView;

namespace {

// Whether the window manager lists `wanted` in the window's _NET_WM_STATE.
// GDK does not follow the keep-above state, so the property is read as the
// window manager left it; it is there only while the window is mapped.
bool windowManagerSays(GtkWidget* widget, const char* wanted) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window == nullptr) return false;
  GdkAtom type = GDK_NONE;
  gint format = 0;
  gint length = 0;
  guchar* data = nullptr;
  if (!gdk_property_get(window, gdk_atom_intern_static_string("_NET_WM_STATE"),
                        gdk_atom_intern_static_string("ATOM"), 0, 1024, FALSE, &type, &format, &length, &data)) {
    return false;
  }
  bool found = false;
  auto* atoms = reinterpret_cast<GdkAtom*>(data);
  for (std::size_t i = 0; i < static_cast<std::size_t>(length) / sizeof(GdkAtom); ++i) {
    gchar* name = gdk_atom_name(atoms[i]);
    found = found || g_strcmp0(name, wanted) == 0;
    g_free(name);
  }
  g_free(data);
  return found;
}

}  // namespace

std::vector<std::string> GtkBackendProbe::permissionPrompts(WebViewId id) const {
  std::vector<std::string> texts;
  auto view = backend_->view(id);
  if (!view) return texts;
  for (GtkWidget* dialog : (*view)->prompts) {
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    texts.emplace_back(text != nullptr ? text : "");
    g_free(text);
  }
  return texts;
}

Result<void> GtkBackendProbe::answerPermissionPrompt(WebViewId id, bool allow) const {
  auto view = backend_->view(id);
  if (!view) return fail(view.error());
  if ((*view)->prompts.empty()) return fail("no prompt is open");
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG((*view)->prompts.front()),
                                                         allow ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_REJECT);
  if (button == nullptr) return fail("the prompt has no such button");
  gtk_button_clicked(GTK_BUTTON(button));
  return {};
}

Result<void> GtkBackendProbe::useMockCaptureDevices(WebViewId id) const {
  auto view = backend_->view(id);
  if (!view) return fail(view.error());
  WebKitSettings* settings = webkit_web_view_get_settings((*view)->webView);
  webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  return {};
}

std::optional<GtkBackendProbe> GtkBackendProbe::attach(Backend& backend) {
  auto* gtk = dynamic_cast<GtkBackend*>(&backend);
  if (gtk == nullptr) return std::nullopt;
  return GtkBackendProbe(*gtk);
}

void GtkBackendProbe::evaluateForResult(WebViewId id, const std::string& script,
                                        std::function<void(Result<std::string>)> done) const {
  auto view = backend_->view(id);
  if (!view) {
    done(fail(view.error()));
    return;
  }
  using Done = std::function<void(Result<std::string>)>;
  webkit_web_view_evaluate_javascript(
      (*view)->webView, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> callback(static_cast<Done*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          std::string message = error != nullptr ? error->message : "evaluate: no result";
          g_clear_error(&error);
          (*callback)(fail("evaluate: " + message));
          return;
        }
        char* text = jsc_value_to_string(value);
        std::string copy = text != nullptr ? text : "";
        g_free(text);
        g_object_unref(value);
        (*callback)(copy);
      },
      new Done(std::move(done)));
}

Result<GtkWindowState> GtkBackendProbe::windowState(WebViewId id) const {
  auto view = backend_->view(id);
  if (!view) return fail(view.error());
  GtkWidget* widget = (*view)->window;
  auto* window = GTK_WINDOW(widget);
  GtkWindowState state;
  const char* title = gtk_window_get_title(window);
  state.title = title != nullptr ? title : "";
  gtk_window_get_size(window, &state.width, &state.height);
  bool clientSide = gtk_window_get_titlebar(window) != nullptr;
  state.decorated = gtk_window_get_decorated(window) && !clientSide;
  state.clientDecorated = gtk_window_get_decorated(window) && clientSide;
  state.visible = gtk_widget_get_visible(widget) != FALSE;
  state.keepAbove = windowManagerSays(widget, "_NET_WM_STATE_ABOVE");
  state.x11Window = internal::x11WindowId(widget);
  state.placeholderShown = (*view)->placeholder != nullptr;
  return state;
}

Result<void> GtkBackendProbe::requestClose(WebViewId id) const {
  auto view = backend_->view(id);
  if (!view) return fail(view.error());
  gtk_window_close(GTK_WINDOW((*view)->window));
  return {};
}

Result<Rgba> GtkBackendProbe::pixel(WebViewId id, int x, int y) const {
  auto view = backend_->view(id);
  if (!view) return fail(view.error());
  GtkWidget* window = (*view)->window;
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  int windowX = 0;
  int windowY = 0;
  if (gdkWindow == nullptr ||
      !gtk_widget_translate_coordinates(GTK_WIDGET((*view)->webView), window, x, y, &windowX, &windowY)) {
    return fail("pixel: the window is not realized");
  }
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdkWindow, windowX, windowY, 1, 1);
  if (pixels == nullptr) return fail("pixel: the window is not on screen");
  const guchar* first = gdk_pixbuf_read_pixels(pixels);
  Rgba colour{first[0], first[1], first[2],
              static_cast<std::uint8_t>(gdk_pixbuf_get_has_alpha(pixels) ? first[3] : 255)};
  g_object_unref(pixels);
  return colour;
}

std::size_t GtkBackendProbe::toplevelWindowCount() const {
  GList* toplevels = gtk_window_list_toplevels();
  std::size_t count = g_list_length(toplevels);
  g_list_free(toplevels);
  return count;
}

bool GtkBackendProbe::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) const {
  // One timer at the limit wakes the loop if nothing else does; each event
  // dispatched is a chance for `done` to have become true.
  bool expired = false;
  guint timer = g_timeout_add(static_cast<guint>(limit.count()),
                              [](gpointer data) -> gboolean {
                                *static_cast<bool*>(data) = true;
                                return G_SOURCE_REMOVE;
                              },
                              &expired);
  bool held = done();
  while (!held && !expired) {
    g_main_context_iteration(nullptr, TRUE);
    held = done();
  }
  if (!expired) g_source_remove(timer);
  return held;
}

}  // namespace tessaly::shell
