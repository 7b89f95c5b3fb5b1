/*
 * Computes the first home address at start-up, then keeps that address and the stored host
 * preference in step as hosts are visited. initialHomeUrl writes no settings: it returns the host
 * to store and leaves the saving to its caller. Later, updateRegionalHost stores a visited
 * application host and moves the shared HomeUrl to it. Settings failures are logged and go no
 * further.
 */
#include "webhost/home_url.h"

#include <string>

#include "base/diag.h"
#include "trayshell/tray_state.h"

namespace tessaly::webhost {
namespace {

constexpr std::string_view kTag = "kumulo";

std::optional<std::string> preferredHost(const std::optional<std::string>& regionHint,
                                         const std::optional<nlohmann::json>& stored,
                                         const AppHosts& hosts) {
  // The hint outranks the stored value and is returned as it comes; the stored value has to pass
  // normaliseAppHost first.
  if (regionHint) return regionHint;
  if (!stored || !stored->is_string()) return std::nullopt;
  return normaliseAppHost(stored->get_ref<const std::string&>(), hosts);
}

}  // namespace

Url HomeUrl::get() const {
  std::lock_guard lock(mutex_);
  return url_;
}

bool HomeUrl::moveToHost(std::string_view host) {
  std::lock_guard lock(mutex_);
  if (url_.host() == host) return false;
  // setHost works on a copy, so a refused host cannot leave url_ half changed.
  Url moved = url_;
  if (!moved.setHost(host)) return false;
  url_ = std::move(moved);
  return true;
}

Result<InitialHomeUrl> initialHomeUrl(std::string_view mainUrl,
                                      const std::optional<std::string>& regionHint,
                                      const std::optional<nlohmann::json>& storedPreference,
                                      const AppHosts& hosts) {
  auto parsed = Url::parse(mainUrl);
  // A bare host has no scheme and fails the first parse; the error reported below is the second
  // attempt's.
  if (!parsed) parsed = Url::parse("https://" + std::string(mainUrl));
  if (!parsed) return fail("main URL: " + parsed.error());

  InitialHomeUrl result{std::move(*parsed), std::nullopt};
  if (auto host = preferredHost(regionHint, storedPreference, hosts)) {
    Url moved = result.url;
    if (moved.setHost(*host)) {
      result.url = std::move(moved);
      // Set even when the URL was on this host already, but not when setHost refuses it.
      result.preferenceToSave = std::move(host);
    }
  }
  return result;
}

std::optional<nlohmann::json> storedHostPreference(const shell::App& app) {
  return trayshell::extraSetting(app, kHostPreferenceKey);
}

void saveHostPreference(const shell::App& app, std::string_view host) {
  auto normalised = normaliseAppHost(host);
  if (!normalised) return;
  auto saved = trayshell::editExtraSettings(app, [&](trayshell::ExtraSettings& keys) {
    // Indexing creates a null slot when the key is absent; null is not a string, so the new host
    // is assigned.
    nlohmann::json& slot = keys[std::string(kHostPreferenceKey)];
    if (slot.is_string() && slot.get_ref<const std::string&>() == *normalised) return false;
    slot = *normalised;
    return true;
  });
  if (!saved) diag(kTag, "save host preference: " + saved.error());
}

void clearHostPreference(const shell::App& app) {
  auto cleared = trayshell::editExtraSettings(
      app, [](trayshell::ExtraSettings& keys) { return keys.erase(std::string(kHostPreferenceKey)) > 0; });
  if (!cleared) diag(kTag, "clear host preference: " + cleared.error());
}

void updateRegionalHost(const shell::App& app, HomeUrl& home, std::string_view host) {
  auto normalised = normaliseAppHost(host);
  if (!normalised) return;
  saveHostPreference(app, *normalised);
  // The home moves even when the save above failed, so this run still follows the host.
  home.moveToHost(*normalised);
}

}  // namespace tessaly::webhost
