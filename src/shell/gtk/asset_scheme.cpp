// The built-in asset scheme: "<scheme>://localhost/<path>" serves the asset
// the program keeps under "/<path>", with its MIME type; any other path is a
// 404 response, as a web server would give. The placeholders' paint reports
// and the first-edit reports of spell checking come in on it too
// (placeholder.cpp, spelling.cpp).
#include <optional>
#include <string>

#include "shell/gtk/web_engine_impl.h"

namespace tessaly::shell::internal {
namespace {

// The request path with its percent escapes decoded; nothing when it does
// not decode to a plain path.
std::optional<std::string> assetPath(const char* raw) {
  if (raw == nullptr || *raw == '\0') return std::string("/");
  char* decoded = g_uri_unescape_string(raw, "/");
  if (decoded == nullptr) return std::nullopt;
  std::string path(decoded);
  g_free(decoded);
  return path;
}

void respond(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& mimeType,
             const std::string& bytes) {
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response, mimeType.c_str());
  // Spelled out as headers too, so that scripts reading the response's
  // headers see them as from a web server.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", mimeType.c_str());
  soup_message_headers_set_content_length(headers, static_cast<goffset>(bytes.size()));
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes them
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

struct Served {
  AssetLookup assets;
  GtkBackend* backend;
};

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& served = *static_cast<Served*>(data);
  std::optional<std::string> path = assetPath(webkit_uri_scheme_request_get_path(request));
  if (path && (takePaintReport(*served.backend, request, *path) || takeFirstEditReport(request, *path))) {
    respond(request, 204, "No Content", "text/plain", "");
    return;
  }
  std::optional<Asset> asset;
  if (path && served.assets) asset = served.assets(*path);
  if (!asset) {
    respond(request, 404, "Not Found", "text/plain", "not found: " + path.value_or("?"));
    return;
  }
  respond(request, 200, "OK", asset->mimeType, asset->bytes);
}

}  // namespace

void registerAssetScheme(WebKitWebContext* context, const std::string& scheme, AssetLookup assets,
                         GtkBackend* backend) {
  if (scheme.empty()) return;
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, new Served{std::move(assets), backend},
                                         [](gpointer data) { delete static_cast<Served*>(data); });
  // The start page counts as a secure origin and may fetch its own assets,
  // as pages served by the web view's asset host do on the other platform.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace tessaly::shell::internal
