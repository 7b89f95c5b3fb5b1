// Update packages go to PackageKit on the system bus, the service software
// centres use: a transaction of its own installs the local file, PackageKit
// asks polkit (and through it the desktop's authentication agent) whether
// the user may, and its signals say how it ended. Everything here runs on
// the calling worker thread with a main context of its own, so the GTK loop
// is never blocked and never involved.
#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

#include "shell/gtk/gtk_backend_impl.h"

namespace tessaly::shell::internal {
namespace {

constexpr const char* kService = "org.freedesktop.PackageKit";
constexpr const char* kPath = "/org/freedesktop/PackageKit";
constexpr const char* kTransactionInterface = "org.freedesktop.PackageKit.Transaction";

// PackageKit's exit codes of a transaction (PkExitEnum).
constexpr guint32 kExitSuccess = 1;
constexpr guint32 kExitCancelled = 3;
constexpr guint32 kExitKilled = 6;

struct ContextUnref {
  void operator()(GMainContext* context) const { g_main_context_unref(context); }
};

// What the transaction's signals have said so far.
struct Outcome {
  std::optional<std::string> error;  // the last ErrorCode's details
  std::optional<guint32> exit;       // set by Finished
  bool serviceGone = false;          // PackageKit left the bus
};

void onTransactionSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                         GVariant* parameters, gpointer data) {
  auto& outcome = *static_cast<Outcome*>(data);
  if (g_strcmp0(signal, "ErrorCode") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 code = 0;
    const gchar* details = nullptr;
    g_variant_get(parameters, "(u&s)", &code, &details);
    outcome.error = details != nullptr && *details != '\0' ? std::string(details)
                                                           : "error code " + std::to_string(code);
  } else if (g_strcmp0(signal, "Finished") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 exit = 0;
    guint32 runtime = 0;
    g_variant_get(parameters, "(uu)", &exit, &runtime);
    outcome.exit = exit;
  }
}

void onOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                    gpointer data) {
  const gchar* name = nullptr;
  const gchar* oldOwner = nullptr;
  const gchar* newOwner = nullptr;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
  g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
  if (g_strcmp0(name, kService) == 0 && (newOwner == nullptr || *newOwner == '\0')) {
    static_cast<Outcome*>(data)->serviceGone = true;
  }
}

// A call on the system bus that may wait for the user (the authorisation
// dialog), so without a time-out.
Result<VariantPtr> call(GDBusConnection* bus, const char* path, const char* interface, const char* method,
                        GVariant* parameters, const char* replyType) {
  OwnedError error;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kService, path, interface, method, parameters, replyType != nullptr ? G_VARIANT_TYPE(replyType) : nullptr,
      G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION, G_MAXINT, nullptr, error.out());
  if (reply == nullptr) return fail(std::string(method) + ": " + error.text("unknown error"));
  return VariantPtr(reply);
}

Result<void> runInstall(GMainContext* context, const std::filesystem::path& package) {
  OwnedError busError;
  ObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, busError.out()));
  if (!bus) return fail("the system bus is not available: " + busError.text("unknown error"));
  // A connection shared with the rest of the process must not end it when
  // the bus goes away.
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);

  auto created = call(bus.get(), kPath, "org.freedesktop.PackageKit", "CreateTransaction", nullptr, "(o)");
  if (!created) return fail("PackageKit is not available: " + created.error());
  const gchar* transactionPath = nullptr;
  g_variant_get(created->get(), "(&o)", &transactionPath);
  const std::string transaction = transactionPath;

  // Subscribed before the transaction runs, so no signal is missed; the
  // subscriptions deliver to this thread's context.
  Outcome outcome;
  const guint signals =
      g_dbus_connection_signal_subscribe(bus.get(), kService, kTransactionInterface, nullptr, transaction.c_str(),
                                         nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onTransactionSignal, &outcome, nullptr);
  const guint owner = g_dbus_connection_signal_subscribe(
      bus.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
      kService, G_DBUS_SIGNAL_FLAGS_NONE, onOwnerChanged, &outcome, nullptr);
  const auto unsubscribe = [&] {
    g_dbus_connection_signal_unsubscribe(bus.get(), signals);
    g_dbus_connection_signal_unsubscribe(bus.get(), owner);
    // Unsubscribing schedules the release of the callbacks' data on this
    // context; let it run before `outcome` goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
  };

  // The user is present: PackageKit may ask for authorisation interactively.
  const gchar* hints[] = {"interactive=true", "background=false", nullptr};
  (void)call(bus.get(), transaction.c_str(), kTransactionInterface, "SetHints",
             g_variant_new("(^as)", hints), nullptr);

  // No "only trusted" flag: the package carries no signature of the
  // system's package archive; its signature was checked before it got here.
  const std::string path = package.string();
  const gchar* paths[] = {path.c_str(), nullptr};
  auto started = call(bus.get(), transaction.c_str(), kTransactionInterface, "InstallFiles",
                      g_variant_new("(t^as)", static_cast<guint64>(0), paths), nullptr);
  if (!started) {
    unsubscribe();
    return fail("PackageKit: " + started.error());
  }
  while (!outcome.exit && !outcome.serviceGone) g_main_context_iteration(context, TRUE);
  unsubscribe();

  if (!outcome.exit) return fail("PackageKit left the system bus during the installation");
  switch (*outcome.exit) {
    case kExitSuccess: return {};
    case kExitCancelled: return fail("the installation was cancelled");
    case kExitKilled: return fail("the installation was stopped");
    default: return fail("PackageKit: " + outcome.error.value_or("the installation failed"));
  }
}

}  // namespace

Result<void> GtkBackend::installPackage(const std::filesystem::path& package) {
  if (isMainThread()) return fail("install package: not on a worker thread");
  std::unique_ptr<GMainContext, ContextUnref> context(g_main_context_new());
  g_main_context_push_thread_default(context.get());
  auto installed = runInstall(context.get(), package);
  g_main_context_pop_thread_default(context.get());
  return installed;
}

}  // namespace tessaly::shell::internal
