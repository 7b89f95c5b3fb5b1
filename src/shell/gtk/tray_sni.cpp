#include "shell/gtk/tray_sni.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "shell/gtk/gtk_backend_impl.h"

namespace tessaly::shell::internal {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="ProvideXdgActivationToken">
      <arg name="token" type="s" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* interfaceInfo() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node->interfaces[0];
}

// The sizes panels commonly draw at; the icon is offered at each that is
// smaller than its own, so that no panel has to scale a large image down.
constexpr int kSizes[] = {64, 48, 32, 24, 22, 16};
constexpr int kLargest = 256;

IconPixmap toArgb(GdkPixbuf* pixbuf) {
  ObjectPtr<GdkPixbuf> owned(gdk_pixbuf_get_has_alpha(pixbuf) ? GDK_PIXBUF(g_object_ref(pixbuf))
                                                              : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
  GdkPixbuf* rgba = owned.get();
  IconPixmap out;
  out.width = gdk_pixbuf_get_width(rgba);
  out.height = gdk_pixbuf_get_height(rgba);
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
  out.argb.reserve(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4);
  for (int y = 0; y < out.height; ++y) {
    const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < out.width; ++x) {
      const guchar* p = row + static_cast<std::ptrdiff_t>(x) * 4;
      out.argb += static_cast<char>(p[3]);
      out.argb += static_cast<char>(p[0]);
      out.argb += static_cast<char>(p[1]);
      out.argb += static_cast<char>(p[2]);
    }
  }
  return out;
}

// `pixbuf` with its longer side `size`, keeping its proportions.
GdkPixbuf* scaledTo(GdkPixbuf* pixbuf, int size) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int longer = std::max(width, height);
  const int w = std::max(1, width * size / longer);
  const int h = std::max(1, height * size / longer);
  return gdk_pixbuf_scale_simple(pixbuf, w, h, GDK_INTERP_BILINEAR);
}

GVariant* pixmapsVariant(const std::vector<IconPixmap>& pixmaps) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const IconPixmap& pixmap : pixmaps) {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(), pixmap.argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", pixmap.width, pixmap.height, bytes);
  }
  return g_variant_builder_end(&builder);
}

GVariant* noPixmaps() { return pixmapsVariant({}); }

// Whether the watcher's answer to IsStatusNotifierHostRegistered says yes.
bool hostRegistered(VariantPtr reply) {
  if (!reply) return false;
  GVariant* boxed = nullptr;
  g_variant_get(reply.get(), "(v)", &boxed);
  VariantPtr value(boxed);
  return g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.get());
}

// How long the first question to a watcher may take before start-up goes on
// without a tray host.
constexpr int kHostQueryTimeoutMs = 2000;

}  // namespace

Result<std::vector<IconPixmap>> iconPixmaps(const Icon& icon) {
  OwnedError error;
  ObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", error.out()));
  if (!loader) return fail("icon: " + error.text("no PNG loader"));
  const bool read = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(icon.png.data()),
                                            icon.png.size(), error.out()) != FALSE;
  // Closing is needed either way; its error matters only after a good write.
  OwnedError closeError;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), read ? closeError.out() : nullptr) != FALSE;
  if (!read || !closed) return fail("icon: " + (read ? closeError : error).text("not a PNG image"));
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (decoded == nullptr) return fail("icon: not a PNG image");
  return iconPixmaps(decoded);
}

std::vector<IconPixmap> iconPixmaps(GdkPixbuf* picture) {
  std::vector<IconPixmap> out;
  const int longer = std::max(gdk_pixbuf_get_width(picture), gdk_pixbuf_get_height(picture));
  if (longer > kLargest) {
    out.push_back(toArgb(ObjectPtr<GdkPixbuf>(scaledTo(picture, kLargest)).get()));
  } else {
    out.push_back(toArgb(picture));
  }
  for (int size : kSizes) {
    if (size >= std::min(longer, kLargest)) continue;
    out.push_back(toArgb(ObjectPtr<GdkPixbuf>(scaledTo(picture, size)).get()));
  }
  return out;
}

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(const std::string& identifier, int serial,
                                                                       const TraySpec& spec,
                                                                       std::vector<IconPixmap> pixmaps,
                                                                       TrayCallbacks callbacks) {
  OwnedError error;
  CharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!address) return fail("tray: no session bus: " + error.text("no address"));
  ObjectPtr<GDBusConnection> owned(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error.out()));
  if (!owned) return fail("tray: no session bus: " + error.text("cannot connect"));
  GDBusConnection* connection = owned.get();
  g_dbus_connection_set_exit_on_close(connection, FALSE);

  std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem());
  item->connection_ = std::move(owned);
  item->identifier_ = identifier;
  item->tooltip_ = spec.tooltip;
  item->itemIsMenu_ = spec.menuOnLeftClick;
  item->pixmaps_ = std::move(pixmaps);
  item->callbacks_ = std::move(callbacks);

  static const GDBusInterfaceVTable vtable = {&StatusNotifierItem::onMethodCall, &StatusNotifierItem::onGetProperty,
                                              nullptr, {}};
  item->registration_ = g_dbus_connection_register_object(connection, kItemPath, interfaceInfo(), &vtable, item.get(),
                                                          nullptr, error.out());
  if (item->registration_ == 0) return fail("tray: " + error.text("cannot export the item"));

  // A click reaches the program through the same callbacks as the item's; a
  // copy, since the item may be gone by the time a late click is handled.
  TrayCallbacks forMenu = item->callbacks_;
  auto menu = DbusMenu::exportAt(connection, kMenuPath, spec.menu, [forMenu](const std::string& itemId) {
    if (forMenu.menuItem) forMenu.menuItem(itemId);
  });
  if (!menu) return fail("tray " + menu.error());
  item->menu_ = std::move(*menu);

  item->busName_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(serial);
  VariantPtr reply(g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", item->busName_.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out()));
  if (!reply) return fail("tray: request name: " + error.text("refused"));
  guint32 result = 0;
  g_variant_get(reply.get(), "(u)", &result);
  if (result != 1 /* DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER */) {
    return fail("tray: the name " + item->busName_ + " is taken");
  }

  // Whether a tray host shows the item now: without a watcher, or with one
  // that no host has registered with (a desktop without a panel's
  // notification area), nothing on the screen leads to the item. Asked once
  // and waited for, so that the program starts knowing.
  item->cancellable_.reset(g_cancellable_new());
  item->hostAvailable_ = hostRegistered(VariantPtr(g_dbus_connection_call_sync(
      connection, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kHostQueryTimeoutMs, nullptr, nullptr)));
  // A host that comes later says so through the watcher; only the watcher's
  // owner is listened to.
  item->hostSignal_ = g_dbus_connection_signal_subscribe(connection, kWatcherName, kWatcherName, nullptr,
                                                         kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                         &StatusNotifierItem::onWatcherSignal, item.get(), nullptr);
  // Registers now if a watcher runs, and again each time one appears: when
  // the panel starts later or restarts, it learns of the item anew.
  item->watcherWatch_ = g_bus_watch_name_on_connection(connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                       &StatusNotifierItem::onWatcherAppeared,
                                                       &StatusNotifierItem::onWatcherVanished, item.get(), nullptr);
  if (item->callbacks_.hostAvailable) item->callbacks_.hostAvailable(item->hostAvailable_);
  return item;
}

StatusNotifierItem::~StatusNotifierItem() {
  if (watcherWatch_ != 0) g_bus_unwatch_name(watcherWatch_);
  if (hostSignal_ != 0) g_dbus_connection_signal_unsubscribe(connection_.get(), hostSignal_);
  if (cancellable_) g_cancellable_cancel(cancellable_.get());
  menu_.reset();
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_.get(), registration_);
  // Closing the connection takes its names off the bus; the watcher sees the
  // item go.
  g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
  g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
}

void StatusNotifierItem::registerWithWatcher() {
  g_dbus_connection_call(connection_.get(), kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", busName_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                         nullptr);
}

void StatusNotifierItem::queryHost() {
  g_dbus_connection_call(
      connection_.get(), kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        OwnedError error;
        VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        // A cancelled query belongs to an item that is gone.
        if (error.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        static_cast<StatusNotifierItem*>(data)->reportHost(hostRegistered(std::move(reply)));
      },
      this);
}

void StatusNotifierItem::reportHost(bool available) {
  if (available == hostAvailable_) return;
  hostAvailable_ = available;
  if (callbacks_.hostAvailable) callbacks_.hostAvailable(available);
}

void StatusNotifierItem::onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  self->registerWithWatcher();
  self->queryHost();
}

void StatusNotifierItem::onWatcherVanished(GDBusConnection*, const gchar*, gpointer data) {
  static_cast<StatusNotifierItem*>(data)->reportHost(false);
}

void StatusNotifierItem::onWatcherSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                         const gchar* signal, GVariant*, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string name = signal;
  if (name == "StatusNotifierHostRegistered") self->reportHost(true);
  // Some watchers also say when a host leaves; whether another one remains
  // is the watcher's to tell.
  if (name == "StatusNotifierHostUnregistered") self->queryHost();
}

void StatusNotifierItem::setMenu(const Menu& menu) { menu_->setMenu(menu); }

void StatusNotifierItem::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  g_dbus_connection_emit_signal(connection_.get(), nullptr, kItemPath, kItemInterface, "NewStatus",
                                g_variant_new("(s)", visible ? "Active" : "Passive"), nullptr);
}

void StatusNotifierItem::onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar* method, GVariant* parameters,
                                      GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string name = method;
  // A Wayland panel hands over the token of the user's click just before
  // the click itself: it is the permission for the window that the click
  // brings forward to take the focus, good for that click only.
  if (name == "ProvideXdgActivationToken") {
    const gchar* token = nullptr;
    g_variant_get(parameters, "(&s)", &token);
    self->activationToken_ = token != nullptr ? token : "";
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  std::string activationToken = std::exchange(self->activationToken_, std::string());
  // The reply goes first; the handler may remove the tray icon.
  auto icon = self->callbacks_.icon;
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (!icon) return;
  // The panel sends Activate for the primary (left) button and
  // SecondaryActivate for the middle one, each once the click is complete.
  // ContextMenu needs nothing from the program: the panel shows the exported
  // menu itself. Scrolling means nothing here.
  if (name == "Activate") {
    icon(TrayIconEvent{TrayIconEvent::Kind::Click, MouseButton::Left, true, std::move(activationToken)});
  }
  if (name == "SecondaryActivate") {
    icon(TrayIconEvent{TrayIconEvent::Kind::Click, MouseButton::Middle, true, std::move(activationToken)});
  }
}

GVariant* StatusNotifierItem::onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                            const gchar* name, GError** error, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string property = name;
  if (property == "Category") return g_variant_new_string("ApplicationStatus");
  if (property == "Id") return g_variant_new_string(self->identifier_.c_str());
  if (property == "Title") return g_variant_new_string(self->tooltip_.c_str());
  if (property == "Status") return g_variant_new_string(self->visible_ ? "Active" : "Passive");
  if (property == "WindowId") return g_variant_new_int32(0);
  if (property == "IconPixmap") return pixmapsVariant(self->pixmaps_);
  if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return noPixmaps();
  if (property == "IconName" || property == "OverlayIconName" || property == "AttentionIconName" ||
      property == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (property == "ToolTip") {
    return g_variant_new("(s@a(iiay)ss)", "", noPixmaps(), self->tooltip_.c_str(), "");
  }
  if (property == "ItemIsMenu") return g_variant_new_boolean(self->itemIsMenu_ ? TRUE : FALSE);
  if (property == "Menu") return g_variant_new_object_path(kMenuPath);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

Result<TrayId> GtkBackend::createTray(const TraySpec& spec, TrayCallbacks callbacks) {
  if (!started_) return fail("tray: the backend has not started");
  // The product icon's images were made while GTK started.
  const bool productIcon = setup_.icon && spec.icon.png == setup_.icon->png;
  if (productIcon && trayPixmapsAnswer_) {
    auto answer = trayPixmapsAnswer_->receive(systemClock(), kStartWorkWait);
    trayPixmapsAnswer_.reset();
    if (answer) productTrayPixmaps_ = std::move(*answer);
  }
  auto pixmaps = productIcon && productTrayPixmaps_ ? *productTrayPixmaps_ : iconPixmaps(spec.icon);
  if (!pixmaps) return fail("tray " + pixmaps.error());
  const TrayId id = nextTrayId_++;
  auto item = StatusNotifierItem::create(setup_.identifier, static_cast<int>(id), spec, std::move(*pixmaps),
                                         std::move(callbacks));
  if (!item) return fail(item.error());
  trays_.emplace(id, std::move(*item));
  return id;
}

Result<void> GtkBackend::setTrayMenu(TrayId id, const Menu& menu) {
  auto found = trays_.find(id);
  if (found == trays_.end()) return fail("no such tray icon");
  found->second->setMenu(menu);
  return {};
}

Result<void> GtkBackend::setTrayVisible(TrayId id, bool visible) {
  auto found = trays_.find(id);
  if (found == trays_.end()) return fail("no such tray icon");
  found->second->setVisible(visible);
  return {};
}

void GtkBackend::destroyTray(TrayId id) {
  auto found = trays_.find(id);
  if (found == trays_.end()) return;
  // Out of the table first: the item's end may run loop callbacks.
  std::unique_ptr<StatusNotifierItem> item = std::move(found->second);
  trays_.erase(found);
}

}  // namespace tessaly::shell::internal
