// The per-user folders the program asks for, as GLib knows them from the
// XDG base and user directories.
#include "shell/gtk/gtk_backend_impl.h"

namespace tessaly::shell::internal {

std::optional<std::filesystem::path> GtkBackend::knownFolder(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::RoamingAppData: {
      const char* data = g_get_user_data_dir();
      if (data == nullptr || *data == '\0') return std::nullopt;
      return std::filesystem::path(data);
    }
    case KnownFolder::Downloads: {
      // GLib has none when the user's XDG directories name no download
      // folder; callers have their own fallback for that.
      const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
      if (downloads == nullptr || *downloads == '\0') return std::nullopt;
      return std::filesystem::path(downloads);
    }
  }
  return std::nullopt;
}

}  // namespace tessaly::shell::internal
