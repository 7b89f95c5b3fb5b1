// Notifications the user can click, spoken directly to the freedesktop
// notification service over the session bus, without waiting for it: the
// server's id arrives later, and its ActionInvoked and NotificationClosed
// signals are matched to the notification by that id.
#include <utility>

#include "shell/gtk/gtk_backend_impl.h"
#include "shell/gtk/notification_text.h"

namespace tessaly::shell::internal {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// The icon as the notification service's image-data hint (iiibiiay).
GVariant* imageData(const Icon& icon) {
  if (icon.png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  // The image is complete only once the loader has been closed, so both steps must succeed before
  // the pixbuf is used.
  const bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon.png.data()), icon.png.size(),
                                            nullptr) != FALSE &&
                    gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
  // The loader owns this pixbuf, so it gets no unref of its own and the loader must outlive the
  // scaling.
  GdkPixbuf* pixbuf = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  GVariant* value = nullptr;
  if (pixbuf != nullptr) {
    // Notification servers draw icons small; a large product icon is
    // scaled down to keep the message short.
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, 64, 64, GDK_INTERP_BILINEAR);
    if (scaled != nullptr) {
      const int height = gdk_pixbuf_get_height(scaled);
      const int stride = gdk_pixbuf_get_rowstride(scaled);
      // The bytes are copied, which lets the scaled image go right after. An RGBA icon has 64 rows
      // of 256 bytes, 16384 in all.
      GBytes* bytes = g_bytes_new(gdk_pixbuf_read_pixels(scaled), static_cast<gsize>(height) * stride);
      value = g_variant_new("(iiibii@ay)", gdk_pixbuf_get_width(scaled), height, stride,
                            gdk_pixbuf_get_has_alpha(scaled), gdk_pixbuf_get_bits_per_sample(scaled),
                            gdk_pixbuf_get_n_channels(scaled),
                            g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE));
      g_bytes_unref(bytes);
      g_object_unref(scaled);
    }
  }
  g_object_unref(loader);
  return value;
}

}  // namespace

// The state behind the notifications: one bus connection, its three signal subscriptions and the
// entries under our own ids. An entry is added before the server is called, gets its server id in
// onNotified, and leaves when the server reports it closed or the call fails.
struct DesktopNotifications {
  struct Entry {
    guint32 serverId = 0;  // 0 until the server has answered
    NotificationActions actions;
    // The server's token for a click on it, sent just before the click.
    std::string activationToken;
    // Set when a close is asked for while serverId is still 0; onNotified then carries it out.
    bool closeWanted = false;
  };
  GDBusConnection* bus = nullptr;
  guint actionSubscription = 0;
  guint closedSubscription = 0;
  guint tokenSubscription = 0;
  std::map<NotificationId, Entry> entries;
  NotificationId nextId = 1;

  std::map<NotificationId, Entry>::iterator byServerId(guint32 serverId) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      // Entries still waiting for their answer all hold 0, so an id of 0 must match none of them.
      if (it->second.serverId == serverId && serverId != 0) return it;
    }
    return entries.end();
  }

  // Sends the request without waiting for a reply. The entry is left alone here; it is up to the
  // caller or the NotificationClosed signal to remove it.
  void close(guint32 serverId) {
    g_dbus_connection_call(bus, kService, kPath, kInterface, "CloseNotification", g_variant_new("(u)", serverId),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

  ~DesktopNotifications() {
    // The subscriptions carry a raw pointer to this object, so they end before it does, and before
    // the reference to the bus is given up.
    if (bus != nullptr) {
      g_dbus_connection_signal_unsubscribe(bus, actionSubscription);
      g_dbus_connection_signal_unsubscribe(bus, closedSubscription);
      g_dbus_connection_signal_unsubscribe(bus, tokenSubscription);
      g_object_unref(bus);
    }
  }
};

void destroyDesktopNotifications(DesktopNotifications* notifications) { delete notifications; }

namespace {

// Handles all three subscribed signals. The parameter type is checked before unpacking, and a
// server id that matches no entry, such as that of another program's notification, is ignored.
void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* parameters,
              gpointer data) {
  auto* self = static_cast<DesktopNotifications*>(data);
  // Servers on Wayland send ActivationToken right before ActionInvoked: the
  // permission for the window that the click brings forward to take the
  // focus.
  if (g_strcmp0(signal, "ActivationToken") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 serverId = 0;
    const gchar* token = nullptr;
    g_variant_get(parameters, "(u&s)", &serverId, &token);
    auto found = self->byServerId(serverId);
    // The unpacked token is borrowed from the parameters; the assignment makes the copy that lasts
    // until the click.
    if (found != self->entries.end()) found->second.activationToken = token;
  } else if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 serverId = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &serverId, &action);
    auto found = self->byServerId(serverId);
    if (found == self->entries.end() || g_strcmp0(action, "default") != 0) return;
    // The callback is copied because the entry stays until the server reports it closed, and the
    // copy survives even if the callback leads to the entry's removal.
    auto activated = found->second.actions.activated;
    // Taking the token out leaves an empty one behind, so a later click cannot reuse it.
    const std::string token = std::exchange(found->second.activationToken, std::string());
    if (activated) activated(token);
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 serverId = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &serverId, &reason);
    auto found = self->byServerId(serverId);
    if (found == self->entries.end()) return;
    // The callback is moved out and the entry erased before the call, so code run by the callback
    // already sees the notification gone.
    auto closed = std::move(found->second.actions.closed);
    self->entries.erase(found);
    if (closed) closed();
  }
}

// Carries our id rather than a pointer to the entry, so the answer is matched by a fresh lookup.
struct PendingNotify {
  DesktopNotifications* owner;
  NotificationId id;
};

void onNotified(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back ownership of what showActionableNotification allocated, so it is freed on every
  // return below.
  std::unique_ptr<PendingNotify> pending(static_cast<PendingNotify*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  DesktopNotifications* self = pending->owner;
  auto found = self->entries.find(pending->id);
  // A failed call brings no server id and no signals to match, so the entry is dropped here.
  if (reply == nullptr) {
    if (found != self->entries.end()) self->entries.erase(found);
    return;
  }
  guint32 serverId = 0;
  g_variant_get(reply, "(u)", &serverId);
  g_variant_unref(reply);
  if (found == self->entries.end()) return;
  found->second.serverId = serverId;
  // The close asked for in the meantime can be sent now that the id is known. The entry goes at
  // once, so the NotificationClosed signal that follows finds nothing.
  if (found->second.closeWanted) {
    self->close(serverId);
    self->entries.erase(found);
  }
}

}  // namespace

// The first call connects to the session bus and subscribes; later calls reuse that state. The id
// is returned before the server has answered, so an error here means only that the bus could not
// be reached, not that the server refused the notification.
Result<NotificationId> GtkBackend::showActionableNotification(const std::string& title, const std::string& body,
                                                              NotificationActions actions) {
  if (!pageNotifications_) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
      std::string message = error != nullptr ? error->message : "no session bus";
      g_clear_error(&error);
      return fail("notify: " + message);
    }
    auto* created = new DesktopNotifications;
    created->bus = bus;
    created->actionSubscription = g_dbus_connection_signal_subscribe(
        bus, kService, kInterface, "ActionInvoked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSignal, created, nullptr);
    created->closedSubscription =
        g_dbus_connection_signal_subscribe(bus, kService, kInterface, "NotificationClosed", kPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, onSignal, created, nullptr);
    created->tokenSubscription =
        g_dbus_connection_signal_subscribe(bus, kService, kInterface, "ActivationToken", kPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, onSignal, created, nullptr);
    pageNotifications_.reset(created);
  }
  DesktopNotifications& self = *pageNotifications_;
  const std::string& appName = setup_.productName.empty() ? setup_.identifier : setup_.productName;

  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(setup_.identifier.c_str()));
  // Without an icon, imageData gets an empty one and returns null, and the hint is left out.
  if (GVariant* image = imageData(setup_.icon.value_or(Icon{}))) g_variant_builder_add(&hints, "{sv}", "image-data", image);
  // Pairs of action key and label. The key "default" stands for a click on the notification itself
  // and is the one onSignal compares with.
  const gchar* actionList[] = {"default", "Open", nullptr};

  const NotificationId id = self.nextId++;
  // Stored before the call goes out, so that onNotified finds the entry under this id.
  self.entries.emplace(id, DesktopNotifications::Entry{0, std::move(actions), {}, false});
  // The 0 says that no earlier notification is replaced, and the -1 after the hints leaves the
  // display time to the server. Demanding a "(u)" reply turns an answer of another type into an
  // error, so onNotified can unpack it without a check.
  g_dbus_connection_call(
      self.bus, kService, kPath, kInterface, "Notify",
      g_variant_new("(susss^asa{sv}i)", appName.c_str(), 0U, setup_.identifier.c_str(), title.c_str(),
                    notificationBody(body, true).c_str(), actionList, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, onNotified, new PendingNotify{&self, id});
  return id;
}

// An id that is unknown or already closed is ignored.
void GtkBackend::closeNotification(NotificationId id) {
  if (!pageNotifications_) return;
  auto found = pageNotifications_->entries.find(id);
  if (found == pageNotifications_->entries.end()) return;
  if (found->second.serverId == 0) {
    found->second.closeWanted = true;  // closed once the server has answered
    return;
  }
  // The entry stays until the server's NotificationClosed signal arrives, which removes it and
  // runs the closed callback.
  pageNotifications_->close(found->second.serverId);
}

}  // namespace tessaly::shell::internal
