// tessaly-fetch: one HTTPS GET with libcurl, for the updater. The program
// starts it for each request, so that libcurl and its TLS library are never
// loaded into the long-lived program itself (OpenSSL cannot be unloaded).
//
// Usage: tessaly-fetch --parent PID --url URL --accept TYPE --user-agent TEXT
//                      --max-body BYTES [--ca-bundle FILE]
//
// Writes the answer on standard output in the frames of protocol.h. Only
// https is spoken, also on redirects; the peer's certificate and host name
// are always verified. It ends when its parent (PID) ends.
#include <curl/curl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "updates/fetch/protocol.h"

namespace {

using namespace tessaly::updates::fetch;

// A stalled peer would otherwise hold the request forever; these bound only
// the silence, not a slow download.
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kLowSpeedBytesPerSecond = 1;
constexpr long kLowSpeedSeconds = 60;
constexpr long kMaxRedirects = 10;

struct Options {
  long parent = 0;
  std::string url;
  std::string accept;
  std::string userAgent;
  std::size_t maxBody = 0;
  std::optional<std::string> caBundle;
};

template <class Number>
bool parseNumber(std::string_view text, Number& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  bool seen[6] = {};
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) return std::nullopt;
    const std::string_view name = argv[i];
    const std::string_view value = argv[i + 1];
    int index = -1;
    if (name == "--parent") {
      index = 0;
      if (!parseNumber(value, options.parent) || options.parent <= 1) return std::nullopt;
    } else if (name == "--url") {
      index = 1;
      options.url = value;
    } else if (name == "--accept") {
      index = 2;
      options.accept = value;
    } else if (name == "--user-agent") {
      index = 3;
      options.userAgent = value;
    } else if (name == "--max-body") {
      index = 4;
      if (!parseNumber(value, options.maxBody)) return std::nullopt;
    } else if (name == "--ca-bundle") {
      index = 5;
      options.caBundle = std::string(value);
    } else {
      return std::nullopt;
    }
    if (seen[index]) return std::nullopt;
    seen[index] = true;
  }
  if (!seen[0] || !seen[1] || !seen[2] || !seen[3] || !seen[4]) return std::nullopt;
  return options;
}

// Everything goes to the pipe whole; a parent that stopped reading has
// given up (or ended), and so does this process.
void send(const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ::_exit(3);
    at += static_cast<std::size_t>(n);
  }
}

struct Transfer {
  CURL* handle = nullptr;
  const Options* options = nullptr;
  std::size_t received = 0;
  std::string statusLineReason;
  bool overLimit = false;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::size_t limit = transfer.options->maxBody;
  if (limit != 0 && length > limit - std::min(limit, transfer.received)) {
    transfer.overLimit = true;
    return 0;
  }
  transfer.received += length;
  curl_off_t total = -1;
  std::optional<std::uint64_t> known;
  if (curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total) == CURLE_OK && total >= 0) {
    known = static_cast<std::uint64_t>(total);
  }
  for (std::size_t at = 0; at < length; at += kMaxPiece) {
    send(dataFrame(std::string_view(data + at, std::min(kMaxPiece, length - at)), known));
  }
  return length;
}

// Keeps the reason phrase of the last status line; each redirect starts a
// new response whose status line replaces the previous one.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // "HTTP/1.1 404 Not Found": the phrase follows the second space.
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    transfer.statusLineReason = second == std::string_view::npos ? "" : std::string(line.substr(second + 1));
  }
  return length;
}

int fetch(const Options& options) {
  if (const CURLcode ready = curl_global_init(CURL_GLOBAL_DEFAULT); ready != CURLE_OK) {
    send(errorFrame(std::string("curl_global_init: ") + curl_easy_strerror(ready)));
    return 0;
  }
  CURL* curl = curl_easy_init();
  if (!curl) {
    send(errorFrame("curl_easy_init failed"));
    return 0;
  }
  const std::string acceptHeader = "Accept: " + options.accept;
  curl_slist* headers = curl_slist_append(nullptr, acceptHeader.c_str());
  if (!headers) {
    send(errorFrame("curl_slist_append failed"));
    return 0;
  }

  Transfer transfer;
  transfer.handle = curl;
  transfer.options = &options;
  char errorText[CURL_ERROR_SIZE] = {};

  CURLcode set = CURLE_OK;
  const auto option = [&](CURLoption name, auto value) {
    if (set == CURLE_OK) set = curl_easy_setopt(curl, name, value);
  };
  option(CURLOPT_URL, options.url.c_str());
  option(CURLOPT_PROTOCOLS_STR, "https");
  option(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  option(CURLOPT_FOLLOWLOCATION, 1L);
  option(CURLOPT_MAXREDIRS, kMaxRedirects);
  option(CURLOPT_SSL_VERIFYPEER, 1L);
  option(CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.caBundle) {
    option(CURLOPT_CAINFO, options.caBundle->c_str());
    option(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  option(CURLOPT_HTTPGET, 1L);
  option(CURLOPT_HTTPHEADER, headers);
  option(CURLOPT_USERAGENT, options.userAgent.c_str());
  option(CURLOPT_NOSIGNAL, 1L);
  option(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  option(CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
  option(CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  // A Content-Length over the limit ends the transfer before the body; the
  // body callback holds the limit when there is none.
  if (options.maxBody != 0) option(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBody));
  option(CURLOPT_ERRORBUFFER, errorText);
  option(CURLOPT_WRITEFUNCTION, &onBody);
  option(CURLOPT_WRITEDATA, &transfer);
  option(CURLOPT_HEADERFUNCTION, &onHeader);
  option(CURLOPT_HEADERDATA, &transfer);
  if (set != CURLE_OK) {
    send(errorFrame(std::string("curl_easy_setopt: ") + curl_easy_strerror(set)));
    return 0;
  }

  const CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_FILESIZE_EXCEEDED || transfer.overLimit) {
    send(overLimitFrame());
  } else if (code != CURLE_OK) {
    send(errorFrame(errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code))));
  } else {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    send(responseFrame(status, transfer.statusLineReason));
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parseOptions(argc, argv);
  if (!options) {
    std::fputs(
        "usage: tessaly-fetch --parent PID --url URL --accept TYPE --user-agent TEXT --max-body BYTES "
        "[--ca-bundle FILE]\n",
        stderr);
    return 2;
  }
  // Ends with the program that asked; and if that has already ended (before
  // the request for the signal was made), there is no one to answer.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != static_cast<pid_t>(options->parent)) return 4;
  // A closed pipe is a write error, handled in send(), not a signal.
  ::signal(SIGPIPE, SIG_IGN);
  send(greetingFrame());
  return fetch(*options);
}
