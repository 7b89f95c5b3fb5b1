// The URL parser on any text. Oracles: a parsed URL's serialisation parses
// again to the same URL (the standard's idempotence), its parts agree with
// the serialisation, and a host replacement that succeeds leaves a URL that
// parses back to itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/url.h"
#include "check.h"

using tessaly::Url;
using tessaly::fuzz::check;

namespace {

void checkStable(const Url& url) {
  const std::string& href = url.href();
  auto again = Url::parse(href);
  check(again.has_value(), "a serialisation parses again");
  check(again->href() == href, "a serialisation parses to itself");
  check(href.starts_with(std::string(url.scheme()) + ":"), "the serialisation starts with the scheme");
  if (auto host = url.host()) check(href.find(*host) != std::string::npos, "the host is in the serialisation");
  if (auto query = url.query()) check(href.find("?" + std::string(*query)) != std::string::npos, "query kept");
  if (auto fragment = url.fragment()) check(href.ends_with("#" + std::string(*fragment)), "fragment last");
  if (!url.hasOpaquePath()) {
    std::string path;
    for (auto segment : url.pathSegments()) path += "/" + std::string(segment);
    check(path == url.pathname() || (path.empty() && url.pathname().empty()), "segments make the path");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The text up to the first line feed is the URL, the rest a new host.
  auto [text, newHost] = tessaly::fuzz::splitAt(tessaly::fuzz::textOf(data, size), '\n');
  auto url = Url::parse(text);
  if (!url) {
    check(!url.error().empty(), "a refusal says why");
    return 0;
  }
  checkStable(*url);

  Url changed = *url;
  if (changed.setHost(newHost)) {
    checkStable(changed);
    check(changed.scheme() == url->scheme(), "a host change keeps the scheme");
  } else {
    check(changed == *url, "a refused host change leaves the URL as it was");
  }
  return 0;
}
