/*
 * Fills the configuration record from build-time constants and embedded bytes, and turns it into
 * what the shell needs. The asset lookup given to the shell searches the record's list and decodes
 * on each request; nothing decoded is cached. The offline page has no entry of its own in the
 * list: it is derived from the start page when asked for.
 */
#include "app/configuration.h"

#include "app/internal/brotli.h"
#include "app/internal/embedded.h"
#include "buildsettings/build_settings.h"
#include "webhost/main_window.h"
#include "webhost/offline.h"

namespace tessaly::app {

namespace bs = buildsettings;

Configuration buildConfiguration() {
  Configuration config;
  config.identity = Identity{
      .productName = std::string(bs::identity::kProductName),
      .version = std::string(bs::identity::kVersion),
      .identifier = std::string(bs::identity::kIdentifier),
      .publisher = std::string(bs::identity::kPublisher),
      .description = std::string(bs::identity::kDescription),
  };
  // The length is given explicitly because PNG data contains zero bytes, which would end a C
  // string early.
  config.defaultWindowIcon.assign(reinterpret_cast<const char*>(internal::kIconPng), internal::kIconPngSize);
  config.windows.push_back(DeclaredWindow{
      .label = std::string(webhost::kMainWindowLabel),
      .firstPage = std::string(webhost::kStartPage),
      .title = std::string(bs::identity::kProductName),
      .width = webhost::kMainWindowWidth,
      .height = webhost::kMainWindowHeight,
      .createdAtStart = false,
  });
  // The span refers to the embedded array and copies nothing, so copies of the record share the
  // compressed bytes, which last as long as the process.
  config.assets.push_back(BuiltInAsset{
      .path = "/index.html",
      .mimeType = "text/html",
      .brotli = {internal::kIndexHtmlBrotli, internal::kIndexHtmlBrotliSize},
  });
  config.updater = UpdaterSettings{
      .endpoints = {std::string(bs::updater::kEndpoint)},
      .pubkey = std::string(bs::updater::kPubkey),
      .windowsInstallMode = "passive",
  };
  config.permissions.openerSchemes = {"mailto", "tel", "http", "https"};
  return config;
}

std::optional<shell::Asset> findAsset(const std::vector<BuiltInAsset>& assets,
                                      std::string_view path) {
  for (const auto& asset : assets) {
    // Paths are compared exactly, leading slash included: "index.html" does not find
    // "/index.html". The first match decides, and a failed decode does not continue the search.
    if (asset.path != path) continue;
    // The embedded bytes are checked by the tests; a stream that still fails
    // to decode is served as no asset rather than as a broken page.
    auto bytes = internal::brotliDecode(asset.brotli);
    if (!bytes) return std::nullopt;
    return shell::Asset{asset.mimeType, std::move(*bytes)};
  }
  return std::nullopt;
}

// The lookup captures its own copy of the asset list, so it stays usable after `config` is gone.
shell::AppConfig shellConfig(const Configuration& config) {
  return shell::AppConfig{
      .productName = config.identity.productName,
      .version = config.identity.version,
      .identifier = config.identity.identifier,
      .assets = [assets = config.assets](std::string_view path) -> std::optional<shell::Asset> {
        // The offline page is the start page with a body of the web host's.
        if (path == "/" + std::string(webhost::kOfflinePage)) {
          // A start page that is absent or fails to decode, or a failure to build the offline
          // body, gives no asset, the same answer as for an unknown path.
          auto start = findAsset(assets, "/" + std::string(webhost::kStartPage));
          if (!start) return std::nullopt;
          auto page = webhost::offlinePageHtml(start->bytes);
          if (!page) return std::nullopt;
          return shell::Asset{"text/html", std::move(*page)};
        }
        return findAsset(assets, path);
      },
      .defaultWindowIcon = shell::Icon{config.defaultWindowIcon},
  };
}

}  // namespace tessaly::app
