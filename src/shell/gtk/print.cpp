// Printing a page: the toolkit's print dialog, modal to the window, for the
// page's own print request and the print key. The dialog is shown without
// a loop of its own (WebKit's run_dialog would run one until the dialog
// closes), and what the user chose there is handed to WebKit's print
// operation. The choices are kept for the window's next print.
#include <string>

#include <gtk/gtkunixprint.h>

#include "shell/gtk/web_engine_impl.h"

namespace tessaly::shell::internal {
namespace {

// What an open dialog needs once it is answered. The view is looked up
// again by id: the window may be gone by then.
struct PendingPrint {
  GtkBackend* backend;
  WebViewId id;
  WebKitPrintOperation* operation;
};

// A file name for "Print to File" from the page's title: path separators and
// control characters become spaces, and a title that leaves nothing usable
// gives none.
std::string outputName(const char* title) {
  std::string name;
  for (const char* c = title != nullptr ? title : ""; *c != '\0' && name.size() < 120; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    name += (byte < 0x20 || byte == 0x7f || *c == '/' || *c == '\\') ? ' ' : *c;
  }
  const auto first = name.find_first_not_of(" .");
  if (first == std::string::npos) return {};
  name.erase(0, first);
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

void onResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingPrint*>(data);
  auto found = pending->backend->view(pending->id);
  GtkView* view = found ? *found : nullptr;
  if (response == GTK_RESPONSE_OK && view != nullptr) {
    auto* chooser = GTK_PRINT_UNIX_DIALOG(dialog);
    GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(chooser);
    if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(chooser)) {
      gtk_print_settings_set_printer(settings, gtk_printer_get_name(printer));
    }
    GtkPageSetup* page = gtk_print_unix_dialog_get_page_setup(chooser);
    webkit_print_operation_set_print_settings(pending->operation, settings);
    webkit_print_operation_set_page_setup(pending->operation, page);
    g_clear_object(&view->printSettings);
    view->printSettings = settings;
    g_clear_object(&view->pageSetup);
    view->pageSetup = GTK_PAGE_SETUP(g_object_ref(page));
    // The operation keeps itself until its "finished".
    g_object_ref(pending->operation);
    g_signal_connect(pending->operation, "finished", G_CALLBACK(g_object_unref), nullptr);
    webkit_print_operation_print(pending->operation);
  }
  if (view != nullptr && view->printDialog == GTK_WIDGET(dialog)) view->printDialog = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void freePending(gpointer data, GClosure*) {
  auto* pending = static_cast<PendingPrint*>(data);
  g_object_unref(pending->operation);
  delete pending;
}

}  // namespace

void openPrintDialog(GtkView& view) {
  if (view.printDialog != nullptr) {
    gtk_window_present(GTK_WINDOW(view.printDialog));
    return;
  }
  GtkWidget* widget = gtk_print_unix_dialog_new(nullptr, GTK_WINDOW(view.window));
  auto* dialog = GTK_PRINT_UNIX_DIALOG(widget);
  gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(widget), TRUE);
  // What WebKit's own print dialog offers.
  gtk_print_unix_dialog_set_manual_capabilities(
      dialog, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT |
                                                GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_REVERSE |
                                                GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                                                GTK_PRINT_CAPABILITY_SCALE | GTK_PRINT_CAPABILITY_GENERATE_PDF));
  gtk_print_unix_dialog_set_embed_page_setup(dialog, TRUE);

  GtkPrintSettings* settings =
      view.printSettings != nullptr ? gtk_print_settings_copy(view.printSettings) : gtk_print_settings_new();
  // A file printed from this page is named after it.
  const std::string name = outputName(webkit_web_view_get_title(view.webView));
  if (!name.empty()) gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, name.c_str());
  gtk_print_unix_dialog_set_settings(dialog, settings);
  g_object_unref(settings);
  if (view.pageSetup != nullptr) gtk_print_unix_dialog_set_page_setup(dialog, view.pageSetup);

  WebKitPrintOperation* printing = webkit_print_operation_new(view.webView);
  g_signal_connect_data(widget, "response", G_CALLBACK(onResponse),
                        new PendingPrint{view.backend, view.id, printing}, freePending, GConnectFlags{});
  view.printDialog = widget;
  g_signal_connect(widget, "destroy", G_CALLBACK(gtk_widget_destroyed), &view.printDialog);
  gtk_widget_show(widget);
}

}  // namespace tessaly::shell::internal
