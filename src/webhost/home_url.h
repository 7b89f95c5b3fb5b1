// The home URL: the address the main window returns to, shared by the web
// host's handlers behind a lock, and the regional host preference that moves
// it between the global and the China-region application host.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/url.h"
#include "shell/app.h"
#include "webhost/app_host.h"

namespace tessaly::webhost {

// Key of the regional host preference among the settings' extra keys.
inline constexpr std::string_view kHostPreferenceKey = "kumuloHost";

// The lock-guarded home URL. Readers get copies; the lock is never held
// while navigating or writing a file.
class HomeUrl {
 public:
  explicit HomeUrl(Url initial) : url_(std::move(initial)) {}

  Url get() const;
  // Moves the home URL to `host` unless it is there already. A host the URL
  // refuses leaves it as it was. True when the URL changed.
  bool moveToHost(std::string_view host);

 private:
  mutable std::mutex mutex_;
  Url url_;
};

struct InitialHomeUrl {
  Url url;
  // The application host to store as the preference, when the URL was moved
  // to a regional host.
  std::optional<std::string> preferenceToSave;
};

// The home URL's first value, from the main URL (a bare host gets
// "https://"), the cookie store's region hint and the stored preference
// (used only when it is a JSON string naming an application host). Fails
// when the main URL does not parse even with "https://" in front.
Result<InitialHomeUrl> initialHomeUrl(std::string_view mainUrl,
                                      const std::optional<std::string>& regionHint,
                                      const std::optional<nlohmann::json>& storedPreference,
                                      const AppHosts& hosts = kAppHosts);

// A copy of the stored regional host preference; nothing when it is absent
// or no settings record is registered.
std::optional<nlohmann::json> storedHostPreference(const shell::App& app);

// Stores `host`, normalised to an application host, as the preference.
// Other hosts are ignored, and an unchanged preference is not written again.
void saveHostPreference(const shell::App& app, std::string_view host);

// Removes the preference (at sign-out); writes only when one was stored.
void clearHostPreference(const shell::App& app);

// Follows a visited host: an application host becomes the preference and
// the home URL's host. Any other host changes nothing.
void updateRegionalHost(const shell::App& app, HomeUrl& home, std::string_view host);

}  // namespace tessaly::webhost
