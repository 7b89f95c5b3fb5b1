// Permission prompts over a window: a question with Deny and Allow, whose
// answer goes back to whoever asked.
#include <algorithm>

#include "shell/gtk/gtk_backend_impl.h"

namespace tessaly::shell::internal {
namespace {

struct OpenPrompt {
  GtkView* view = nullptr;
  std::function<void(PromptAnswer)> reply;
};

void onPromptResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* prompt = static_cast<OpenPrompt*>(data);
  if (prompt->reply) {
    auto reply = std::move(prompt->reply);
    prompt->reply = nullptr;
    reply(response == GTK_RESPONSE_ACCEPT   ? PromptAnswer::Allow
          : response == GTK_RESPONSE_REJECT ? PromptAnswer::Deny
                                            : PromptAnswer::Dismissed);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void onPromptDestroyed(GtkWidget* dialog, gpointer data) {
  auto* prompt = static_cast<OpenPrompt*>(data);
  if (prompt->view != nullptr) std::erase(prompt->view->prompts, dialog);
  if (prompt->reply) prompt->reply(PromptAnswer::Dismissed);
  delete prompt;
}

}  // namespace

void forgetPrompts(GtkView& view) {
  // The dialogs go with their window; their replies say Deny.
  for (GtkWidget* dialog : view.prompts) {
    g_signal_handlers_disconnect_matched(dialog, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(onPromptResponse), nullptr);
  }
  std::vector<GtkWidget*> open = std::move(view.prompts);
  view.prompts.clear();
  for (GtkWidget* dialog : open) {
    gtk_widget_destroy(dialog);
  }
}

void GtkBackend::askPermission(WebViewId id, const PermissionPrompt& prompt, std::function<void(PromptAnswer)> reply) {
  auto found = view(id);
  if (!found) {
    if (reply) reply(PromptAnswer::Dismissed);
    return;
  }
  GtkView& owner = **found;
  // The texts are shown as they are: a site's name is never read as markup.
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(owner.window), GTK_DIALOG_DESTROY_WITH_PARENT,
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", prompt.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), prompt.title.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Deny", GTK_RESPONSE_REJECT, "_Allow", GTK_RESPONSE_ACCEPT, nullptr);
  // Enter answers Deny: the page cannot get a grant from a key press the
  // user meant for it.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  auto* open = new OpenPrompt{&owner, std::move(reply)};
  g_signal_connect(dialog, "response", G_CALLBACK(onPromptResponse), open);
  g_signal_connect(dialog, "destroy", G_CALLBACK(onPromptDestroyed), open);
  owner.prompts.push_back(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace tessaly::shell::internal
