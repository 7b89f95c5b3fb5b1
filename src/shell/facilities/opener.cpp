#include "shell/facilities/opener.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/url.h"
#include "shell/main_thread.h"

namespace tessaly::shell {
namespace {

}  // namespace

Opener::Opener(Backend& backend, std::vector<std::string> allowedSchemes) : backend_(backend) {
  for (auto& scheme : allowedSchemes) allowed_.push_back(asciiLower(std::move(scheme)));
}

Result<void> Opener::open(const std::string& url) const {
  auto parsed = Url::parse(url);
  if (!parsed) return fail("invalid url: " + parsed.error());
  const std::string scheme(parsed->scheme());
  if (std::find(allowed_.begin(), allowed_.end(), scheme) == allowed_.end()) {
    return fail("scheme not allowed: " + scheme);
  }
  // The desktop gets the parsed address as the web engine would write it, not
  // the text as it came.
  const std::string href = parsed->href();
  return runOnMain(backend_, [&backend = backend_, href] { return backend.openUrl(href); });
}

OpenerFacility::OpenerFacility(std::vector<std::string> allowedSchemes) : allowed_(std::move(allowedSchemes)) {}

Result<void> OpenerFacility::init(App& app) {
  app.manage(std::make_shared<Opener>(app.backend(), allowed_));
  return {};
}

}  // namespace tessaly::shell
