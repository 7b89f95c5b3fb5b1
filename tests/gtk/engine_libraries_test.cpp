// The order in which the engine module's libraries are opened, and the
// names a shared object says it needs.
#include "shell/gtk/engine_libraries.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tessaly::shell::internal {
namespace {

// Each row's graph answers as the callback that dependenciesFirst asks for a library's needs.
// Orders are compared whole, so siblings must also keep the sequence in which they are listed.
TEST(EngineLibraries, EachLibraryComesAfterWhatItNeedsAndOnce) {
  // A library the graph does not list is one not to open.
  using Graph = std::map<std::string, std::vector<std::string>>;
  struct Case {
    const char* name;
    std::vector<std::string> roots;
    Graph graph;
    std::vector<std::string> order;
  };
  // In the diamond, a needs b and c, which both need d: d comes first and once, then b and c as a
  // lists them, then a. In the cycle neither can come after all it needs, and the root a comes
  // last.
  const Case cases[] = {
      {"a chain", {"a"}, {{"a", {"b"}}, {"b", {"c"}}, {"c", {}}}, {"c", "b", "a"}},
      {"a diamond", {"a"}, {{"a", {"b", "c"}}, {"b", {"d"}}, {"c", {"d"}}, {"d", {}}}, {"d", "b", "c", "a"}},
      {"roots that share", {"a", "b"}, {{"a", {"c"}}, {"b", {"c"}}, {"c", {}}}, {"c", "a", "b"}},
      {"a root that is needed by another", {"a", "b"}, {{"a", {}}, {"b", {"a"}}}, {"a", "b"}},
      {"one not to open, and what only it needs", {"a"}, {{"a", {"b", "d"}}, {"c", {}}, {"d", {}}}, {"d", "a"}},
      {"a cycle", {"a"}, {{"a", {"b"}}, {"b", {"a"}}}, {"b", "a"}},
      {"nothing to open", {"a"}, {}, {}},
  };
  for (const Case& c : cases) {
    const LibraryNeeds needs = [&c](const std::string& library) -> std::optional<std::vector<std::string>> {
      auto found = c.graph.find(library);
      // No value leaves the library out of the order, while an empty list means it is opened and
      // needs nothing.
      if (found == c.graph.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(dependenciesFirst(c.roots, needs), c.order) << c.name;
  }
}

TEST(EngineLibraries, NeededNamesOfASharedObject) {
  Dl_info gtk{};
  // The path comes from the loaded GTK itself, so the test depends on no install directory.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&gtk_init), &gtk), 0);
  const auto needed = neededLibraries(gtk.dli_fname);
  ASSERT_TRUE(needed) << gtk.dli_fname;
  for (const char* library : {"libgdk-3.so.0", "libglib-2.0.so.0", "libc.so.6"}) {
    EXPECT_NE(std::find(needed->begin(), needed->end(), library), needed->end()) << library;
  }

  char folder[] = "/tmp/tessaly-libraries.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string text = std::string(folder) + "/text.so";
  // The temporary stream closes at the end of the statement, so the text is written out before
  // neededLibraries reads it.
  std::ofstream(text) << "not a shared object\n";
  for (const std::string& path : {text, std::string(folder) + "/missing.so"}) {
    EXPECT_FALSE(neededLibraries(path)) << path;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tessaly::shell::internal
