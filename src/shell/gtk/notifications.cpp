// Desktop notifications through the freedesktop notification service on
// the session bus. Every step is an asynchronous call: a notification
// service that is slow or hangs never holds up the main loop, and the
// window stays responsive while a notification is on its way.
#include <unistd.h>

#include <string_view>

#include "shell/gtk/gtk_backend_impl.h"
#include "shell/gtk/notification_text.h"

namespace tessaly::shell::internal {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// One notification on its way; freed by the last step, whatever happens.
struct Outgoing {
  std::string appName;
  std::string title;
  std::string body;
  GDBusConnection* connection = nullptr;

  ~Outgoing() {
    if (connection != nullptr) g_object_unref(connection);
  }
};

void onNotified(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Outgoing> outgoing(static_cast<Outgoing*>(data));
  // The outcome is not reported: a notification that could not be shown is
  // dropped, as the program's notices are fire and forget.
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
}

void notify(std::unique_ptr<Outgoing> outgoing, bool bodyMarkup) {
  const std::string body = notificationBody(outgoing->body, bodyMarkup);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "sender-pid", g_variant_new_int64(static_cast<gint64>(getpid())));
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", outgoing->appName.c_str(), 0u, "", outgoing->title.c_str(),
                                       body.c_str(), nullptr, &hints, -1);
  GDBusConnection* connection = outgoing->connection;
  g_dbus_connection_call(connection, kService, kPath, kInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, onNotified, outgoing.release());
}

// The body is markup only for a service that says it reads markup; one
// that does not shows the text as it is.
void onCapabilities(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Outgoing> outgoing(static_cast<Outgoing*>(data));
  bool bodyMarkup = false;
  if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)) {
    GVariantIter* capabilities = nullptr;
    g_variant_get(reply, "(as)", &capabilities);
    const char* capability = nullptr;
    while (g_variant_iter_loop(capabilities, "&s", &capability)) {
      if (std::string_view(capability) == "body-markup") bodyMarkup = true;
    }
    g_variant_iter_free(capabilities);
    g_variant_unref(reply);
  }
  notify(std::move(outgoing), bodyMarkup);
}

void onBus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Outgoing> outgoing(static_cast<Outgoing*>(data));
  outgoing->connection = g_bus_get_finish(result, nullptr);
  if (outgoing->connection == nullptr) return;
  GDBusConnection* connection = outgoing->connection;
  g_dbus_connection_call(connection, kService, kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, onCapabilities, outgoing.release());
}

}  // namespace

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
  auto outgoing = std::make_unique<Outgoing>(Outgoing{name, title, body, nullptr});
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, onBus, outgoing.release());
  return {};
}

}  // namespace tessaly::shell::internal
