// The floor Tessaly is measured against (bench/measure.py): a bare
// WebKitGTK window that loads one page and does nothing else, made with the
// program's own engine configuration (shell/gtk/engine.h) so that the
// comparison is about what the program adds, not about engine settings.
// Its site data goes to "bare-webkit" in the user's data folder.
//
//   bare_webkit URL
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "shell/gtk/engine.h"

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_webkit URL\n");
    return 2;
  }
  gchar* data = g_build_filename(g_get_user_data_dir(), "bare-webkit", nullptr);
  gchar* cache = g_build_filename(data, "cache", nullptr);
  WebKitWebContext* context = tessaly::shell::gtk::newEngineContext(data, cache);
  WebKitSettings* settings = tessaly::shell::gtk::newEngineSettings();
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(settings);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare-webkit");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, argv[1]);
  gtk_main();
  g_object_unref(context);
  g_free(cache);
  g_free(data);
  return 0;
}
