#include "signin/cookie_store.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/ascii.h"
#include "base/diag.h"
#include "base/file_read.h"
#include "base/file_write.h"
#include "buildsettings/build_settings.h"

namespace tessaly::signin {
namespace {

namespace provider = buildsettings::provider;

constexpr std::string_view kFileName = "cookies.json";
constexpr std::string_view kTag = "cookies";

// The file holds a few dozen cookies of at most a few KiB each.
constexpr std::size_t kMaxStoreBytes = 4 * 1024 * 1024;

// Any failure (no file, anything but a regular file in its place, a file
// over the limit, an I/O error) reads as no text.
std::optional<std::string> readText(const std::filesystem::path& path) {
  auto text = readRegularFile(path, kMaxStoreBytes);
  if (!text) return std::nullopt;
  return std::move(*text);
}

bool isChinaRegionDomain(std::string_view domain) {
  while (domain.starts_with('.')) domain.remove_prefix(1);
  const std::string host = asciiLower(domain);
  // The provider's cookie domains are cloud, company, then the China-region
  // cloud and company domains.
  for (std::string_view china : {provider::kCookieDomains[2], provider::kCookieDomains[3]}) {
    if (host == china) return true;
    if (host.size() > china.size() && host.ends_with(china) && host[host.size() - china.size() - 1] == '.')
      return true;
  }
  return false;
}

}  // namespace

CookieStore::CookieStore(Result<std::filesystem::path> path, Clock& clock)
    : path_(std::move(path)), clock_(clock) {}

std::string CookieStore::lastSavedFingerprint() const {
  std::lock_guard guard(fingerprintMutex_);
  return lastSaved_;
}

void CookieStore::setLastSavedFingerprint(std::string fingerprint) {
  std::lock_guard guard(fingerprintMutex_);
  lastSaved_ = std::move(fingerprint);
}

Result<std::filesystem::path> cookieStorePath(const shell::App& app) {
  auto folder = app.appDataDir();
  if (!folder) {
    const std::string& error = folder.error();
    return fail(error.starts_with("app_data_dir: ") ? error : "app_data_dir: " + error);
  }
  return *folder / kFileName;
}

std::shared_ptr<CookieStore> cookieStore(const shell::App& app) {
  if (auto existing = app.tryState<CookieStore>()) return existing;
  // Two first uses at once: the registry keeps one, and both get that one.
  app.manage(std::make_shared<CookieStore>(cookieStorePath(app), app.clock()));
  return app.tryState<CookieStore>();
}

std::optional<std::vector<StoredCookie>> loadStoredCookies(const std::filesystem::path& path) {
  auto text = readText(path);
  if (!text) return std::nullopt;
  return parseCookieStoreText(*text);
}

Result<void> saveCookies(CookieStore& store, const CookieLister& list) {
  StoreLock held = store.lock();
  if (store.cookieOperation.load()) return {};

  auto current = collectProviderCookies(list, store.clock().wallNow());
  if (!current) return fail(current.error());
  // One such cookie would otherwise keep every save from being written.
  if (const std::size_t dropped = dropUnwritableCookies(*current);
      dropped > 0 && !store.toldUnwritable_.exchange(true)) {
    diag(kTag, "not saved: " + std::to_string(dropped) +
                   (dropped == 1 ? " cookie whose" : " cookies whose") + " text is not UTF-8; the others are saved");
  }
  if (!store.path()) return fail(store.path().error());
  const std::filesystem::path& path = *store.path();

  // Keep the last known sign-in while the web view, for a moment or for
  // good, has none; only clearCookieStore empties the file.
  auto stored = loadStoredCookies(path);
  if (stored && holdsAuthCookie(*stored) && !holdsAuthCookie(*current)) return {};

  std::string fingerprint = cookieFingerprint(*current);
  std::string previous;
  {
    std::lock_guard guard(store.fingerprintMutex_);
    if (store.lastSaved_ == fingerprint) return {};
    previous = std::exchange(store.lastSaved_, fingerprint);
  }

  if (auto made = createPrivateDirectories(path.parent_path()); !made) {
    // The file does not hold these cookies; let the next save try again
    // rather than wait for the cookies to change.
    std::lock_guard guard(store.fingerprintMutex_);
    if (store.lastSaved_ == fingerprint) store.lastSaved_ = std::move(previous);
    return fail("mkdir: " + made.error());
  }
  auto text = cookieStoreText(*current);
  // The same cookies would fail the same way; they are not retried.
  if (!text) return fail(text.error());
  auto written = writeFileDurably(path, *text, temporaryPathFor(path));
  if (!written && !written.error().starts_with("sync folder:")) {
    std::lock_guard guard(store.fingerprintMutex_);
    if (store.lastSaved_ == fingerprint) store.lastSaved_ = std::move(previous);
  }
  return written;
}

Result<void> clearCookieStore(CookieStore& store) {
  StoreLock held = store.lock();
  return clearCookieStore(store, held);
}

Result<void> clearCookieStore(CookieStore& store, const StoreLock& held) {
  if (!store.holds(held)) return fail("clear: the store lock is not held");
  if (!store.path()) return fail(store.path().error());
  const std::filesystem::path& path = *store.path();
  if (auto made = createPrivateDirectories(path.parent_path()); !made) return fail("mkdir: " + made.error());
  // Through a temporary file like every save: a sign-out must survive a
  // power loss as surely as the sign-in it removes.
  if (auto written = writeFileDurably(path, "[]"); !written)
    return fail(std::string("write ") + std::string(kFileName) + ": " + written.error());
  store.setLastSavedFingerprint({});
  return {};
}

std::optional<std::string> storedRegionHint(const std::filesystem::path& storePath) {
  auto cookies = loadStoredCookies(storePath);
  if (!cookies) return std::nullopt;
  for (const auto& cookie : *cookies) {
    if (isChinaRegionDomain(cookie.domain) && isAuthCookieName(cookie.name))
      return std::string(provider::kChinaAppHost);
  }
  return std::nullopt;
}

std::optional<std::string> storedRegionHint(const CookieStore& store) {
  if (!store.path()) return std::nullopt;
  return storedRegionHint(*store.path());
}

}  // namespace tessaly::signin
