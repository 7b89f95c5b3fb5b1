// A GET over HTTPS, for the update check and the package download. Only
// https is spoken, also on redirects; the peer's certificate and host name
// are always verified.
//
// libcurl makes the request in tessaly-fetch (updates/fetch/), a process
// started for each request, so that neither it nor its TLS library is ever
// loaded into the long-lived program: OpenSSL cannot be unloaded, and the
// update check runs once at start. The helper dies with the thread that
// started it; a request that is given up kills and reaps it.
#pragma once

#include <chrono>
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
  // The largest body accepted, and what the body is, for the error: "the
  // release JSON from <url> is larger than 256 KiB". 0: no limit.
  std::size_t maxBody = 0;
  std::string bodyName = "the response";
};

struct HttpResponse {
  long status = 0;
  std::string reason;  // the status line's phrase, or the standard one
  std::string body;
};

// Fails only at the transport level (no connection, TLS, a redirect to
// another scheme, a body cut short, a body over the limit); any status
// comes back as a response.
// The error is the client's description.
Result<HttpResponse> httpGet(const HttpGet& request);

// The helper that makes the request, and how long it may stay silent before
// the request is given up (it has its own, shorter, limits on a silent peer).
struct FetchProcess {
  std::filesystem::path program;
  std::chrono::milliseconds silenceLimit = std::chrono::minutes(3);
};

// httpGet() with `process`; httpGet() takes fetchProgram().
Result<HttpResponse> httpGet(const HttpGet& request, const FetchProcess& process);

// The installed helper: <bindir>/../<private libexec dir>/tessaly-fetch for
// the installed program, or tessaly-fetch beside the program (the build
// tree). The error names where it was looked for.
Result<std::filesystem::path> fetchProgram();

// "Not Found" for 404 and so on; "" for codes without a standard phrase.
std::string standardReason(long status);

// "256 KiB", "256 MiB", "1000 bytes".
std::string sizeText(std::size_t bytes);

}  // namespace tessaly::updates::internal
