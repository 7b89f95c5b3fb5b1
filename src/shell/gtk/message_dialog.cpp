// Message boxes: a GtkMessageDialog with no parent window, shown without a
// nested loop (no gtk_dialog_run), so the caller goes on at once and the box
// destroys itself when the user answers it.
#include "shell/gtk/gtk_backend_impl.h"

namespace tessaly::shell::internal {

namespace {

GtkMessageType messageType(MessageKind kind) {
  switch (kind) {
    case MessageKind::Info:
      return GTK_MESSAGE_INFO;
  }
  return GTK_MESSAGE_INFO;
}

}  // namespace

Result<void> GtkBackend::showMessageDialog(const MessageDialog& dialog) {
  if (!started_) return fail("message dialog: the loop has not started");
  ensureProductIcon();
  // "%s": the text (an error from the network, say) is shown literally,
  // never taken as a format or as markup.
  GtkWidget* box = gtk_message_dialog_new(nullptr, static_cast<GtkDialogFlags>(0), messageType(dialog.kind),
                                          GTK_BUTTONS_OK, "%s", dialog.text.c_str());
  if (box == nullptr) return fail("message dialog: not created");
  gtk_window_set_title(GTK_WINDOW(box), dialog.title.c_str());
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  // OK, Escape and the window manager's close button all end in a response.
  g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* self, gint, gpointer) {
                     gtk_widget_destroy(GTK_WIDGET(self));
                   }),
                   nullptr);
  gtk_widget_show(box);
  gtk_window_present(GTK_WINDOW(box));
  return {};
}

}  // namespace tessaly::shell::internal
