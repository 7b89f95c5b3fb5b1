// Desktop notifications through the freedesktop notification service on
// the session bus: the download notices and the page's notifications, which
// the user can click. Every step is an asynchronous call: a notification
// service that is slow or hangs never holds up the main loop, and the
// window stays responsive while a notification is on its way. Each names the
// program (its product name and desktop entry) and shows its icon, the same
// for a download notice and a page's notification: the application icon is
// the theme's icon of the program's identifier once the program is
// installed; before that no icon name is sent (a name the theme lacks shows
// as a missing icon), and the product icon itself goes as the image. A clickable notification learns its server id from
// the answer to Notify; the service's ActionInvoked, ActivationToken and
// NotificationClosed signals are matched to it by that id.
#include <unistd.h>

#include <deque>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "shell/gtk/gtk_backend_impl.h"
#include "shell/gtk/notification_text.h"

namespace tessaly::shell::internal {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// How every notice names the program.
struct Sender {
  std::string appName;
  std::string desktopEntry;
  std::string iconName;        // empty when the theme has no icon of ours
  ObjectPtr<GdkPixbuf> image;  // the product icon, sent when no theme icon
};

struct Notice {
  std::string title;
  std::string body;
  // The clickable notification this notice shows; 0 for a plain one, which
  // offers no action and is not followed once sent.
  NotificationId id = 0;
};

// The "image-data" hint: width, height, row stride, alpha, bits per sample,
// channels and the pixels.
GVariant* imageData(GdkPixbuf* image) {
  const gsize length = gdk_pixbuf_get_byte_length(image);
  GVariant* pixels = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, gdk_pixbuf_read_pixels(image), length, 1);
  return g_variant_new("(iiibii@ay)", gdk_pixbuf_get_width(image), gdk_pixbuf_get_height(image),
                       gdk_pixbuf_get_rowstride(image), gdk_pixbuf_get_has_alpha(image),
                       gdk_pixbuf_get_bits_per_sample(image), gdk_pixbuf_get_n_channels(image), pixels);
}

}  // namespace

// Sends notifications in the order they were asked for: the session bus
// connection and the service's capabilities are asked for once, and the
// notices wait in a queue until both are known. Notify calls are not waited
// for, so a service that never answers holds up nothing, not even the next
// notice. Main thread only.
class NotificationSender : public std::enable_shared_from_this<NotificationSender> {
 public:
  explicit NotificationSender(Sender sender) : sender_(std::move(sender)) {}
  ~NotificationSender() {
    if (connection_) {
      g_dbus_connection_signal_unsubscribe(connection_.get(), actionSubscription_);
      g_dbus_connection_signal_unsubscribe(connection_.get(), closedSubscription_);
      g_dbus_connection_signal_unsubscribe(connection_.get(), tokenSubscription_);
    }
  }

  void show(const std::string& title, const std::string& body) {
    waiting_.push_back(Notice{title, body, 0});
    pump();
  }

  NotificationId showClickable(const std::string& title, const std::string& body, NotificationActions actions) {
    const NotificationId id = nextId_++;
    clickable_.emplace(id, Clickable{0, std::move(actions), {}, false});
    waiting_.push_back(Notice{title, body, id});
    pump();
    return id;
  }

  // A notification not yet on the desktop is closed once the service has
  // said which it is.
  void close(NotificationId id) {
    auto found = clickable_.find(id);
    if (found == clickable_.end()) return;
    if (found->second.serverId == 0) {
      found->second.closeWanted = true;
      return;
    }
    closeOnServer(found->second.serverId);
  }

 private:
  // A reference to the sender for one call in flight.
  using Ref = std::shared_ptr<NotificationSender>;

  struct Clickable {
    guint32 serverId = 0;  // 0 until the service has answered
    NotificationActions actions;
    // The service's token for a click on it, sent just before the click.
    std::string activationToken;
    bool closeWanted = false;
  };

  void pump() {
    if (busy_) return;
    if (!connection_) {
      busy_ = true;
      g_bus_get(G_BUS_TYPE_SESSION, nullptr, onBus, new Ref(shared_from_this()));
      return;
    }
    if (!bodyMarkup_) {
      busy_ = true;
      g_dbus_connection_call(connection_.get(), kService, kPath, kInterface, "GetCapabilities", nullptr,
                             G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, onCapabilities,
                             new Ref(shared_from_this()));
      return;
    }
    sendWaiting(*bodyMarkup_);
  }

  void sendWaiting(bool bodyMarkup) {
    while (!waiting_.empty()) {
      send(waiting_.front(), bodyMarkup);
      waiting_.pop_front();
    }
  }

  // The notices still waiting are dropped, and so are the clickable ones
  // among them.
  void dropWaiting() {
    for (const Notice& notice : waiting_) clickable_.erase(notice.id);
    waiting_.clear();
  }

  void send(const Notice& notice, bool bodyMarkup) {
    const std::string body = notificationBody(notice.body, bodyMarkup);
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "sender-pid", g_variant_new_int64(static_cast<gint64>(getpid())));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(sender_.desktopEntry.c_str()));
    if (sender_.iconName.empty() && sender_.image) {
      g_variant_builder_add(&hints, "{sv}", "image-data", imageData(sender_.image.get()));
    }
    // A clickable notification offers its default action, which servers
    // bind to a click on the notification itself.
    const gchar* const noActions[] = {nullptr};
    const gchar* const open[] = {"default", "Open", nullptr};
    GVariant* parameters =
        g_variant_new("(susss^asa{sv}i)", sender_.appName.c_str(), 0u, sender_.iconName.c_str(), notice.title.c_str(),
                      body.c_str(), notice.id != 0 ? open : noActions, &hints, -1);
    // A plain notice's outcome is not reported: a notification that could
    // not be shown is dropped, as the program's notices are fire and forget.
    if (notice.id == 0) {
      g_dbus_connection_call(connection_.get(), kService, kPath, kInterface, "Notify", parameters,
                             G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, onNotified, nullptr);
      return;
    }
    g_dbus_connection_call(connection_.get(), kService, kPath, kInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, onClickableNotified,
                           new Pending{shared_from_this(), notice.id});
  }

  void closeOnServer(guint32 serverId) {
    g_dbus_connection_call(connection_.get(), kService, kPath, kInterface, "CloseNotification",
                           g_variant_new("(u)", serverId), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                           nullptr);
  }

  std::map<NotificationId, Clickable>::iterator byServerId(guint32 serverId) {
    if (serverId == 0) return clickable_.end();
    for (auto it = clickable_.begin(); it != clickable_.end(); ++it) {
      if (it->second.serverId == serverId) return it;
    }
    return clickable_.end();
  }

  // The service's signals reach the sender through a weak reference, so
  // that one still on its way after the sender has gone finds nothing.
  void subscribe() {
    using Weak = std::weak_ptr<NotificationSender>;
    const auto release = [](gpointer data) { delete static_cast<Weak*>(data); };
    for (auto [signal, subscription] :
         {std::pair{"ActionInvoked", &actionSubscription_}, std::pair{"NotificationClosed", &closedSubscription_},
          std::pair{"ActivationToken", &tokenSubscription_}}) {
      *subscription =
          g_dbus_connection_signal_subscribe(connection_.get(), kService, kInterface, signal, kPath, nullptr,
                                             G_DBUS_SIGNAL_FLAGS_NONE, onSignal, new Weak(weak_from_this()), release);
    }
  }

  static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                       GVariant* parameters, gpointer data) {
    Ref self = static_cast<std::weak_ptr<NotificationSender>*>(data)->lock();
    if (!self) return;
    // Servers on Wayland send ActivationToken right before ActionInvoked: the
    // permission for the window that the click brings forward to take the
    // focus.
    if (g_strcmp0(signal, "ActivationToken") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      guint32 serverId = 0;
      const gchar* token = nullptr;
      g_variant_get(parameters, "(u&s)", &serverId, &token);
      auto found = self->byServerId(serverId);
      if (found != self->clickable_.end()) found->second.activationToken = token;
    } else if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      guint32 serverId = 0;
      const gchar* action = nullptr;
      g_variant_get(parameters, "(u&s)", &serverId, &action);
      auto found = self->byServerId(serverId);
      if (found == self->clickable_.end() || g_strcmp0(action, "default") != 0) return;
      auto activated = found->second.actions.activated;
      const std::string token = std::exchange(found->second.activationToken, std::string());
      if (activated) activated(token);
    } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      guint32 serverId = 0;
      guint32 reason = 0;
      g_variant_get(parameters, "(uu)", &serverId, &reason);
      auto found = self->byServerId(serverId);
      if (found == self->clickable_.end()) return;
      auto closed = std::move(found->second.actions.closed);
      self->clickable_.erase(found);
      if (closed) closed();
    }
  }

  // Without a bus the waiting notices are dropped; the next one tries again.
  static void onBus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Ref> self(static_cast<Ref*>(data));
    NotificationSender& sender = **self;
    sender.busy_ = false;
    sender.connection_.reset(g_bus_get_finish(result, nullptr));
    if (!sender.connection_) {
      sender.dropWaiting();
      return;
    }
    sender.subscribe();
    sender.pump();
  }

  // The body is markup only for a service that says it reads markup; one
  // that does not shows the text as it is. Without an answer (no service
  // yet) the waiting notices go as plain text and the next one asks again.
  static void onCapabilities(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Ref> self(static_cast<Ref*>(data));
    NotificationSender& sender = **self;
    sender.busy_ = false;
    VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
    if (!reply) {
      sender.sendWaiting(false);
      return;
    }
    bool bodyMarkup = false;
    GVariantIter* capabilities = nullptr;
    g_variant_get(reply.get(), "(as)", &capabilities);
    const char* capability = nullptr;
    while (g_variant_iter_loop(capabilities, "&s", &capability)) {
      if (std::string_view(capability) == "body-markup") bodyMarkup = true;
    }
    g_variant_iter_free(capabilities);
    sender.bodyMarkup_ = bodyMarkup;
    sender.pump();
  }

  static void onNotified(GObject* source, GAsyncResult* result, gpointer) {
    VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
  }

  struct Pending {
    Ref sender;
    NotificationId id;
  };

  // A clickable notification the service refused is forgotten; one closed
  // while its Notify was on its way is closed now.
  static void onClickableNotified(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    NotificationSender& sender = *pending->sender;
    VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
    auto found = sender.clickable_.find(pending->id);
    if (found == sender.clickable_.end()) return;
    if (!reply) {
      sender.clickable_.erase(found);
      return;
    }
    g_variant_get(reply.get(), "(u)", &found->second.serverId);
    // Kept until the service says it has gone, as any other: its end is
    // told the same way.
    if (found->second.closeWanted) sender.closeOnServer(found->second.serverId);
  }

  Sender sender_;
  ObjectPtr<GDBusConnection> connection_;
  guint actionSubscription_ = 0;
  guint closedSubscription_ = 0;
  guint tokenSubscription_ = 0;
  std::optional<bool> bodyMarkup_;
  bool busy_ = false;  // the bus or the capabilities are being asked for
  std::deque<Notice> waiting_;
  std::map<NotificationId, Clickable> clickable_;
  NotificationId nextId_ = 1;
};

std::string notificationBody(std::string_view body, bool markup) {
  if (!markup) return std::string(body);
  CharPtr escaped(g_markup_escape_text(body.data(), static_cast<gssize>(body.size())));
  return escaped.get();
}

NotificationSender& GtkBackend::ensureNotificationSender() {
  if (!notifications_) {
    ensureProductIcon();
    const std::string& name = setup_.productName.empty() ? setup_.identifier : setup_.productName;
    // Whether the theme has our icon is asked once: it only changes when
    // the program is installed, which a running copy does not see anyway.
    const bool themed = gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), setup_.identifier.c_str()) != FALSE;
    ObjectPtr<GdkPixbuf> image(!themed && icon_ ? GDK_PIXBUF(g_object_ref(icon_.get())) : nullptr);
    notifications_ = std::make_shared<NotificationSender>(
        Sender{name, setup_.identifier, themed ? setup_.identifier : std::string(), std::move(image)});
  }
  return *notifications_;
}

namespace {

// The text crosses the bus as D-Bus strings, which must be UTF-8.
Result<void> checkUtf8(std::initializer_list<const std::string*> texts) {
  for (const std::string* text : texts) {
    if (!g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) {
      return fail("notify: the text is not UTF-8");
    }
  }
  return {};
}

}  // namespace

Result<void> GtkBackend::showNotification(const std::string& title, const std::string& body) {
  const std::string& name = setup_.productName.empty() ? setup_.identifier : setup_.productName;
  if (auto checked = checkUtf8({&name, &title, &body}); !checked) return checked;
  ensureNotificationSender().show(title, body);
  return {};
}

Result<NotificationId> GtkBackend::showActionableNotification(const std::string& title, const std::string& body,
                                                              NotificationActions actions) {
  const std::string& name = setup_.productName.empty() ? setup_.identifier : setup_.productName;
  if (auto checked = checkUtf8({&name, &title, &body}); !checked) return fail(checked.error());
  return ensureNotificationSender().showClickable(title, body, std::move(actions));
}

void GtkBackend::closeNotification(NotificationId id) {
  if (notifications_) notifications_->close(id);
}

}  // namespace tessaly::shell::internal
