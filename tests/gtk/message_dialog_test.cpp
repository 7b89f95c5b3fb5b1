// Message boxes in real GTK: an information dialog with one OK button and no
// parent, shown without waiting, that goes away once it is answered.
#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine.h"

namespace tessaly::shell::enginetest {
namespace {

// The message dialogs GTK has on screen with this title.
std::vector<GtkMessageDialog*> messageDialogsTitled(const std::string& title) {
  std::vector<GtkMessageDialog*> found;
  GList* toplevels = gtk_window_list_toplevels();
  // A dialog counts only while it is mapped, so one that is created but not yet shown, or already
  // hidden, is passed over. A window without a title gives null, which must not reach the string
  // comparison.
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    auto* widget = static_cast<GtkWidget*>(item->data);
    if (!GTK_IS_MESSAGE_DIALOG(widget) || !gtk_widget_get_mapped(widget)) continue;
    const char* shown = gtk_window_get_title(GTK_WINDOW(widget));
    if (shown != nullptr && title == shown) found.push_back(GTK_MESSAGE_DIALOG(widget));
  }
  // Frees the list alone; the windows in it still belong to GTK.
  g_list_free(toplevels);
  return found;
}

// g_object_get hands out a newly allocated copy of a string property, which the caller has to
// free. A null property comes back as an empty string.
std::string stringProperty(gpointer object, const char* name) {
  gchar* value = nullptr;
  g_object_get(object, name, &value, nullptr);
  std::string copy = value != nullptr ? value : "";
  g_free(value);
  return copy;
}

// A dialog that is found once it is mapped, followed until GTK destroys it.
struct Found {
  GtkMessageDialog* dialog = nullptr;  // nulled by GTK when it is destroyed

  explicit Found(const std::string& title) {
    // Waits for exactly one match, so a title must not be shared with another open dialog: with
    // two, the wait runs to its limit. The dialog then stays null, which callers check before
    // using it.
    if (!waitFor([&] { return messageDialogsTitled(title).size() == 1; })) return;
    dialog = messageDialogsTitled(title).front();
    // GTK is given the address of this member and writes null there when the dialog goes. The
    // object must therefore stay where it is, which is why it cannot be copied.
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
  }
  // Reached with a dialog still open when a test stops early. The weak pointer is removed first,
  // so that nothing writes to this member after it is gone, and the dialog is destroyed so that
  // later tests do not find it.
  ~Found() {
    if (dialog != nullptr) {
      g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
      gtk_widget_destroy(GTK_WIDGET(dialog));
    }
  }
  Found(const Found&) = delete;
  Found& operator=(const Found&) = delete;
};

TEST(MessageDialog, AnInformationBoxWithOneOkButtonThatOkCloses) {
  Backend& backend = *engine().backend;
  const MessageDialog asked{"Tessaly \xE2\x80\x94 Up to Date", "You're running the latest version (2.0.6).",
                            MessageKind::Info};
  // Returns before the box has even been drawn: nothing waits for the user.
  ASSERT_TRUE(backend.showMessageDialog(asked));

  Found found(asked.title);
  ASSERT_NE(found.dialog, nullptr) << "no dialog titled " << asked.title;
  // This plain copy is not nulled when the dialog is destroyed; after the click only found.dialog
  // may be asked.
  GtkMessageDialog* dialog = found.dialog;
  EXPECT_EQ(stringProperty(dialog, "text"), asked.text);
  // Both start at values other than the expected ones, so a property that was never read cannot
  // pass.
  GtkMessageType type = GTK_MESSAGE_OTHER;
  gboolean markup = TRUE;
  g_object_get(dialog, "message-type", &type, "use-markup", &markup, nullptr);
  EXPECT_EQ(type, GTK_MESSAGE_INFO);
  EXPECT_FALSE(markup);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), nullptr);
  EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(dialog)));

  // The one button is OK.
  GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  ASSERT_NE(ok, nullptr);
  for (GtkResponseType other : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_CLOSE, GTK_RESPONSE_YES, GTK_RESPONSE_NO}) {
    EXPECT_EQ(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), other), nullptr) << other;
  }

  // Clicking makes the dialog emit its OK response, as a user's click would.
  gtk_button_clicked(GTK_BUTTON(ok));
  EXPECT_TRUE(waitFor([&] { return found.dialog == nullptr; }));
  EXPECT_TRUE(messageDialogsTitled(asked.title).empty());
}

TEST(MessageDialog, TheTextIsShownAsItIsAndTheCloseButtonAlsoEndsIt) {
  Backend& backend = *engine().backend;
  // Markup tags, an ampersand, printf conversions and a multi-byte character: treating the text as
  // markup or as a format would change it.
  const std::string text = "Could not check for updates.\n\n<b>100%s</b> & %n \xE2\x80\xA6";
  ASSERT_TRUE(backend.showMessageDialog({"Literal", text, MessageKind::Info}));
  Found found("Literal");
  ASSERT_NE(found.dialog, nullptr);
  EXPECT_EQ(stringProperty(found.dialog, "text"), text);

  // Asks the window to close as its title bar button does. The request is handled by the loop, so
  // the end has to be waited for.
  gtk_window_close(GTK_WINDOW(found.dialog));
  EXPECT_TRUE(waitFor([&] { return found.dialog == nullptr; }));
}

TEST(MessageDialog, BoxesShownOneAfterAnotherAreOpenTogether) {
  Backend& backend = *engine().backend;
  ASSERT_TRUE(backend.showMessageDialog({"Both", "first", MessageKind::Info}));
  ASSERT_TRUE(backend.showMessageDialog({"Both", "second", MessageKind::Info}));
  ASSERT_TRUE(waitFor([&] { return messageDialogsTitled("Both").size() == 2; }));
  std::vector<std::string> texts;
  // The loop walks a vector of its own, so a dialog that closes on its response does not disturb
  // it. The text is read first, because the response may destroy the dialog.
  for (GtkMessageDialog* dialog : messageDialogsTitled("Both")) {
    texts.push_back(stringProperty(dialog, "text"));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  }
  // The order in which GTK lists its windows is not fixed, so the texts are sorted before they are
  // compared.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(waitFor([&] { return messageDialogsTitled("Both").empty(); }));
}

}  // namespace
}  // namespace tessaly::shell::enginetest
