/*
 * Describes the platform this program was built for and derives from it the manifest keys and the
 * endpoint URL. System and processor are fixed by compiler macros, and an unsupported one stops
 * the build. A bundle type outside the known list becomes "unknown", which platformKeys then
 * leaves out.
 */
#include "updates/platform.h"

#include <array>
#include <utility>

#include "base/ascii.h"

namespace tessaly::updates {
namespace {

#ifndef TESSALY_BUNDLE_TYPE
#define TESSALY_BUNDLE_TYPE ""
#endif

constexpr std::string_view compiledTarget() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#elif defined(__linux__)
  return "linux";
#else
#error "unsupported operating system"
#endif
}

// This is the processor the program was compiled for, not the machine's: an x86_64 build running
// under emulation still reports "x86_64".
constexpr std::string_view compiledArch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
#error "unsupported processor architecture"
#endif
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Continues after the inserted text, so a value that contains `from` is not expanded again.
    // `from` must not be empty, or the loop would never end.
    pos += to.size();
  }
}

}  // namespace

std::string bundleTypeOrUnknown(std::string_view kind) {
  static constexpr std::array<std::string_view, 5> kKnown = {"msi", "nsis", "appimage", "deb", "rpm"};
  for (const auto known : kKnown) {
    if (kind == known) return std::string(kind);
  }
  return "unknown";
}

Platform buildPlatform() {
  return Platform{std::string(compiledTarget()), std::string(compiledArch()), bundleTypeOrUnknown(TESSALY_BUNDLE_TYPE)};
}

// The bundle type counts only with its own system: "deb" on "windows" gives false, as do
// "appimage" and "unknown".
bool installsItsOwnUpdates(const Platform& platform) {
  if (platform.target == "linux") return platform.bundleType == "deb" || platform.bundleType == "rpm";
  if (platform.target == "windows") return platform.bundleType == "msi" || platform.bundleType == "nsis";
  return false;
}

std::vector<std::string> platformKeys(const Platform& platform) {
  std::vector<std::string> keys;
  const std::string base = platform.target + '-' + platform.arch;
  // The longer key goes first because choosePackage takes the first match: "linux-x86_64-deb",
  // then "linux-x86_64".
  if (platform.bundleType != "unknown") keys.push_back(base + '-' + platform.bundleType);
  keys.push_back(base);
  return keys;
}

std::string percentEncodeVersion(std::string_view version) {
  std::string out;
  for (const char c : version) {
    // char may be signed, and bytes from 0x80 up would then compare as negative.
    const auto byte = static_cast<unsigned char>(c);
    // '+' is encoded because a query string may read it as a space: "1.2.0+5" becomes "1.2.0%2B5".
    // Other printable ASCII characters pass unchanged.
    if (byte < 0x20 || byte == 0x7f || byte >= 0x80 || c == '+') {
      out += '%';
      appendHexByte(out, byte, HexCase::Upper);
    } else {
      out += c;
    }
  }
  return out;
}

std::string expandEndpoint(std::string_view url, std::string_view currentVersion, const Platform& platform) {
  // Needs a name of its own, since the table below holds only views into it.
  const std::string version = percentEncodeVersion(currentVersion);
  const std::array<std::pair<std::string_view, std::string_view>, 4> values = {{
      {"current_version", version},
      {"target", platform.target},
      {"arch", platform.arch},
      {"bundle_type", platform.bundleType},
  }};
  std::string text(url);
  // URL parsing may have turned the braces into %7B and %7D, so that spelling is replaced as well
  // as the plain one.
  for (const auto& [name, value] : values) {
    replaceAll(text, "%7B%7B" + std::string(name) + "%7D%7D", value);
  }
  for (const auto& [name, value] : values) {
    replaceAll(text, "{{" + std::string(name) + "}}", value);
  }
  return text;
}

}  // namespace tessaly::updates
