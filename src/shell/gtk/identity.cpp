// How the desktop recognises the program: the window class and application
// id that docks and task bars match with the desktop entry, and the product
// icon that every window, dialog and notification carries.
#include "shell/gtk/gtk_backend_impl.h"

namespace tessaly::shell::internal {

void setProgramName(const BackendSetup& setup) {
  // Wayland compositors match a window to its desktop entry by the
  // application id, which GTK takes from the program name; the name is also
  // the first half of X11's WM_CLASS.
  g_set_prgname(setup.identifier.c_str());
  if (!setup.productName.empty()) g_set_application_name(setup.productName.c_str());
}

void setProgramClass(const BackendSetup& setup) {
  // X11 window managers and docks match by WM_CLASS's class half, which the
  // desktop entry names as StartupWMClass. GTK's own start sets it from the
  // program name with a capital first letter, so it is set again after.
  gdk_set_program_class(setup.identifier.c_str());
}

GdkPixbuf* decodeIcon(const std::string& png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  const bool written =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) != FALSE;
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf != nullptr) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

std::vector<ObjectPtr<GdkPixbuf>> windowIconSizes(GdkPixbuf* icon) {
  // Window managers and task bars pick the size they draw from the list;
  // the sizes above the picture's own are left out rather than blurred.
  // GDK puts no icon above 128 pixels into the window's property, and
  // docks that draw larger take the icon theme's by the desktop entry.
  std::vector<ObjectPtr<GdkPixbuf>> sizes;
  const int own = gdk_pixbuf_get_width(icon);
  for (int size : {16, 24, 32, 48, 64, 128}) {
    if (size > own) break;
    sizes.emplace_back(size == own ? GDK_PIXBUF(g_object_ref(icon))
                                   : gdk_pixbuf_scale_simple(icon, size, size, GDK_INTERP_HYPER));
  }
  if (sizes.empty()) sizes.emplace_back(GDK_PIXBUF(g_object_ref(icon)));
  return sizes;
}

void setDefaultWindowIcon(const std::vector<ObjectPtr<GdkPixbuf>>& sizes) {
  GList* icons = nullptr;
  for (const auto& size : sizes) icons = g_list_append(icons, size.get());
  // GTK takes references of its own.
  gtk_window_set_default_icon_list(icons);
  g_list_free(icons);
}

}  // namespace tessaly::shell::internal
