// Known folders come from the XDG directories. This suite runs in a process
// of its own: it points the XDG variables at a fresh folder before GLib
// first reads them.
#include <stdlib.h>

#include <glib.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/linked_engine.h"

namespace tessaly::shell {
namespace {

namespace fs = std::filesystem;

TEST(KnownFolder, FollowsTheXdgDirectories) {
  char pattern[] = "/tmp/tessaly-known-folders.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  fs::path root = pattern;
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  fs::create_directories(root / "config");
  auto backend = makeGtkBackend({"gtk_engine_tests"}, linkedEngine);

  EXPECT_EQ(backend->knownFolder(KnownFolder::RoamingAppData), root / "data");
  // No user-dirs.dirs: GLib names no download folder.
  EXPECT_EQ(backend->knownFolder(KnownFolder::Downloads), std::nullopt);

  std::ofstream(root / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
  g_reload_user_special_dirs_cache();
  EXPECT_EQ(backend->knownFolder(KnownFolder::Downloads), root / "Fetched");

  fs::remove_all(root);
}

}  // namespace
}  // namespace tessaly::shell
