// Start at login: an entry in the user's XDG autostart folder, which desktop
// sessions read when the user logs in.
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "base/file_write.h"
#include "shell/gtk/desktop_entry.h"
#include "shell/gtk/gtk_backend_impl.h"

namespace tessaly::shell::internal {
namespace {

namespace fs = std::filesystem;

// The entry is one file for the whole process; callers on different threads
// take turns, so that the last call's answer is the one that stays.
std::mutex& entryMutex() {
  static std::mutex mutex;
  return mutex;
}

fs::path autostartFile(const std::string& identifier) {
  return fs::path(g_get_user_config_dir()) / "autostart" / (identifier + ".desktop");
}

// The program's path as the user starts it (see launchedProgram).
Result<fs::path> programPath(const std::vector<std::string>& args) {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) return fail("program path: " + error.message());
  const char* path = std::getenv("PATH");
  const fs::path here = fs::current_path(error);
  return launchedProgram(exe.string(), args.empty() ? "" : args.front(), path != nullptr ? path : "",
                         error ? fs::path("/") : here);
}

}  // namespace

Result<void> GtkBackend::refreshAutostart(const std::vector<std::string>& args) {
  if (!started_) return fail("autostart: the backend has not started");
  const fs::path file = autostartFile(setup_.identifier);
  std::lock_guard lock(entryMutex());
  std::error_code error;
  if (!fs::exists(file, error)) {
    if (error) return fail("stat " + file.string() + ": " + error.message());
    return {};  // no entry: nothing to point anywhere
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream existing;
  existing << in.rdbuf();
  if (!in || in.bad()) return fail("read " + file.string());
  auto program = programPath(args_);
  if (!program) return fail(program.error());
  const std::string& name = setup_.productName.empty() ? setup_.identifier : setup_.productName;
  auto entry = refreshedAutostartEntry(existing.str(), name, *program, args);
  if (!entry) return {};
  return writeFileDurably(file, *entry);
}

Result<void> GtkBackend::setAutostart(bool enabled, const std::vector<std::string>& args) {
  if (!started_) return fail("autostart: the backend has not started");
  const fs::path file = autostartFile(setup_.identifier);
  std::lock_guard lock(entryMutex());
  if (!enabled) {
    std::error_code error;
    fs::remove(file, error);  // no entry is what was asked for
    if (error) return fail("remove " + file.string() + ": " + error.message());
    return {};
  }
  auto program = programPath(args_);
  if (!program) return fail(program.error());
  if (auto made = createPrivateDirectories(file.parent_path()); !made) return made;
  const std::string& name = setup_.productName.empty() ? setup_.identifier : setup_.productName;
  return writeFileDurably(file, autostartEntry(name, *program, args));
}

Result<bool> GtkBackend::isAutostartEnabled() {
  if (!started_) return fail("autostart: the backend has not started");
  const fs::path file = autostartFile(setup_.identifier);
  std::lock_guard lock(entryMutex());
  std::error_code error;
  const bool present = fs::exists(file, error);
  if (error) return fail("stat " + file.string() + ": " + error.message());
  return present;
}

}  // namespace tessaly::shell::internal
