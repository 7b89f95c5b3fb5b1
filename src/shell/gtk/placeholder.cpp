// A window's placeholder: a plain GTK label over the web view that is on the
// screen as soon as the window is mapped and goes once the web view has
// painted a page (placeholder_paint.cpp). The web process needs about a
// second to start; a window with nothing in it for that long looks broken.
#include <cstdio>
#include <string>

#include "shell/gtk/gtk_backend_impl.h"

namespace tessaly::shell::internal {
namespace {

std::string cssColour(Rgba colour) {
  char text[64];
  std::snprintf(text, sizeof text, "rgba(%u,%u,%u,%.3f)", colour.red, colour.green, colour.blue,
                colour.alpha / 255.0);
  return text;
}

}  // namespace

void addPlaceholder(GtkView& view, const Placeholder& placeholder) {
  GtkWidget* label = gtk_label_new(placeholder.text.c_str());
  gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
  GtkWidget* cover = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(cover), label);

  // The same look as a page with this text centred in the browser's own
  // sans-serif font at its default size.
  GtkCssProvider* css = gtk_css_provider_new();
  std::string rules = "* { background-color: " + cssColour(placeholder.background) +
                      "; color: " + cssColour(placeholder.foreground) + "; font-size: 16px; }";
  gtk_css_provider_load_from_data(css, rules.c_str(), -1, nullptr);
  for (GtkWidget* widget : {cover, label}) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  g_object_unref(css);

  gtk_overlay_add_overlay(GTK_OVERLAY(view.overlay), cover);
  gtk_widget_show_all(cover);
  view.placeholder = cover;
}

}  // namespace tessaly::shell::internal
