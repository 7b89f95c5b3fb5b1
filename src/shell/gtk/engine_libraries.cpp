#include "shell/gtk/engine_libraries.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <system_error>

#include "base/unique_fd.h"

namespace tessaly::shell::internal {
namespace {

using Header = ElfW(Ehdr);
using Segment = ElfW(Phdr);
using Dynamic = ElfW(Dyn);
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

template <class T>
bool readAt(int fd, std::uint64_t offset, T* out, std::size_t count = 1) {
  const std::size_t bytes = sizeof(T) * count;
  return pread(fd, out, bytes, static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes);
}

void visit(const std::string& library, const LibraryNeeds& needs, std::set<std::string>& seen,
           std::vector<std::string>& order) {
  if (!seen.insert(library).second) return;
  const auto needed = needs(library);
  if (!needed) return;
  for (const std::string& dependency : *needed) visit(dependency, needs, seen, order);
  order.push_back(library);
}

// The libraries this process has loaded, by file name, and the folders
// they came from, where the module's libraries are looked for to read what
// each needs. (The loader itself finds them by name when they are opened.)
struct LoadedLibraries {
  std::set<std::string> names;
  std::vector<std::filesystem::path> folders;
};

LoadedLibraries loadedLibraries() {
  LoadedLibraries loaded;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        auto& found = *static_cast<LoadedLibraries*>(data);
        if (info->dlpi_name == nullptr || info->dlpi_name[0] != '/') return 0;
        const std::filesystem::path file(info->dlpi_name);
        found.names.insert(file.filename().string());
        std::filesystem::path folder = file.parent_path();
        if (std::find(found.folders.begin(), found.folders.end(), folder) == found.folders.end()) {
          found.folders.push_back(std::move(folder));
        }
        return 0;
      },
      &loaded);
  return loaded;
}

}  // namespace

std::vector<std::string> dependenciesFirst(const std::vector<std::string>& roots, const LibraryNeeds& needs) {
  std::set<std::string> seen;
  std::vector<std::string> order;
  for (const std::string& root : roots) visit(root, needs, seen, order);
  return order;
}

std::optional<std::vector<std::string>> neededLibraries(const std::filesystem::path& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  Header header;
  if (!readAt(fd.get(), 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != kClass || header.e_type != ET_DYN || header.e_phentsize != sizeof(Segment)) {
    return std::nullopt;
  }
  std::vector<Segment> segments(header.e_phnum);
  if (!readAt(fd.get(), header.e_phoff, segments.data(), segments.size())) return std::nullopt;
  const auto dynamic =
      std::find_if(segments.begin(), segments.end(), [](const Segment& s) { return s.p_type == PT_DYNAMIC; });
  if (dynamic == segments.end()) return std::nullopt;
  std::vector<Dynamic> entries(dynamic->p_filesz / sizeof(Dynamic));
  if (!readAt(fd.get(), dynamic->p_offset, entries.data(), entries.size())) return std::nullopt;

  std::vector<std::uint64_t> names;
  std::uint64_t table = 0, tableSize = 0;
  for (const Dynamic& entry : entries) {
    if (entry.d_tag == DT_NULL) break;
    if (entry.d_tag == DT_NEEDED) names.push_back(entry.d_un.d_val);
    if (entry.d_tag == DT_STRTAB) table = entry.d_un.d_ptr;
    if (entry.d_tag == DT_STRSZ) tableSize = entry.d_un.d_val;
    if (entry.d_tag == DT_RPATH || entry.d_tag == DT_RUNPATH) return std::vector<std::string>{};
  }
  // The string table is named by its address once loaded; the segment that
  // holds that address says where it is in the file.
  const auto holder = std::find_if(segments.begin(), segments.end(), [&](const Segment& s) {
    return s.p_type == PT_LOAD && s.p_vaddr <= table && table + tableSize <= s.p_vaddr + s.p_filesz;
  });
  if (holder == segments.end() || tableSize == 0) return std::nullopt;
  std::string strings(tableSize, '\0');
  if (!readAt(fd.get(), table - holder->p_vaddr + holder->p_offset, strings.data(), strings.size())) {
    return std::nullopt;
  }
  std::vector<std::string> needed;
  for (std::uint64_t name : names) {
    if (name >= strings.size()) return std::nullopt;
    needed.emplace_back(strings.c_str() + name);
  }
  return needed;
}

void openModuleLibraries(const std::filesystem::path& module) {
  const auto roots = neededLibraries(module);
  if (!roots) return;
  const LoadedLibraries loaded = loadedLibraries();
  const LibraryNeeds needs = [&loaded](const std::string& library) -> std::optional<std::vector<std::string>> {
    // Loaded already, with everything it needs. (One loaded under another
    // file name than the one asked for is only opened again by name, which
    // the loader knows is the library it has.)
    if (loaded.names.contains(library)) return std::nullopt;
    std::error_code error;
    for (const auto& folder : loaded.folders) {
      if (std::filesystem::is_regular_file(folder / library, error)) return neededLibraries(folder / library);
    }
    return std::nullopt;
  };
  // Opened by name, as the module's own opening would find them; they stay
  // open with it.
  for (const std::string& library : dependenciesFirst(*roots, needs)) {
    (void)dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
}

}  // namespace tessaly::shell::internal
