#include "base/program_file.h"

#include <string>
#include <system_error>

namespace tessaly {

Result<std::filesystem::path> programFile(std::string_view installedFolder, std::string_view name) {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("cannot find the program's own folder: " + error.message());
  // The program may have been replaced on disk by an update since it
  // started; the folder is still where its files are.
  const std::filesystem::path folder = self.parent_path();
  const std::filesystem::path installed = (folder / installedFolder / name).lexically_normal();
  const std::filesystem::path beside = folder / name;
  for (const auto& candidate : {installed, beside}) {
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  return fail(std::string(name) + " is missing: neither " + installed.string() + " nor " + beside.string() + " exists");
}

}  // namespace tessaly
