// The provider's application hosts (global and China region) and the
// normalisation that maps a host text onto one of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "buildsettings/build_settings.h"

namespace tessaly::webhost {

struct AppHosts {
  std::string_view global;
  std::string_view china;
};

inline constexpr AppHosts kAppHosts{buildsettings::provider::kGlobalAppHost,
                                    buildsettings::provider::kChinaAppHost};

// Maps a host to the application host it names: leading dots are dropped,
// ASCII letters lower-cased, and the host itself or the host without its
// "www." label matches. Anything else (a port, another subdomain, a trailing
// dot) gives nothing.
std::optional<std::string> normaliseAppHost(std::string_view host,
                                            const AppHosts& hosts = kAppHosts);

// True when `host` normalises to one of the application hosts.
bool isAppHost(std::string_view host, const AppHosts& hosts = kAppHosts);

}  // namespace tessaly::webhost
