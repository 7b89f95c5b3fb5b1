// The release manifest as the release server sends it, and the
// "updater:status" event a background check emits for it. Oracles: a
// manifest that parses holds what the rules promise (a package URL as the URL
// parser serialises it, an RFC 3339 date); and the event reaches a listener
// with the status and detail it was given, any bytes of the detail that are
// not UTF-8 replaced.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/url.h"
#include "base/utf8.h"
#include "check.h"
#include "shell/app.h"
#include "support/fake_backend.h"
#include "updates/flow.h"
#include "updates/manifest.h"
#include "updates/platform.h"

using tessaly::fuzz::check;
using namespace tessaly;
using namespace tessaly::updates;

namespace {

constexpr std::string_view kCurrentVersion = "2.0.6";

struct Listener {
  shell::App app;
  std::vector<UpdaterStatus> heard;
};

Listener& listener() {
  static Listener* const listening = [] {
    shell::AppConfig config;
    config.productName = "Tessaly";
    config.version = std::string(kCurrentVersion);
    config.identifier = "org.tessalyproject.tessaly";
    shell::Builder builder;
    auto app = builder.build(config, std::make_unique<testing::FakeBackend>());
    check(app.has_value(), "the application builds on the in-memory backend");
    // Lives as long as the process: the application is never ended here.
    auto* made = new Listener{*app, {}};
    made->app.listen<UpdaterStatus>([made](const UpdaterStatus& event) { made->heard.push_back(event); });
    return made;
  }();
  return *listening;
}

void checkPackage(const ReleasePackage& package) {
  auto url = Url::parse(package.url);
  check(url.has_value() && url->href() == package.url, "a package URL is as the URL parser writes it");
}

// What a background check reports for this manifest, as the updater decides
// it: the manifest's error, up to date, the platform's error, or the version.
std::pair<std::string_view, std::string> outcome(std::string_view body) {
  auto manifest = parseManifestText(body);
  if (!manifest) return {status::kError, manifest.error()};
  if (manifest->pubDate) check(checkRfc3339(*manifest->pubDate).has_value(), "a kept date is RFC 3339");
  if (manifest->platforms)
    for (const auto& [key, package] : *manifest->platforms) checkPackage(package);
  if (manifest->package) checkPackage(*manifest->package);
  check(manifest->platforms.has_value() || manifest->package.has_value(), "a manifest offers a package");

  auto current = SemVer::parse(kCurrentVersion);
  if (!(manifest->version > *current)) return {status::kUpToDate, std::string(kCurrentVersion)};
  auto package = choosePackage(*manifest, platformKeys(buildPlatform()));
  if (!package) return {status::kError, package.error()};
  return {status::kAvailable, manifest->version.toString()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [state, detail] = outcome(tessaly::fuzz::textOf(data, size));

  Listener& to = listener();
  to.heard.clear();
  to.app.emit(updaterStatus(state, detail));
  check(to.heard.size() == 1, "the listener hears the event once");
  const UpdaterStatus& event = to.heard.front();
  check(event.status == state, "the event carries its status");
  check(event.detail.has_value(), "the event carries its detail");
  check(*event.detail == toValidUtf8(detail), "the detail arrives as it was, bad bytes replaced");
  check(isValidUtf8(*event.detail), "the detail is valid text");
  return 0;
}
