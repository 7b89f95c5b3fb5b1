// What this build tells the release server about itself: the operating
// system, the processor architecture and the installer kind. They fill the
// endpoint's template variables and name the manifest's platform entries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessaly::updates {

struct Platform {
  std::string target;      // "linux", "windows", "darwin"
  std::string arch;        // "x86_64", "aarch64", "i686", "armv7"
  std::string bundleType;  // "msi", "nsis", "appimage", "deb", "rpm" or "unknown"

  bool operator==(const Platform&) const = default;
};

// The platform this program was compiled for. The installer kind comes from
// the build (the TESSALY_BUNDLE_TYPE cache variable); "unknown" when the
// build does not say.
Platform buildPlatform();

// Whether a build of this kind installs its own updates: the system's
// package formats ("deb", "rpm") on Linux, the installers ("msi", "nsis") on
// Windows. Any other build (one built from source says "unknown") only
// announces a newer version.
bool installsItsOwnUpdates(const Platform& platform);

// One of the known installer kinds, or "unknown" for anything else.
std::string bundleTypeOrUnknown(std::string_view kind);

// The manifest keys to try, in order: "target-arch-kind" while the kind is
// known, then "target-arch".
std::vector<std::string> platformKeys(const Platform& platform);

// The current version as it goes into an endpoint URL: control characters,
// "+" and every non-ASCII byte percent-encoded, everything else as it is.
std::string percentEncodeVersion(std::string_view version);

// Substitutes the template variables of an endpoint URL, every occurrence:
// first the percent-encoded forms that a URL parser makes of braces in a
// path ("%7B%7Bcurrent_version%7D%7D", ...), then the plain forms
// ("{{current_version}}", "{{target}}", "{{arch}}", "{{bundle_type}}").
std::string expandEndpoint(std::string_view url, std::string_view currentVersion, const Platform& platform);

}  // namespace tessaly::updates
