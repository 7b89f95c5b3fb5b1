/*
 * Reduces a host text to the application host it names, returned in its configured spelling.
 */
#include "webhost/app_host.h"

#include "base/ascii.h"

namespace tessaly::webhost {
namespace {

bool matches(std::string_view text, std::string_view appHost) {
  if (text == appHost) return true;
  constexpr std::string_view kWww = "www.";
  return appHost.starts_with(kWww) && text == appHost.substr(kWww.size());
}

}  // namespace

std::optional<std::string> normaliseAppHost(std::string_view host, const AppHosts& hosts) {
  while (!host.empty() && host.front() == '.') host.remove_prefix(1);
  if (host.empty()) return std::nullopt;

  const std::string text = asciiLower(host);
  for (std::string_view appHost : {hosts.global, hosts.china}) {
    if (matches(text, appHost)) return std::string(appHost);
  }
  return std::nullopt;
}

bool isAppHost(std::string_view host, const AppHosts& hosts) {
  return normaliseAppHost(host, hosts).has_value();
}

}  // namespace tessaly::webhost
