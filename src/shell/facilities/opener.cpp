#include "shell/facilities/opener.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/url.h"

namespace tessaly::shell {
namespace {

}  // namespace

Opener::Opener(App app, std::vector<std::string> allowedSchemes) : app_(std::move(app)) {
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
  if (app_.onMainThread()) return app_.backend().openUrl(href);
  App app = app_;
  if (!app_.queue([app, href] { (void)app.backend().openUrl(href); })) {
    return fail("queue: event loop has ended");
  }
  return {};
}

OpenerFacility::OpenerFacility(std::vector<std::string> allowedSchemes) : allowed_(std::move(allowedSchemes)) {}

Result<void> OpenerFacility::init(App& app) {
  app.manage(std::make_shared<Opener>(app, allowed_));
  return {};
}

}  // namespace tessaly::shell
