/*
 * Carries an update from the question to the installer. Creation checks the configuration once, so
 * the later calls can rely on https endpoints and a parsed current version. A check takes the
 * first endpoint that gives a usable answer and turns its manifest into an Update; that value then
 * goes to the download, which returns the package in memory, and to the install, which verifies
 * those bytes before anything reaches the disk. The calls share only the configuration and the
 * parsed version, and change neither.
 */
#include "updates/updater.h"

#include <system_error>
#include <utility>

#include "base/url.h"
#include "updates/internal/http.h"
#include "updates/manifest.h"
#include "updates/signed_release.h"

namespace tessaly::updates {
namespace {

constexpr std::string_view kNoEndpoints = "Updater does not have any endpoints set.";
constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";
constexpr std::string_view kNoValidManifest = "Could not fetch a valid release JSON from the remote";

bool isSuccess(long status) { return status >= 200 && status < 300; }

// The package keeps the name it has on the server when that is a plain file
// name; anything else gets a neutral one.
std::string packageFileName(const std::string& url) {
  constexpr std::string_view kFallback = "installer";
  const auto parsed = Url::parse(url);
  if (!parsed) return std::string(kFallback);
  const auto segments = parsed->pathSegments();
  if (segments.empty()) return std::string(kFallback);
  const std::string_view name = segments.back();
  // Refusing a leading dot rules out "." and ".." as well as hidden files.
  if (name.empty() || name.size() > 128 || name.front() == '.') return std::string(kFallback);
  // The name becomes part of a path, so the list is of allowed characters: a slash, backslash,
  // space or percent sign anywhere gives "installer".
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_' || c == '+';
    if (!plain) return std::string(kFallback);
  }
  return std::string(name);
}

// Both install and removeStaleFolders take the folder from here, so the cleanup looks where
// packages are written. The error_code overload keeps a missing temporary folder from throwing.
std::filesystem::path temporaryRoot(const UpdaterConfig& config) {
  if (config.tempRoot) return *config.tempRoot;
  std::error_code error;
  auto root = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : root;
}

}  // namespace

Updater::Updater(UpdaterConfig config, SemVer current) : config_(std::move(config)), current_(std::move(current)) {}

Result<Updater> Updater::create(UpdaterConfig config) {
  if (config.endpoints.empty()) return fail(std::string(kNoEndpoints));
  for (auto& endpoint : config.endpoints) {
    auto url = Url::parse(endpoint);
    if (!url) return fail("invalid updater endpoint \"" + endpoint + "\": " + url.error());
    if (url->scheme() != "https") return fail(std::string(kInsecureEndpoint));
    // The configuration keeps the parser's spelling of the address. Template variables are still
    // unexpanded here; check fills them in for each request.
    endpoint = url->href();
  }
  auto current = SemVer::parse(config.currentVersion);
  if (!current) return fail("invalid current version \"" + config.currentVersion + "\": " + current.error());
  return Updater(std::move(config), std::move(*current));
}

std::string Updater::userAgent() const { return "tessaly-updater/" + config_.currentVersion; }

Result<std::optional<Update>> Updater::check() const {
  // Holds the latest transport or manifest error. A status outside 2xx does not touch it: if one
  // endpoint cannot be reached and the next answers 500, the first one's error is reported, and if
  // all answer 500 the general text is.
  std::optional<std::string> lastError;
  std::optional<Manifest> manifest;
  for (const auto& endpoint : config_.endpoints) {
    internal::HttpGet request;
    request.url = expandEndpoint(endpoint, config_.currentVersion, config_.platform);
    request.accept = "application/json";
    request.userAgent = userAgent();
    request.caBundle = config_.caBundle;
    request.maxBody = kManifestSizeLimit;
    request.bodyName = "the release JSON";
    auto response = internal::httpGet(request);
    if (!response) {
      lastError = response.error();
      continue;
    }
    if (!isSuccess(response->status)) continue;
    // 204 counts as a success and has no body to parse, so it is handled between the status test
    // and the parser. It settles the check, and later endpoints are not asked.
    if (response->status == 204) return std::optional<Update>{};
    auto parsed = parseManifestText(response->body);
    if (!parsed) {
      lastError = parsed.error();
      continue;
    }
    manifest = std::move(*parsed);
    // The first manifest that parses decides, even when its version turns out not to be newer.
    break;
  }
  if (!manifest) return fail(lastError.value_or(std::string(kNoValidManifest)));
  // An older version is never offered, and neither is one that differs only in build metadata:
  // 2.0.6+1 against 2.0.6 gives no update.
  if (!(manifest->version > current_)) return std::optional<Update>{};

  // Looked up only for a newer version, so a manifest without this platform is no error while the
  // program is up to date.
  auto package = choosePackage(*manifest, platformKeys(config_.platform));
  if (!package) return fail(package.error());
  Update update;
  update.currentVersion = config_.currentVersion;
  update.version = manifest->version.toString();
  update.notes = std::move(manifest->notes);
  update.pubDate = std::move(manifest->pubDate);
  update.url = std::move(package->url);
  update.signature = std::move(package->signature);
  return std::optional<Update>{std::move(update)};
}

Result<std::string> Updater::download(const Update& update, const DownloadProgress& progress) const {
  const auto url = Url::parse(update.url);
  if (!url) return fail("invalid package URL \"" + update.url + "\": " + url.error());
  // create checked only the endpoints; this address comes from the manifest and needs its own
  // test.
  if (url->scheme() != "https") return fail("The update package URL must use a secure protocol like `https`.");
  internal::HttpGet request;
  request.url = url->href();
  request.accept = "application/octet-stream";
  request.userAgent = userAgent();
  request.caBundle = config_.caBundle;
  request.onChunk = progress;
  request.maxBody = kPackageSizeLimit;
  request.bodyName = "the update package";
  auto response = internal::httpGet(request);
  if (!response) return fail(response.error());
  if (!isSuccess(response->status)) {
    std::string status = std::to_string(response->status);
    // A response without a reason phrase gives the bare number, with no space after it.
    if (!response->reason.empty()) status += ' ' + response->reason;
    return fail("Download request failed with status: " + status);
  }
  // The body is a member of the response, so a plain return would copy the whole package.
  return std::move(response->body);
}

Result<void> Updater::install(const Update& update, std::string_view package) const {
  // The signature binds the package to its version and its signing time;
  // the manifest's word alone would let an older signed package pass as new.
  if (auto verified = verifyUpdatePackage(package, config_.pubkey, update.signature,
                                          ReleaseBinding{update.version, config_.builtAt});
      !verified) {
    return fail(verified.error());
  }
  // Asked before the package is written, so a missing installer leaves no folder behind. Calling
  // an empty std::function would throw.
  if (!config_.installPackage) return fail("no package installer on this system");
#ifndef _WIN32
  // The kind is read from the package's bytes, not from the name in its URL.
  if (installerKindOf(package) == InstallerKind::Msi) return fail("an MSI package cannot be installed on this system");
#endif
  auto path = writePackage(temporaryRoot(config_), packageFileName(update.url), package);
  if (!path) return fail(path.error());
  auto installed = config_.installPackage(*path);
  // The installer has taken its copy, or failed: the package is not kept.
  std::error_code ignored;
  // Removes the package's whole folder, so writePackage must go on giving each package a folder of
  // its own. A failed removal does not change the outcome, which is still the installer's.
  std::filesystem::remove_all(path->parent_path(), ignored);
  return installed;
}

void Updater::removeStaleFolders() const { removeStaleUpdateFolders(temporaryRoot(config_)); }

Result<void> Updater::downloadAndInstall(const Update& update, const DownloadProgress& progress) const {
  auto package = download(update, progress);
  if (!package) return fail(package.error());
  // Installs the same bytes that were downloaded, from memory, with no unverified copy on disk in
  // between.
  return install(update, *package);
}

}  // namespace tessaly::updates
