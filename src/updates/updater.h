// The updater: asks the release server whether a newer version exists, and
// downloads, verifies and hands to the package installer the package of one. It keeps no state
// between calls; the update flow creates one from the configuration for each
// check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "updates/installer.h"
#include "updates/platform.h"
#include "updates/semver.h"

namespace tessaly::updates {

// When this program was built, in seconds since 1970 (SOURCE_DATE_EPOCH or
// the commit date at configure time); 0 when the build did not know.
std::int64_t buildTime();

// The most the updater reads of a release manifest and of a package; a
// larger answer fails the check or the download.
inline constexpr std::size_t kManifestSizeLimit = 256 * 1024;
inline constexpr std::size_t kPackageSizeLimit = 256 * 1024 * 1024;

struct UpdaterConfig {
  // Manifest addresses, tried in order; HTTPS only. They may hold the
  // template variables {{current_version}}, {{target}}, {{arch}} and
  // {{bundle_type}}.
  std::vector<std::string> endpoints;
  // Base64 of the whole minisign public-key file (comment line, key line).
  std::string pubkey;
  // The program's own version, a semantic version ("2.0.6").
  std::string currentVersion;
  // A package whose signature was made before this time (seconds since
  // 1970) is an older release and is refused; 0 leaves out that check.
  std::int64_t builtAt = buildTime();
  InstallMode installMode = InstallMode::Passive;
  Platform platform = buildPlatform();
  // Certificate authorities to trust instead of the system's. Only tests set
  // this, for their own local server.
  std::optional<std::filesystem::path> caBundle;
  // Where the package's private folder is made; the system's temporary
  // folder when not set.
  std::optional<std::filesystem::path> tempRoot;
  // Hands the verified package, written to its private folder, to the
  // system's package installer and returns once it has been installed or
  // has failed (the backend's installPackage).
  std::function<Result<void>(const std::filesystem::path& package)> installPackage;
};

// A newer release that the server offers, with this platform's package.
struct Update {
  std::string currentVersion;  // as configured
  std::string version;         // the manifest's, without a leading "v"
  std::optional<std::string> notes;
  std::optional<std::string> pubDate;  // RFC 3339, as published
  std::string url;                     // the package
  std::string signature;               // base64 of its minisign signature file

  bool operator==(const Update&) const = default;
};

// Called for each piece of the package as it arrives: its length, and the
// whole size when the server sent a Content-Length.
using DownloadProgress = std::function<void(std::size_t chunkLength, std::optional<std::uint64_t> contentLength)>;

class Updater {
 public:
  // Fails without any request when there is no endpoint ("Updater does not
  // have any endpoints set."), when an endpoint is not an https URL ("The
  // configured updater endpoint must use a secure protocol like `https`.")
  // or when the current version is not a semantic version.
  static Result<Updater> create(UpdaterConfig config);

  // Asks each endpoint in turn. nullopt: no newer version (the server said
  // 204, or its manifest's version is not greater than the current one).
  // Errors: the last transport or manifest error, "Could not fetch a valid
  // release JSON from the remote", or the one naming the platform keys tried.
  Result<std::optional<Update>> check() const;

  // Downloads, verifies and installs `update`: see download() and install().
  Result<void> downloadAndInstall(const Update& update, const DownloadProgress& progress = {}) const;

  // The package's bytes. "Download request failed with status: 404 Not
  // Found" for a status outside 2xx; transport errors carry the client's
  // text; a package larger than kPackageSizeLimit is refused.
  Result<std::string> download(const Update& update, const DownloadProgress& progress = {}) const;

  // Verifies `package` against the update's signature and the configured
  // key, and the signature's trusted comment against the update's version
  // and the build's date (signed_release.h); only then writes it to a new
  // private folder and hands it to the package installer. The folder is
  // removed again once the installer has finished with it, whatever the
  // outcome. A package that does not verify is never written.
  Result<void> install(const Update& update, std::string_view package) const;

  // Removes what earlier attempts of this user left in the temporary folder
  // (a process killed between download and install leaves its folder).
  void removeStaleFolders() const;

  // "tessaly-updater/<current version>".
  std::string userAgent() const;

 private:
  Updater(UpdaterConfig config, SemVer current);

  UpdaterConfig config_;
  SemVer current_;
};

}  // namespace tessaly::updates
