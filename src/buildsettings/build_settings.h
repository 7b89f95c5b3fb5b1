// The values of this build that name the provider, the publisher and the
// release server. A release build replaces this one file; no other file holds
// a host name, a domain, a key or an identity string of its own. The values
// here use reserved .test names so that a development build can never reach a
// real service.
#pragma once

#include <array>
#include <string_view>

namespace tessaly::buildsettings {

// Who the program is.
namespace identity {
inline constexpr std::string_view kProductName = "Tessaly";
inline constexpr std::string_view kVersion = "2.0.6";
// Reverse-domain identifier; the application data folder is named after it.
inline constexpr std::string_view kIdentifier = "org.tessalyproject.tessaly";
inline constexpr std::string_view kPublisher = "Tessaly Project";
inline constexpr std::string_view kDescription =
    "Tessaly, a desktop app for the Veltra web application, built on WebKitGTK";
// What application menus, software centres and the package say of it. The
// install rules read these values from this file (cmake/Install.cmake), so
// each stays a single string literal.
inline constexpr std::string_view kSummary = "Veltra's mail, calendar and cloud office in a desktop window";
inline constexpr std::string_view kHomepageUrl = "https://tessalyproject.test/";
inline constexpr std::string_view kBugTrackerUrl = "https://tessalyproject.test/issues";
inline constexpr std::string_view kMaintainer = "Tessaly Project <packages@tessalyproject.test>";
// SPDX expression of the program's licence.
inline constexpr std::string_view kLicense = "LicenseRef-proprietary";
inline constexpr std::string_view kReleaseDate = "2026-12-14";
}  // namespace identity

// The provider's hosts, domains and names.
namespace provider {
// The provider's hosted web application: HTTPS, empty path.
inline constexpr std::string_view kMainUrl = "https://www.veltracloud.test";

// The cloud web application's host in each region; each starts with "www.".
inline constexpr std::string_view kGlobalAppHost = "www.veltracloud.test";
inline constexpr std::string_view kChinaAppHost = "www.veltracloud-cn.test";

// Registrable domains whose cookies carry the sign-in, in this order: cloud
// domain, company domain, then their China-region counterparts. Lower case,
// no leading dot.
inline constexpr std::array<std::string_view, 4> kCookieDomains = {
    "veltracloud.test",
    "veltra.test",
    "veltracloud-cn.test",
    "veltra-cn.test",
};

// Hosts that serve the provider's sign-in pages.
inline constexpr std::array<std::string_view, 6> kSignInHosts = {
    "signin.veltra.test",    "idm.veltra.test",    "account.veltra.test",
    "signin.veltra-cn.test", "idm.veltra-cn.test", "account.veltra-cn.test",
};

// Names of the cookies that carry a sign-in (compared upper-cased).
inline constexpr std::array<std::string_view, 2> kAuthCookieNames = {
    "X-VELTRA-DS-WEB-SESSION-TOKEN",
    "X-VELTRA-WEBAUTH-TOKEN",
};

// Font family names the provider's pages ask for, by role.
inline constexpr std::string_view kSystemFontAlias = "-veltra-system";
inline constexpr std::string_view kColorEmojiFontAlias = "Veltra Color Emoji";

// The web view presents itself as the provider's own desktop browser on an
// Intel Mac, so that the site serves its desktop pages. 117 characters.
inline constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 "
    "(KHTML, like Gecko) Version/17.5 Safari/605.1.15";
}  // namespace provider

// Where updates come from and the key their signatures are checked with.
namespace updater {
inline constexpr std::string_view kEndpoint =
    "https://releases.tessalyproject.test/releases/latest/download/latest.json";
// Base64 of a whole minisign public-key file (comment line + key line).
inline constexpr std::string_view kPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNzRFRjIzRUU3MzE4NTFENApSV1RVVVJoejdpUHZkRG43ekRDWW9JUWh1OC9FOHovbm5XTUFOc2tPRjVScFB1OWVjdnc1d1l6WAo=";
}  // namespace updater

}  // namespace tessaly::buildsettings
