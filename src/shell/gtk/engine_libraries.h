// The web engine module's libraries, opened one at a time with those that
// others need first, ahead of the module itself. Opened with the module in
// one go, every symbol of WebKit's hundred-odd libraries is looked up in
// the one long list of all of them, about half of the 40 ms that the
// dynamic loader spends; opened one at a time, each library looks through
// its own dependencies only, and the same libraries are in place some 6 ms
// sooner.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::shell::internal {

// What `library` needs opened before it (its DT_NEEDED names), or nothing
// when it is not one to open (loaded already, or not found).
using LibraryNeeds = std::function<std::optional<std::vector<std::string>>(const std::string& library)>;

// The libraries reachable from `roots` through `needs`, each after every
// library it needs: opened in this order, each opening maps one library.
std::vector<std::string> dependenciesFirst(const std::vector<std::string>& roots, const LibraryNeeds& needs);

// The DT_NEEDED names of the shared object at `path`; none when it names its
// own search path (RPATH, RUNPATH), under which its needs are its loader's
// to find. Nothing when it is not a shared object of this process's kind.
std::optional<std::vector<std::string>> neededLibraries(const std::filesystem::path& path);

// Opens, dependencies first, the libraries that the module at `module`
// needs and this process has not loaded yet, and keeps them open. What
// cannot be found or opened is left to the module's own opening, which
// says why.
void openModuleLibraries(const std::filesystem::path& module);

}  // namespace tessaly::shell::internal
