// The engine tests' view into the GTK backend.
#include <chrono>

#include <gtk/gtkunixprint.h>

#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/web_engine_impl.h"

namespace tessaly::shell {

using internal::GtkBackend;
using internal::GtkView;

namespace {

// Whether the X11 window manager lists `wanted` in the window's
// _NET_WM_STATE. GDK does not follow the keep-above state, so the property
// is read as the window manager left it; it is there only while the window
// is mapped. Other displays have no such property.
bool windowManagerSays(GtkWidget* widget, const char* wanted) {
  GdkWindow* window = gtk_widget_get_window(widget);
  // Before the widget is realized there is no GDK window to ask, so the answer is false, as it is
  // on a display other than X11.
  if (window == nullptr || !internal::onX11(widget)) return false;
  GdkAtom type = GDK_NONE;
  gint format = 0;
  gint length = 0;
  guchar* data = nullptr;
  // At most 1024 bytes are read from offset 0, and the FALSE leaves the property in place. On
  // failure nothing was allocated, so the early return has nothing to free.
  if (!gdk_property_get(window, gdk_atom_intern_static_string("_NET_WM_STATE"),
                        gdk_atom_intern_static_string("ATOM"), 0, 1024, FALSE, &type, &format, &length, &data)) {
    return false;
  }
  bool found = false;
  auto* atoms = reinterpret_cast<GdkAtom*>(data);
  // GDK gives the length in bytes and turns the X atoms into GdkAtom values, which are
  // pointer-sized. With 8-byte pointers a length of 24 means three atoms.
  for (std::size_t i = 0; i < static_cast<std::size_t>(length) / sizeof(GdkAtom); ++i) {
    gchar* name = gdk_atom_name(atoms[i]);
    found = found || g_strcmp0(name, wanted) == 0;
    g_free(name);
  }
  g_free(data);
  return found;
}

}  // namespace

// The texts come oldest prompt first, because askPermission appends each dialog to the list. An
// unknown id gives an empty list, the same as a window without prompts.
std::vector<std::string> GtkBackendProbe::permissionPrompts(WebViewId id) const {
  std::vector<std::string> texts;
  auto view = backend_->view(id);
  if (!view) return texts;
  for (GtkWidget* dialog : (*view)->prompts) {
    gchar* text = nullptr;
    // g_object_get hands out a copy of the string, which has to be freed here once the vector has
    // its own.
    g_object_get(dialog, "text", &text, nullptr);
    texts.emplace_back(text != nullptr ? text : "");
    g_free(text);
  }
  return texts;
}

// Answers the oldest open prompt by clicking its real button, so the answer takes the user's path:
// the "response" signal runs onPromptResponse, which replies and destroys the dialog, and
// onPromptDestroyed takes it off the list. With two prompts open, a second call therefore answers
// the second one.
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

void GtkBackendProbe::useMockCaptureDevices() const { backend_->mockCaptureDevices = true; }

// The method is const because the probe itself stays as it is; what changes is the backend it
// points to.
void GtkBackendProbe::useSpellingLocale(std::vector<std::string> languageNames) const {
  backend_->spellingLocale = std::move(languageNames);
}

namespace {

// Tells an unknown id apart from a window whose web view is still to be made. Callers get a
// borrowed pointer that is not null and must not unref it.
Result<WebKitWebView*> madeWebView(GtkBackend& backend, WebViewId id) {
  auto view = backend.view(id);
  if (!view) return fail(view.error());
  if ((*view)->webView == nullptr) return fail("the web view is not made yet");
  return (*view)->webView;
}

Result<WebKitWebContext*> contextOf(GtkBackend& backend, WebViewId id) {
  auto webView = madeWebView(backend, id);
  if (!webView) return fail(webView.error());
  return webkit_web_view_get_context(*webView);
}

}  // namespace

Result<std::string> GtkBackendProbe::pageTitle(WebViewId id) const {
  auto webView = madeWebView(*backend_, id);
  if (!webView) return fail("page title: " + webView.error());
  // WebKit owns the title and gives null while the page has none, so it is copied, and null
  // becomes an empty string.
  const gchar* title = webkit_web_view_get_title(*webView);
  return std::string(title != nullptr ? title : "");
}

Result<bool> GtkBackendProbe::spellingStarted(WebViewId id) const {
  auto context = contextOf(*backend_, id);
  if (!context) return fail(context.error());
  return internal::spellingStarted(*context);
}

// An empty list is a success, whether checking is on or off. Languages that are loaded while
// checking is off are an error, so that a test cannot take the list as proof that spelling is
// checked.
Result<std::vector<std::string>> GtkBackendProbe::spellingLanguages(WebViewId id) const {
  auto found = contextOf(*backend_, id);
  if (!found) return fail(found.error());
  WebKitWebContext* context = *found;
  std::vector<std::string> languages;
  const gchar* const* loaded = webkit_web_context_get_spell_checking_languages(context);
  // The array ends with a null entry, and the array itself is null when no language is set; the
  // loop covers both.
  for (; loaded != nullptr && *loaded != nullptr; ++loaded) languages.emplace_back(*loaded);
  if (!languages.empty() && !webkit_web_context_get_spell_checking_enabled(context)) {
    return fail("spelling languages: " + languages.front() + " is loaded but checking is off");
  }
  return languages;
}

// Gives no probe for a backend of another kind, so a test can skip what only GTK can answer. The
// probe refers to the backend without owning it, so the backend must outlive it.
std::optional<GtkBackendProbe> GtkBackendProbe::attach(Backend& backend) {
  auto* gtk = dynamic_cast<GtkBackend*>(&backend);
  if (gtk == nullptr) return std::nullopt;
  return GtkBackendProbe(*gtk);
}

// Runs the script in the given world and passes its result to done as text: "1 + 1" arrives as
// "2". An unknown id is reported before this returns, a script's result later from the main loop,
// so the caller has to keep that loop running.
void GtkBackendProbe::evaluateForResult(WebViewId id, const std::string& script,
                                        std::function<void(Result<std::string>)> done, ScriptWorld world) const {
  // When the engine is not ready, the whole call is repeated later. The lambda holds copies, since
  // the caller's script string may be gone by then.
  if (backend_->waitForEngine(id, [probe = *this, id, script, done, world] { probe.evaluateForResult(id, script, done, world); })) {
    return;
  }
  auto view = backend_->view(id);
  if (!view) {
    done(fail(view.error()));
    return;
  }
  using Done = std::function<void(Result<std::string>)>;
  webkit_web_view_evaluate_javascript(
      (*view)->webView, script.c_str(), static_cast<gssize>(script.size()), internal::scriptWorldName(world), nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // The callback was put on the heap because it must outlive the call that started the
        // script. Taking it into a unique_ptr first frees it on the error path as well as after a
        // result.
        std::unique_ptr<Done> callback(static_cast<Done*>(data));
        internal::OwnedError error;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out());
        if (value == nullptr) {
          (*callback)(fail("evaluate: " + error.text("evaluate: no result")));
          return;
        }
        char* text = jsc_value_to_string(value);
        // The text is copied so that the C string and the JavaScript value can both be released
        // before the callback runs.
        std::string copy = text != nullptr ? text : "";
        g_free(text);
        g_object_unref(value);
        (*callback)(copy);
      },
      new Done(std::move(done)));
}

// Collects the state from the widget, from GDK and from the backend's own record. It also works
// before the web view is made, which is why it only compares that pointer with null.
Result<GtkWindowState> GtkBackendProbe::windowState(WebViewId id) const {
  auto view = backend_->view(id);
  if (!view) return fail(view.error());
  GtkWidget* widget = (*view)->window;
  auto* window = GTK_WINDOW(widget);
  GtkWindowState state;
  const char* title = gtk_window_get_title(window);
  state.title = title != nullptr ? title : "";
  gtk_window_get_size(window, &state.width, &state.height);
  // A title bar widget set on the window means that GTK draws the frame. A decorated window with
  // one reports decorated false and clientDecorated true; an undecorated window reports false for
  // both.
  bool clientSide = gtk_window_get_titlebar(window) != nullptr;
  state.decorated = gtk_window_get_decorated(window) && !clientSide;
  state.clientDecorated = gtk_window_get_decorated(window) && clientSide;
  state.visible = gtk_widget_get_visible(widget) != FALSE;
  state.keepAbove = windowManagerSays(widget, "_NET_WM_STATE_ABOVE");
  state.x11Window = internal::x11WindowId(widget);
  state.placeholderShown = (*view)->placeholder != nullptr;
  state.webViewMade = (*view)->webView != nullptr;
  state.paintedBeforeWebView = (*view)->paintedBeforeWebView;
  GdkWindow* native = gtk_widget_get_window(widget);
  // An unrealized window has no GDK state, so maximized and minimized then read as false.
  const GdkWindowState gdkState = native != nullptr ? gdk_window_get_state(native) : GdkWindowState{};
  // A Wayland compositor tells the window its states itself.
  state.fullscreen = internal::onX11(widget) ? windowManagerSays(widget, "_NET_WM_STATE_FULLSCREEN")
                                             : (gdkState & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  state.active = gtk_window_is_active(window) != FALSE;
  state.activations = (*view)->activations;
  state.maximized = (gdkState & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  state.minimized = (gdkState & GDK_WINDOW_STATE_ICONIFIED) != 0;
  state.opacity = gtk_widget_get_opacity(widget);
  return state;
}

Result<double> GtkBackendProbe::zoomLevel(WebViewId id) const {
  auto view = backend_->view(id);
  if (!view) return fail(view.error());
  if ((*view)->webView == nullptr) return fail("the web view is not made yet");
  return webkit_web_view_get_zoom_level((*view)->webView);
}

Result<void> GtkBackendProbe::useProxy(WebViewId id, const std::string& proxyUrl) const {
  // Success here only means that the change was put off. If the later call fails, its error is
  // dropped.
  if (backend_->waitForEngine(id, [probe = *this, id, proxyUrl] { (void)probe.useProxy(id, proxyUrl); })) return {};
  auto view = backend_->view(id);
  if (!view) return fail(view.error());
  WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager((*view)->webView);
  if (data == nullptr) return fail("the web view has no website data manager");
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxyUrl.c_str(), nullptr);
  // The proxy belongs to the data manager, so it holds for every web view that shares this one,
  // not just for the view with this id.
  webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
  return {};
}

Result<bool> GtkBackendProbe::webViewFocused(WebViewId id) const {
  auto view = backend_->view(id);
  if (!view) return fail(view.error());
  // The null check has to come first: with no web view and no focused widget, both sides of the
  // comparison would be null and it would say true. The window's focus widget is asked for, so the
  // answer can be true while another window is active.
  return (*view)->webView != nullptr &&
         gtk_window_get_focus(GTK_WINDOW((*view)->window)) == GTK_WIDGET((*view)->webView);
}

Result<GtkFindBarState> GtkBackendProbe::findBar(WebViewId id) const {
  auto view = backend_->view(id);
  if (!view) return fail(view.error());
  GtkView& v = **view;
  // Before its first opening there is no bar: as good as a hidden one.
  GtkFindBarState state;
  if (v.findBar == nullptr) return state;
  GtkWidget* bar = v.findBar->bar;
  // Mapped, not merely visible: a bar inside a hidden parent does not count as shown.
  state.shown = gtk_widget_get_mapped(bar) != FALSE;
  // Unlike webViewFocused, this needs the window itself to have the keyboard focus too.
  state.focused = gtk_widget_has_focus(v.findBar->entry) != FALSE;
  state.text = gtk_entry_get_text(GTK_ENTRY(v.findBar->entry));
  state.matches = gtk_label_get_text(GTK_LABEL(v.findBar->matches));
  if (state.shown) {
    GtkAllocation area{};
    gtk_widget_get_allocation(bar, &area);
    // The position is relative to the overlay, the same origin that pixels uses, so a test can
    // read the bar's colours at these coordinates. For a hidden bar, position and size keep their
    // defaults.
    gtk_widget_translate_coordinates(bar, v.overlay, 0, 0, &state.x, &state.y);
    state.width = area.width;
    state.height = area.height;
  }
  return state;
}

// No value means no dialog is on screen, while an empty string means one is open without a title.
// The view's printDialog pointer is not consulted, so the answer shows what was really mapped.
Result<std::optional<std::string>> GtkBackendProbe::printDialog(WebViewId id) const {
  auto view = backend_->view(id);
  if (!view) return fail(view.error());
  // Looked for among the process's windows, as a user would see it.
  std::optional<std::string> title;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    // The transient parent ties a dialog to its window; without that test another window's print
    // dialog would be reported for this id.
    if (GTK_IS_PRINT_UNIX_DIALOG(window) && gtk_widget_get_mapped(GTK_WIDGET(window)) &&
        gtk_window_get_transient_for(window) == GTK_WINDOW((*view)->window)) {
      const char* text = gtk_window_get_title(window);
      title = text != nullptr ? text : "";
    }
  }
  // Only the list is ours to free; the windows in it belong to GTK.
  g_list_free(toplevels);
  return title;
}

// Answers the open dialog as a user would who picks the file printer and presses Print. Success
// means that onResponse has started the print operation; the file is written afterwards, while the
// main loop runs.
Result<void> GtkBackendProbe::printDialogToFile(WebViewId id, const std::string& pdf) const {
  auto view = backend_->view(id);
  if (!view) return fail(view.error());
  GtkWidget* widget = (*view)->printDialog;
  if (widget == nullptr) return fail("no print dialog");
  auto* dialog = GTK_PRINT_UNIX_DIALOG(widget);
  // The dialog returns settings that the caller owns, hence the unref below, and changes to them
  // count only once they are set on the dialog again.
  GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(dialog);
  gtk_print_settings_set_printer(settings, "Print to File");
  gchar* uri = g_filename_to_uri(pdf.c_str(), nullptr, nullptr);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_unix_dialog_set_settings(dialog, settings);
  g_object_unref(settings);
  // The printers come in as the print backends list them.
  const bool chosen = runUntil(
      [dialog] {
        GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
        return printer != nullptr && g_strcmp0(gtk_printer_get_name(printer), "Print to File") == 0;
      },
      std::chrono::seconds(30));
  // Answering before the printer is selected would let onResponse go on without it, as it takes
  // the printer's name from the dialog's selection.
  if (!chosen) return fail("the print dialog did not list \"Print to File\"");
  gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
  return {};
}

Result<void> GtkBackendProbe::cancelPrintDialog(WebViewId id) const {
  auto view = backend_->view(id);
  if (!view) return fail(view.error());
  if ((*view)->printDialog == nullptr) return fail("no print dialog");
  // onResponse runs within this call. Any response but OK skips printing and leaves the choices
  // kept from the last print alone, and the dialog is gone on return.
  gtk_dialog_response(GTK_DIALOG((*view)->printDialog), GTK_RESPONSE_CANCEL);
  return {};
}

Result<void> GtkBackendProbe::requestClose(WebViewId id) const {
  auto view = backend_->view(id);
  if (!view) return fail(view.error());
  // Asks as the window's close button does. The delete event is sent from the main loop, so the
  // window is still there when this returns.
  gtk_window_close(GTK_WINDOW((*view)->window));
  return {};
}

Result<Rgba> GtkBackendProbe::pixel(WebViewId id, int x, int y) const {
  auto area = pixels(id, x, y, 1, 1);
  if (!area) return fail(area.error());
  return area->front();
}

// Reads a rectangle given in the overlay's coordinates and returns its colours row by row, from
// the top left.
Result<std::vector<Rgba>> GtkBackendProbe::pixels(WebViewId id, int x, int y, int width, int height) const {
  auto view = backend_->view(id);
  if (!view) return fail(view.error());
  GtkWidget* window = (*view)->window;
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  int windowX = 0;
  int windowY = 0;
  // The overlay need not start at the window's corner, as a title bar or GTK's shadow can lie
  // before it, so the point is moved into the window's coordinates.
  if (gdkWindow == nullptr ||
      !gtk_widget_translate_coordinates((*view)->overlay, window, x, y, &windowX, &windowY)) {
    return fail("pixel: the window is not realized");
  }
  internal::ObjectPtr<GdkPixbuf> held(gdk_pixbuf_get_from_window(gdkWindow, windowX, windowY, width, height));
  GdkPixbuf* picture = held.get();
  if (picture == nullptr) return fail("pixel: the window is not on screen");
  const guchar* bytes = gdk_pixbuf_read_pixels(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  const int channels = gdk_pixbuf_get_n_channels(picture);
  const bool alpha = gdk_pixbuf_get_has_alpha(picture);
  std::vector<Rgba> colours;
  colours.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int row = 0; row < gdk_pixbuf_get_height(picture); ++row) {
    for (int column = 0; column < gdk_pixbuf_get_width(picture); ++column) {
      // Rows can be padded, so the stride is used and not width times channels. With 3 columns of
      // 3 channels and a stride of 12, row 1, column 2 starts at byte 12 + 6 = 18.
      const guchar* at = bytes + row * stride + column * channels;
      colours.push_back(Rgba{at[0], at[1], at[2], static_cast<std::uint8_t>(alpha ? at[3] : 255)});
    }
  }
  return colours;
}

std::size_t GtkBackendProbe::toplevelWindowCount() const {
  GList* toplevels = gtk_window_list_toplevels();
  std::size_t count = 0;
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    // Popup windows such as menus and tooltips are left out, but hidden toplevels count.
    if (gtk_window_get_window_type(GTK_WINDOW(item->data)) == GTK_WINDOW_TOPLEVEL) ++count;
  }
  g_list_free(toplevels);
  return count;
}

// Runs the default main loop until done holds or the limit passes, and returns the last answer of
// done. Handlers run meanwhile and may change or close windows.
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
  // A condition that already holds returns without running the loop at all.
  bool held = done();
  while (!held && !expired) {
    // TRUE lets the iteration sleep until there is an event, so waiting costs no processor time;
    // the timer guarantees that it wakes.
    g_main_context_iteration(nullptr, TRUE);
    held = done();
  }
  // The timer points at a local variable, so it must not outlive this call. Once it has fired it
  // has removed itself, and removing it again would make GLib warn.
  if (!expired) g_source_remove(timer);
  return held;
}

}  // namespace tessaly::shell
