// Desktop notifications through the freedesktop notification service on
// the session bus. Every step is an asynchronous call: a notification
// service that is slow or hangs never holds up the main loop, and the
// window stays responsive while a notification is on its way. Each names the
// program (its product name and desktop entry) and shows its icon: the
// theme's icon of that name once the program is installed, otherwise the
// product icon itself.
#include <unistd.h>

#include <deque>
#include <string_view>

#include "shell/gtk/gtk_backend_impl.h"
#include "shell/gtk/notification_text.h"

namespace tessaly::shell::internal {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

struct Notice {
  std::string title;
  std::string body;
};

// How every notice names the program.
struct Sender {
  std::string appName;
  std::string desktopEntry;
  std::string iconName;             // empty when the theme has no icon of ours
  GdkPixbuf* image = nullptr;       // the product icon, sent when no theme icon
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
  explicit NotificationSender(Sender sender) : sender_(std::move(sender)) {
    if (sender_.image != nullptr) g_object_ref(sender_.image);
  }
  ~NotificationSender() {
    if (connection_ != nullptr) g_object_unref(connection_);
    if (sender_.image != nullptr) g_object_unref(sender_.image);
  }

  void show(Notice notice) {
    waiting_.push_back(std::move(notice));
    pump();
  }

 private:
  // A reference to the sender for one call in flight.
  using Ref = std::shared_ptr<NotificationSender>;

  void pump() {
    if (busy_) return;
    if (connection_ == nullptr) {
      busy_ = true;
      g_bus_get(G_BUS_TYPE_SESSION, nullptr, onBus, new Ref(shared_from_this()));
      return;
    }
    if (!bodyMarkup_) {
      busy_ = true;
      g_dbus_connection_call(connection_, kService, kPath, kInterface, "GetCapabilities", nullptr,
                             G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, onCapabilities,
                             new Ref(shared_from_this()));
      return;
    }
    while (!waiting_.empty()) {
      send(waiting_.front(), *bodyMarkup_);
      waiting_.pop_front();
    }
  }

  void send(const Notice& notice, bool bodyMarkup) {
    const std::string body = notificationBody(notice.body, bodyMarkup);
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "sender-pid", g_variant_new_int64(static_cast<gint64>(getpid())));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(sender_.desktopEntry.c_str()));
    if (sender_.iconName.empty() && sender_.image != nullptr) {
      g_variant_builder_add(&hints, "{sv}", "image-data", imageData(sender_.image));
    }
    const gchar* const noActions[] = {nullptr};
    GVariant* parameters =
        g_variant_new("(susss^asa{sv}i)", sender_.appName.c_str(), 0u, sender_.iconName.c_str(),
                      notice.title.c_str(), body.c_str(), noActions, &hints, -1);
    // The outcome is not reported: a notification that could not be shown
    // is dropped, as the program's notices are fire and forget.
    g_dbus_connection_call(connection_, kService, kPath, kInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, onNotified, nullptr);
  }

  // Without a bus the waiting notices are dropped; the next one tries again.
  static void onBus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Ref> self(static_cast<Ref*>(data));
    NotificationSender& sender = **self;
    sender.busy_ = false;
    sender.connection_ = g_bus_get_finish(result, nullptr);
    if (sender.connection_ == nullptr) {
      sender.waiting_.clear();
      return;
    }
    sender.pump();
  }

  // The body is markup only for a service that says it reads markup; one
  // that does not shows the text as it is. Without an answer (no service
  // yet) the waiting notices go as plain text and the next one asks again.
  static void onCapabilities(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Ref> self(static_cast<Ref*>(data));
    NotificationSender& sender = **self;
    sender.busy_ = false;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (reply == nullptr) {
      while (!sender.waiting_.empty()) {
        sender.send(sender.waiting_.front(), false);
        sender.waiting_.pop_front();
      }
      return;
    }
    bool bodyMarkup = false;
    GVariantIter* capabilities = nullptr;
    g_variant_get(reply, "(as)", &capabilities);
    const char* capability = nullptr;
    while (g_variant_iter_loop(capabilities, "&s", &capability)) {
      if (std::string_view(capability) == "body-markup") bodyMarkup = true;
    }
    g_variant_iter_free(capabilities);
    g_variant_unref(reply);
    sender.bodyMarkup_ = bodyMarkup;
    sender.pump();
  }

  static void onNotified(GObject* source, GAsyncResult* result, gpointer) {
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
  }

  Sender sender_;
  GDBusConnection* connection_ = nullptr;
  std::optional<bool> bodyMarkup_;
  bool busy_ = false;  // the bus or the capabilities are being asked for
  std::deque<Notice> waiting_;
};

std::string notificationBody(std::string_view body, bool markup) {
  if (!markup) return std::string(body);
  gchar* escaped = g_markup_escape_text(body.data(), static_cast<gssize>(body.size()));
  std::string text(escaped);
  g_free(escaped);
  return text;
}

Result<void> GtkBackend::showNotification(const std::string& title, const std::string& body) {
  const std::string& name = setup_.productName.empty() ? setup_.identifier : setup_.productName;
  // The text crosses the bus as D-Bus strings, which must be UTF-8.
  for (const std::string* text : {&name, &title, &body}) {
    if (!g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) {
      return fail("notify: the text is not UTF-8");
    }
  }
  if (!notifications_) {
    // Whether the theme has our icon is asked once: it only changes when
    // the program is installed, which a running copy does not see anyway.
    const bool themed = gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), setup_.identifier.c_str()) != FALSE;
    notifications_ = std::make_shared<NotificationSender>(
        Sender{name, setup_.identifier, themed ? setup_.identifier : std::string(), themed ? nullptr : icon_});
  }
  notifications_->show(Notice{title, body});
  return {};
}

}  // namespace tessaly::shell::internal
