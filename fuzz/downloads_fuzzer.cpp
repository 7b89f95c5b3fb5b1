// The name a download is saved under, from the name the web view proposes
// (the text before the first line feed, up to a NUL; none when there is no
// line feed) and the URL (the rest). Oracle: whatever a page or server sends,
// the name is one file name inside the Downloads folder: not empty, no '/',
// no NUL, not "." or "..". The free-name choice keeps to the target's folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "check.h"
#include "webhost/downloads.h"

using tessaly::fuzz::check;
using namespace tessaly::webhost;

namespace {

void checkOneName(const std::string& name) {
  check(!name.empty(), "a name is never empty");
  check(name.find('/') == std::string::npos, "a name has no folder separator");
  check(name.find('\0') == std::string::npos, "a name has no NUL");
  check(name != "." && name != "..", "a name is not a folder reference");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = tessaly::fuzz::textOf(data, size);
  const std::size_t lineEnd = input.find('\n');
  std::optional<std::filesystem::path> proposed;
  std::string_view url = input;
  if (lineEnd != std::string_view::npos) {
    // The web view hands the name over as a C string: it ends at a NUL.
    const std::string_view line = input.substr(0, lineEnd);
    proposed = std::filesystem::path(std::string(line.substr(0, line.find('\0'))));
    url = input.substr(lineEnd + 1);
  }

  const std::string name = downloadFileName(proposed, url);
  checkOneName(name);

  const std::filesystem::path folder = "/home/user/Downloads";
  const std::filesystem::path target = folder / name;
  // Every name up to " (3)" taken: the choice is still a sibling of the target.
  int asked = 0;
  const auto chosen = claimDestination(target, [&](const std::filesystem::path&) {
    return ++asked <= 4 ? Claim::Taken : Claim::Claimed;
  });
  check(chosen.has_value(), "a name is claimed once one is free");
  check(chosen->parent_path() == folder, "the claimed name is in the Downloads folder");
  checkOneName(chosen->filename().string());

  // Only announced, never a path: any last component will do, but never none.
  check(!finishedFileName(proposed).empty(), "a finished download has a name to show");
  return 0;
}
