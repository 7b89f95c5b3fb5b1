#include "shell/gtk/session_end.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdlib>

namespace tessaly::shell::internal {
namespace {

constexpr const char* kLoginName = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginManager = "org.freedesktop.login1.Manager";

constexpr const char* kSessionManagerName = "org.gnome.SessionManager";
constexpr const char* kSessionManagerPath = "/org/gnome/SessionManager";
constexpr const char* kClientPrivate = "org.gnome.SessionManager.ClientPrivate";

// The bus g_bus_get found; null when there is none, or when the listener
// went before it was found (its callbacks then touch nothing of it).
ObjectPtr<GDBusConnection> foundBus(GAsyncResult* result) {
  return ObjectPtr<GDBusConnection>(g_bus_get_finish(result, nullptr));
}

}  // namespace

SessionEnd::SessionEnd(std::string applicationId, std::string reason, std::function<void()> exitRequested)
    : applicationId_(std::move(applicationId)),
      reason_(std::move(reason)),
      exitRequested_(std::move(exitRequested)),
      cancellable_(g_cancellable_new()) {
  g_bus_get(G_BUS_TYPE_SYSTEM, cancellable_.get(), &SessionEnd::onSystemBus, this);
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), &SessionEnd::onSessionBus, this);
}

SessionEnd::~SessionEnd() {
  g_cancellable_cancel(cancellable_.get());
  if (shutdownSignal_ != 0) g_dbus_connection_signal_unsubscribe(system_.get(), shutdownSignal_);
  if (clientSignal_ != 0) g_dbus_connection_signal_unsubscribe(session_.get(), clientSignal_);
  if (inhibitor_ >= 0) ::close(inhibitor_);
}

// --- the login manager --------------------------------------------------

void SessionEnd::onSystemBus(GObject*, GAsyncResult* result, gpointer data) {
  ObjectPtr<GDBusConnection> bus = foundBus(result);
  // No system bus (a container, a test session): nothing to listen to.
  if (!bus) return;
  auto* self = static_cast<SessionEnd*>(data);
  self->system_ = std::move(bus);
  self->shutdownSignal_ = g_dbus_connection_signal_subscribe(
      self->system_.get(), kLoginName, kLoginManager, "PrepareForShutdown", kLoginPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &SessionEnd::onLoginSignal, self, nullptr);
  self->takeInhibitor();
}

void SessionEnd::takeInhibitor() {
  // Only a shutdown or restart is held back, and only for as long as the
  // login manager's limit for delays allows; sleep is no end of anything.
  g_dbus_connection_call_with_unix_fd_list(
      system_.get(), kLoginName, kLoginPath, kLoginManager, "Inhibit",
      g_variant_new("(ssss)", "shutdown", applicationId_.c_str(), reason_.c_str(), "delay"), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, cancellable_.get(), &SessionEnd::onInhibited, this);
}

void SessionEnd::onInhibited(GObject* source, GAsyncResult* result, gpointer data) {
  GUnixFDList* fdsOut = nullptr;
  VariantPtr reply(
      g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &fdsOut, result, nullptr));
  ObjectPtr<GUnixFDList> fds(fdsOut);
  // No login manager, or one that refuses: a shutdown is still a
  // termination signal.
  if (!reply) return;
  auto* self = static_cast<SessionEnd*>(data);
  gint32 index = -1;
  g_variant_get(reply.get(), "(h)", &index);
  if (fds) {
    int fd = g_unix_fd_list_get(fds.get(), index, nullptr);
    if (fd >= 0) {
      // Held by this process alone: a program it starts must not keep the
      // shutdown waiting.
      fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
      if (self->inhibitor_ >= 0) ::close(self->inhibitor_);
      self->inhibitor_ = fd;
    }
  }
}

void SessionEnd::onLoginSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                               GVariant* parameters, gpointer data) {
  auto* self = static_cast<SessionEnd*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean starting = FALSE;
  g_variant_get(parameters, "(b)", &starting);
  if (starting) {
    self->exitRequested_();
  } else if (self->inhibitor_ < 0) {
    // A shutdown that was called off: be ready for the next one.
    self->takeInhibitor();
  }
}

// --- the desktop's session manager --------------------------------------

void SessionEnd::onSessionBus(GObject*, GAsyncResult* result, gpointer data) {
  ObjectPtr<GDBusConnection> bus = foundBus(result);
  if (!bus) return;
  auto* self = static_cast<SessionEnd*>(data);
  self->session_ = std::move(bus);
  // A session manager that started the program gave it an id to register
  // under; the variable is used once and not handed on.
  const char* startup = std::getenv("DESKTOP_AUTOSTART_ID");
  std::string startupId = startup != nullptr ? startup : "";
  unsetenv("DESKTOP_AUTOSTART_ID");
  g_dbus_connection_call(self->session_.get(), kSessionManagerName, kSessionManagerPath, kSessionManagerName,
                         "RegisterClient", g_variant_new("(ss)", self->applicationId_.c_str(), startupId.c_str()),
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, self->cancellable_.get(),
                         &SessionEnd::onRegistered, self);
}

void SessionEnd::onRegistered(GObject* source, GAsyncResult* result, gpointer data) {
  VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
  // No session manager of this kind: the desktop ends the session with
  // signals or not at all.
  if (!reply) return;
  auto* self = static_cast<SessionEnd*>(data);
  const gchar* path = nullptr;
  g_variant_get(reply.get(), "(&o)", &path);
  self->clientPath_ = path;
  self->clientSignal_ = g_dbus_connection_signal_subscribe(
      self->session_.get(), kSessionManagerName, kClientPrivate, nullptr, self->clientPath_.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &SessionEnd::onClientSignal, self, nullptr);
}

void SessionEnd::onClientSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                                GVariant*, gpointer data) {
  auto* self = static_cast<SessionEnd*>(data);
  const std::string name = signal;
  if (name == "QueryEndSession") {
    // The program never stands in the way of a logout.
    self->respond(false);
  } else if (name == "EndSession") {
    // Answered once the loop is over, that is once the program has saved.
    if (self->endPending_) return;
    self->endPending_ = true;
    self->exitRequested_();
  } else if (name == "Stop") {
    if (!self->endPending_) self->exitRequested_();
  } else if (name == "CancelEndSession") {
    self->endPending_ = false;
  }
}

void SessionEnd::respond(bool synchronously) {
  if (!session_ || clientPath_.empty()) return;
  GVariant* arguments = g_variant_new("(bs)", TRUE, "");
  if (synchronously) {
    VariantPtr reply(g_dbus_connection_call_sync(session_.get(), kSessionManagerName, clientPath_.c_str(),
                                                 kClientPrivate, "EndSessionResponse", arguments, nullptr,
                                                 G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr));
  } else {
    g_dbus_connection_call(session_.get(), kSessionManagerName, clientPath_.c_str(), kClientPrivate,
                           "EndSessionResponse", arguments, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
                           nullptr, nullptr);
  }
}

void SessionEnd::loopEnded() {
  if (!endPending_) return;
  endPending_ = false;
  respond(true);
}

}  // namespace tessaly::shell::internal
