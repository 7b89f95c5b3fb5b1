// An absolute URL, parsed and serialised the way the WHATWG URL Standard (and
// so the web engine) does it: special schemes (http, https, ws, wss, ftp,
// file) with hosts and default ports, percent-encoding, dot segments, opaque
// paths (about:blank, mailto:...), IPv4 and IPv6 hosts, and non-special
// schemes with opaque hosts. There is no base URL, so relative references are
// rejected ("missing scheme").
// Limitation: no IDNA/UTS 46 tables are carried, so a domain that is non-ASCII
// after percent-decoding fails to parse; ASCII "xn--" labels are not checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tessaly {

namespace internal {
class UrlParser;
}

class Url {
 public:
  // The error text says why: "missing scheme", "missing host",
  // "invalid host: ...", "invalid port", "port out of range".
  static Result<Url> parse(std::string_view input);

  // The serialisation, e.g. "https://example.com/a%20b?q#f".
  const std::string& href() const { return href_; }
  // Lower-case, without the ':'.
  std::string_view scheme() const { return scheme_; }
  // The serialised host ("example.com", "127.0.0.1", "[::1]"); nullopt when
  // the URL has no host (about:blank, foo:/x); "" for an empty host (file:///).
  std::optional<std::string_view> host() const;
  // nullopt when absent or the scheme's default port.
  std::optional<std::uint16_t> port() const { return port_; }
  // The serialised path: "/a/b" or, for an opaque path, the text after the
  // scheme ("blank" for about:blank).
  std::string_view pathname() const { return pathname_; }
  bool hasOpaquePath() const { return opaquePath_; }
  // Without the '?'; nullopt when the URL has none ("" for a bare '?').
  std::optional<std::string_view> query() const;
  // Without the '#'; nullopt when the URL has none ("" for a bare '#').
  std::optional<std::string_view> fragment() const;
  // The path's segments, still percent-encoded; empty for an opaque path. The
  // views point into this Url.
  std::vector<std::string_view> pathSegments() const;

  // Replaces the host (and the port, when `value` carries one), as the
  // standard's host setter does: "example.com:8080" sets both; text after a
  // '/', '?' or '#' is ignored. Fails, leaving the URL unchanged, where that
  // setter changes nothing: an opaque path, an invalid host, an empty host for
  // a special scheme, or an empty host while credentials or a port are set.
  Result<void> setHost(std::string_view value);

  bool operator==(const Url& other) const { return href_ == other.href_; }

 private:
  friend class internal::UrlParser;
  Url() = default;
  void serialize();

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  bool opaquePath_ = false;
  std::string opaquePathText_;
  std::vector<std::string> segments_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;

  // Derived by serialize().
  std::string pathname_;
  std::string href_;
};

}  // namespace tessaly
