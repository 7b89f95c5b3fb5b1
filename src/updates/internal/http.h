// A GET over HTTPS with libcurl, for the update check and the package
// download. Only https is spoken, also on redirects; the peer's certificate
// and host name are always verified.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"

namespace tessaly::updates::internal {

// Called for every piece of the body as it arrives, with its length and the
// total from Content-Length when the response has one.
using ChunkCallback = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;

struct HttpGet {
  std::string url;
  std::string accept;
  std::string userAgent;
  // The certificate authorities to trust instead of the system's; set only
  // by tests, whose server has a certificate of their own making.
  std::optional<std::filesystem::path> caBundle;
  ChunkCallback onChunk;
};

struct HttpResponse {
  long status = 0;
  std::string reason;  // the status line's phrase, or the standard one
  std::string body;
};

// Fails only at the transport level (no connection, TLS, a redirect to
// another scheme, a body cut short); any status comes back as a response.
// The error is the client's description.
Result<HttpResponse> httpGet(const HttpGet& request);

// "Not Found" for 404 and so on; "" for codes without a standard phrase.
std::string standardReason(long status);

}  // namespace tessaly::updates::internal
