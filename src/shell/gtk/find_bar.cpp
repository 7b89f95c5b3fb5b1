// Find in page: a small bar over the top right corner of the page with the
// text to find, the number of matches, previous and next, and close. Enter
// finds the next match, Shift+Enter the previous one, Escape closes the bar.
// It sits below the page's own title bar (zoomed with the page), so the
// window's buttons there stay reachable.
#include <cmath>
#include <string>

#include "shell/gtk/web_engine_impl.h"

namespace tessaly::shell::internal {

namespace {

// Counting and searching both take these flags, so the number shown follows the same rules as the
// search. With wrap-around, going next from the last match leads to the first.
constexpr guint kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
constexpr int kGap = 6;  // between the title bar and the find bar, and at the right edge

WebKitFindController* finder(GtkView& view) { return webkit_web_view_get_find_controller(view.webView); }

std::string matchesText(guint count) {
  if (count == 0) return "No matches";
  if (count == 1) return "1 match";
  return std::to_string(count) + " matches";
}

// The entry takes the theme's error look at zero matches and loses it at any other count. Adding a
// class that is already there changes nothing, so a zero count and a not-found signal for the same
// text may both land here.
void showCount(GtkView& view, guint count) {
  gtk_label_set_text(GTK_LABEL(view.findBar->matches), matchesText(count).c_str());
  GtkStyleContext* style = gtk_widget_get_style_context(view.findBar->entry);
  if (count == 0) {
    gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
  } else {
    gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
  }
}

// Runs on every edit, and openFindBar calls it directly. Empty text ends the search and clears
// both label and error look, so an empty entry doesn't read "No matches".
void onTextChanged(GtkEditable* editable, gpointer data) {
  auto& view = *static_cast<GtkView*>(data);
  const char* text = gtk_entry_get_text(GTK_ENTRY(editable));
  if (text == nullptr || *text == '\0') {
    webkit_find_controller_search_finish(finder(view));
    gtk_label_set_text(GTK_LABEL(view.findBar->matches), "");
    gtk_style_context_remove_class(gtk_widget_get_style_context(view.findBar->entry), GTK_STYLE_CLASS_ERROR);
    return;
  }
  // Counting only yields a number, which arrives later through onCounted; the search below is what
  // selects and highlights.
  webkit_find_controller_count_matches(finder(view), text, kFindOptions, G_MAXUINT);
  webkit_find_controller_search(finder(view), text, kFindOptions, G_MAXUINT);
}

void onCounted(WebKitFindController*, guint count, gpointer data) { showCount(*static_cast<GtkView*>(data), count); }

void onNotFound(WebKitFindController*, gpointer data) { showCount(*static_cast<GtkView*>(data), 0); }

// Steps through the search that onTextChanged started, which is why no text is passed on. With an
// empty entry that search has been ended, so there is nothing to step through.
void findAgain(GtkView& view, bool forward) {
  const char* text = gtk_entry_get_text(GTK_ENTRY(view.findBar->entry));
  if (text == nullptr || *text == '\0') return;
  if (forward) {
    webkit_find_controller_search_next(finder(view));
  } else {
    webkit_find_controller_search_previous(finder(view));
  }
}

// The entry keeps its text for the next openFindBar. Focus returns to the page so that typing goes
// there again.
void closeFindBar(GtkView& view) {
  webkit_find_controller_search_finish(finder(view));
  gtk_widget_hide(view.findBar->bar);
  gtk_widget_grab_focus(GTK_WIDGET(view.webView));
}

// TRUE keeps a handled key from the entry's own handling; FALSE lets ordinary typing through.
gboolean onEntryKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& view = *static_cast<GtkView*>(data);
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      findAgain(view, (event->state & GDK_SHIFT_MASK) == 0);
      return TRUE;
    case GDK_KEY_Escape:
      closeFindBar(view);
      return TRUE;
    default:
      return FALSE;
  }
}

void onPrevious(GtkButton*, gpointer data) { findAgain(*static_cast<GtkView*>(data), false); }
void onNext(GtkButton*, gpointer data) { findAgain(*static_cast<GtkView*>(data), true); }
void onClose(GtkButton*, gpointer data) { closeFindBar(*static_cast<GtkView*>(data)); }

GtkWidget* iconButton(const char* icon, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_MENU);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  // A click leaves the focus in the entry, so Enter and Escape go on working.
  gtk_widget_set_can_focus(button, FALSE);
  return button;
}

// The handlers hold the address of `view`, so it must not move or go while they can still run. The
// web view must already exist, since its find controller is connected here.
GtkWidget* newFindBar(GtkView& view) {
  auto* find = new FindBar;
  view.findBar = find;
  // A frame gives the bar the theme's background and border over the page.
  find->bar = gtk_frame_new(nullptr);
  gtk_widget_set_halign(find->bar, GTK_ALIGN_END);
  gtk_widget_set_valign(find->bar, GTK_ALIGN_START);
  // A show-all on a parent skips the bar, which stays hidden until openFindBar. It would skip the
  // row too, so the row is shown by itself below.
  gtk_widget_set_no_show_all(find->bar, TRUE);
  gtk_style_context_add_class(gtk_widget_get_style_context(find->bar), "background");

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(row), 4);
  find->entry = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(find->entry), "Find in page");
  gtk_entry_set_width_chars(GTK_ENTRY(find->entry), 22);
  find->matches = gtk_label_new("");
  // Room for "100 matches", 11 characters, so shorter counts don't shift the buttons.
  gtk_label_set_width_chars(GTK_LABEL(find->matches), 11);
  gtk_style_context_add_class(gtk_widget_get_style_context(find->matches), GTK_STYLE_CLASS_DIM_LABEL);
  GtkWidget* previous = iconButton("go-up-symbolic", "Previous match (Shift+Enter)");
  GtkWidget* next = iconButton("go-down-symbolic", "Next match (Enter)");
  GtkWidget* close = iconButton("window-close-symbolic", "Close (Escape)");
  for (GtkWidget* child : {find->entry, find->matches, previous, next, close}) {
    gtk_box_pack_start(GTK_BOX(row), child, FALSE, FALSE, 0);
  }
  gtk_container_add(GTK_CONTAINER(find->bar), row);
  gtk_widget_show_all(row);

  g_signal_connect(find->entry, "changed", G_CALLBACK(onTextChanged), &view);
  g_signal_connect(find->entry, "key-press-event", G_CALLBACK(onEntryKey), &view);
  g_signal_connect(previous, "clicked", G_CALLBACK(onPrevious), &view);
  g_signal_connect(next, "clicked", G_CALLBACK(onNext), &view);
  g_signal_connect(close, "clicked", G_CALLBACK(onClose), &view);
  WebKitFindController* controller = finder(view);
  g_signal_connect(controller, "counted-matches", G_CALLBACK(onCounted), &view);
  g_signal_connect(controller, "failed-to-find-text", G_CALLBACK(onNotFound), &view);
  placeFindBar(view);
  return find->bar;
}

}  // namespace

// Needed again whenever the zoom or the reserved height changes. A reserved 32 at zoom 1.1 gives
// 35.2, rounded up to 36 so the bar never overlaps the title bar, plus 6: a margin of 42.
void placeFindBar(GtkView& view) {
  if (view.findBar == nullptr) return;
  const double zoom = webkit_web_view_get_zoom_level(view.webView);
  gtk_widget_set_margin_top(view.findBar->bar, static_cast<int>(std::ceil(view.reservedTop * zoom)) + kGap);
  gtk_widget_set_margin_end(view.findBar->bar, kGap * 2);
}

void openFindBar(GtkView& view) {
  if (view.findBar == nullptr) {
    // Made at its first use, not with the web view: measuring its text
    // then waits for the fonts, on the way to the first page.
    GtkWidget* bar = newFindBar(view);
    gtk_overlay_add_overlay(GTK_OVERLAY(view.overlay), bar);
    // Over the web view, under the placeholder while there is one.
    gtk_overlay_reorder_overlay(GTK_OVERLAY(view.overlay), bar, 0);
  }
  FindBar& find = *view.findBar;
  gtk_widget_show(find.bar);
  gtk_widget_grab_focus(find.entry);
  // What was found last time stays, selected, so typing replaces it and
  // Enter finds it again.
  gtk_editable_select_region(GTK_EDITABLE(find.entry), 0, -1);
  onTextChanged(GTK_EDITABLE(find.entry), &view);
}

void forgetFindBar(GtkView& view) {
  if (view.findBar == nullptr) return;
  if (view.webView != nullptr) g_signal_handlers_disconnect_by_data(finder(view), &view);
  g_signal_handlers_disconnect_by_data(view.findBar->entry, &view);
  delete view.findBar;
  view.findBar = nullptr;
}

}  // namespace tessaly::shell::internal
