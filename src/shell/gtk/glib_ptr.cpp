#include "shell/gtk/glib_ptr.h"

namespace tessaly::shell::internal {

std::string errorText(const GError* error, std::string_view otherwise) {
  if (error == nullptr || error->message == nullptr) return std::string(otherwise);
  if (!g_dbus_error_is_remote_error(error)) return error->message;
  // Stripping changes the error, and the error is the caller's.
  GError* copy = g_error_copy(error);
  g_dbus_error_strip_remote_error(copy);
  std::string text = copy->message;
  g_error_free(copy);
  return text;
}

}  // namespace tessaly::shell::internal
