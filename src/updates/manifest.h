// The release manifest ("latest.json") that the release server publishes,
// its member rules and error texts, and the choice of this platform's
// package from it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "updates/semver.h"

namespace tessaly::updates {

// One downloadable package: where it is and its signature (the base64 text
// of the package's whole minisign signature file).
struct ReleasePackage {
  std::string url;  // an absolute URL, as the URL parser serialises it
  std::string signature;

  bool operator==(const ReleasePackage&) const = default;
};

struct Manifest {
  SemVer version;  // "version", or "name" when "version" is absent
  std::optional<std::string> notes;
  std::optional<std::string> pubDate;  // RFC 3339, checked, kept as written
  // "platforms" when present; otherwise the flat "url" and "signature" as the
  // one package for every platform.
  std::optional<std::map<std::string, ReleasePackage>> platforms;
  std::optional<ReleasePackage> package;
};

// Applies the member rules to a parsed document. Other members are ignored;
// a null member counts as absent. Error texts: "the `version` field was not
// set on the updater response", "invalid value for `pub_date`: ...",
// "the `url` field was not set on the updater response", "the `signature`
// field was not set on the updater response", "invalid type for `notes`:
// expected a string", ...
Result<Manifest> parseManifest(const nlohmann::json& document);

// Parses the JSON text first ("invalid release JSON: ...").
Result<Manifest> parseManifestText(std::string_view text);

// The package for the first of `keys` present in "platforms", or the flat
// package. Fails with "None of the fallback platforms `[...]` were found in
// the response `platforms` object" when no key matches.
Result<ReleasePackage> choosePackage(const Manifest& manifest, const std::vector<std::string>& keys);

// Whether `text` is an RFC 3339 date-time ("2024-05-01T12:00:00Z",
// "2024-05-01T12:00:00.5+02:00"); the error says what is wrong.
Result<void> checkRfc3339(std::string_view text);

}  // namespace tessaly::updates
