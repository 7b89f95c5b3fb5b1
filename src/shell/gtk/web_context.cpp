// Web contexts: one per data directory, each with its own storage, the
// built-in asset scheme, the download reports and the font aliases of the
// view that made it.
#include "shell/gtk/engine.h"
#include "shell/gtk/web_engine_impl.h"

namespace tessaly::shell::internal {

Result<WebKitWebContext*> GtkBackend::contextFor(const std::optional<std::filesystem::path>& dataDirectory,
                                                 const std::vector<FontAlias>& fontAliases) {
  std::string key = dataDirectory ? dataDirectory->string() : std::string();
  if (auto found = contexts_.find(key); found != contexts_.end()) return found->second;

  WebKitWebContext* context = nullptr;
  if (dataDirectory) {
    namespace fs = std::filesystem;
    if (auto ready = prepareDataDirectory(dataDirectory); !ready) return fail(ready.error());
    fs::path cache = *dataDirectory / "cache";
    context = gtk::newEngineContext(dataDirectory->c_str(), cache.c_str());
    WebKitCookieManager* cookies =
        webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(context));
    fs::path cookieFile = *dataDirectory / "cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(cookies, cookieFile.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    // Sign-in pages of the provider set cookies from frames of other sites,
    // which the web view on the other platform accepts by default.
    webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
  } else {
    context = gtk::newEngineContext(nullptr, nullptr);
  }
  aliasFonts(context, fontAliases);
  registerAssetScheme(context, setup_.assetScheme, setup_.assets, this);
  connectDownloads(context, this);
  initializeNotificationPermissions(context, this);
  contexts_.emplace(key, context);
  return context;
}

}  // namespace tessaly::shell::internal
