/*
 * Performs one blocking HTTPS GET per call on a fresh libcurl handle and collects the whole answer
 * in memory. httpGet sets the options and runs the transfer; during it libcurl hands status lines
 * to onHeader and body pieces to onBody, which share the Transfer on httpGet's stack. A callback
 * stops the transfer by returning fewer bytes than it was given, after noting the cause there when
 * it can. httpGet then turns that note, or libcurl's own text, into the error.
 */
#include "updates/internal/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>

namespace tessaly::updates::internal {
namespace {

// A stalled peer would otherwise hold the check (and the "updater" thread
// behind it) forever; these bound only the silence, not a slow download.
constexpr long kConnectTimeoutSeconds = 30;
// Works as a pair with the next value: libcurl gives up once the speed stays under 1 byte per
// second for 60 seconds.
constexpr long kLowSpeedBytesPerSecond = 1;
constexpr long kLowSpeedSeconds = 60;
constexpr long kMaxRedirects = 10;

// curl_global_init has to finish before a handle is made. Threads that arrive together wait in
// call_once, and its result is kept, so a failed start is reported to later calls too and not
// tried again.
Result<void> ensureCurl() {
  static std::once_flag once;
  static CURLcode status = CURLE_OK;
  std::call_once(once, [] { status = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (status != CURLE_OK) return fail(std::string("curl_global_init: ") + curl_easy_strerror(status));
  return {};
}

// Both pointers are borrowed from httpGet, which keeps the handle and the request alive until the
// transfer is over.
struct Transfer {
  CURL* handle = nullptr;
  const HttpGet* request = nullptr;
  HttpResponse response;
  std::string statusLineReason;
  std::string callbackError;  // why a callback stopped the transfer
  bool overLimit = false;     // the body grew past the request's maxBody
};

std::string tooLarge(const HttpGet& request) {
  return request.bodyName + " from " + request.url + " is larger than " + sizeText(request.maxBody);
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // An exception must not unwind through libcurl's C frames, so each one ends here as a text and a
  // return of 0.
  try {
    const std::size_t limit = transfer.request->maxBody;
    // Compares with the room left instead of adding, so the sum cannot wrap. With a limit of 1000
    // and 900 bytes stored, 100 are left: a piece of 100 fits, one of 101 stops the transfer
    // before it is stored.
    if (limit != 0 && length > limit - std::min(limit, transfer.response.body.size())) {
      transfer.overLimit = true;
      return 0;
    }
    transfer.response.body.append(data, length);
    if (transfer.request->onChunk) {
      curl_off_t total = -1;
      std::optional<std::uint64_t> known;
      // libcurl reports -1 when the length is not known, and the callback then gets an empty
      // total.
      if (curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total) == CURLE_OK && total >= 0) {
        known = static_cast<std::uint64_t>(total);
      }
      transfer.request->onChunk(length, known);
    }
  } catch (const std::bad_alloc&) {
    transfer.callbackError = "out of memory while reading the response";
    return 0;
  } catch (const std::exception& e) {
    transfer.callbackError = std::string("progress callback failed: ") + e.what();
    return 0;
  } catch (...) {
    transfer.callbackError = "progress callback failed";
    return 0;
  }
  return length;
}

// Keeps the reason phrase of the last status line; each redirect starts a
// new response whose status line replaces the previous one.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // libcurl's data has no terminating zero, so the view must carry the length.
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // "HTTP/1.1 404 Not Found": the phrase follows the second space.
    const std::size_t first = line.find(' ');
    // A line such as "HTTP/2 404" has no second space. The phrase then becomes empty, which also
    // clears the one from an earlier redirect, and httpGet falls back to standardReason.
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    try {
      transfer.statusLineReason = second == std::string_view::npos ? "" : std::string(line.substr(second + 1));
    } catch (...) {
      return 0;
    }
  }
  return length;
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::string sizeText(std::size_t bytes) {
  // A larger unit is used only when it divides evenly, so the text is exact: 262144 gives "256
  // KiB", 1048576 gives "1 MiB", but 1536 stays "1536 bytes". Zero divides by everything and is
  // kept out of both units.
  constexpr std::size_t kKiB = 1024;
  if (bytes % (kKiB * kKiB) == 0 && bytes > 0) return std::to_string(bytes / (kKiB * kKiB)) + " MiB";
  if (bytes % kKiB == 0 && bytes > 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string standardReason(long status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

Result<HttpResponse> httpGet(const HttpGet& request) {
  if (auto ready = ensureCurl(); !ready) return fail(ready.error());
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return fail("curl_easy_init failed");
  CURL* curl = handle.get();

  const std::string acceptHeader = "Accept: " + request.accept;
  // libcurl stores only the pointer to this list, so it has to live until the transfer has ended.
  std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, acceptHeader.c_str()));
  if (!headers) return fail("curl_slist_append failed");

  Transfer transfer;
  transfer.handle = curl;
  transfer.request = &request;
  // Starts empty so that the error path can tell whether libcurl wrote a description.
  char errorText[CURL_ERROR_SIZE] = {};
  const std::string caBundle = request.caBundle ? request.caBundle->string() : std::string();

  CURLcode set = CURLE_OK;
  // Once an option fails the rest are skipped, so the one check after the list reports the first
  // failure. curl_easy_setopt is variadic and converts nothing, which is why the numbers passed in
  // are long or curl_off_t.
  const auto option = [&](CURLoption name, auto value) {
    if (set == CURLE_OK) set = curl_easy_setopt(curl, name, value);
  };
  option(CURLOPT_URL, request.url.c_str());
  option(CURLOPT_PROTOCOLS_STR, "https");
  option(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  option(CURLOPT_FOLLOWLOCATION, 1L);
  option(CURLOPT_MAXREDIRS, kMaxRedirects);
  option(CURLOPT_SSL_VERIFYPEER, 1L);
  option(CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.caBundle) {
    option(CURLOPT_CAINFO, caBundle.c_str());
    // Clears the default certificate directory, which would otherwise be searched in addition to
    // the bundle. The cast passes a real pointer through the variadic call.
    option(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  option(CURLOPT_HTTPGET, 1L);
  option(CURLOPT_HTTPHEADER, headers.get());
  option(CURLOPT_USERAGENT, request.userAgent.c_str());
  // Keeps libcurl from using signals for timeouts, which would affect the whole process when
  // several threads run.
  option(CURLOPT_NOSIGNAL, 1L);
  option(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  option(CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
  option(CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  // A Content-Length over the limit ends the transfer before the body; the
  // body callback holds the limit when there is none.
  if (request.maxBody != 0) option(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBody));
  option(CURLOPT_ERRORBUFFER, errorText);
  option(CURLOPT_WRITEFUNCTION, &onBody);
  option(CURLOPT_WRITEDATA, &transfer);
  option(CURLOPT_HEADERFUNCTION, &onHeader);
  option(CURLOPT_HEADERDATA, &transfer);
  if (set != CURLE_OK) return fail(std::string("curl_easy_setopt: ") + curl_easy_strerror(set));

  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) {
    // The limit shows up in two ways: libcurl's own code for a Content-Length that is too large,
    // or a general write error after onBody returned 0, where only the flag tells the cause.
    if (code == CURLE_FILESIZE_EXCEEDED || transfer.overLimit) return fail(tooLarge(request));
    // The most specific text wins: the callback's note, then libcurl's message for this transfer,
    // then the general one for the code.
    std::string description = !transfer.callbackError.empty() ? transfer.callbackError
                              : errorText[0] != '\0'          ? std::string(errorText)
                                                              : std::string(curl_easy_strerror(code));
    return fail("request to " + request.url + " failed: " + description);
  }
  // After redirects this is the status of the last response. A 404 or 500 also gets here, so
  // callers must check the status themselves.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  transfer.response.reason =
      transfer.statusLineReason.empty() ? standardReason(transfer.response.status) : transfer.statusLineReason;
  // A member is not moved implicitly on return; without the move the whole body would be copied.
  return std::move(transfer.response);
}

}  // namespace tessaly::updates::internal
