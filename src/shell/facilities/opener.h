// The system-browser opener: hands an address to the desktop's default
// handler for it, for the schemes the program allows and no others.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/app.h"

namespace tessaly::shell {

// Registered as application state by OpenerFacility; look it up with
// `app.tryState<Opener>()`.
class Opener {
 public:
  // Holds the backend, as the other services do, so that the application's
  // state holds no handle to the application.
  Opener(Backend& backend, std::vector<std::string> allowedSchemes);

  // Checks the address and hands its normalised form to the desktop. The
  // errors: "invalid url: <why>", "scheme not allowed: <scheme>", or the
  // desktop's own. From a thread other than the main thread the request is
  // queued, and the result says only whether it could be.
  Result<void> open(const std::string& url) const;

  const std::vector<std::string>& allowedSchemes() const { return allowed_; }

 private:
  Backend& backend_;
  std::vector<std::string> allowed_;  // lower case
};

class OpenerFacility : public Facility {
 public:
  // `allowedSchemes`: the schemes whose addresses may be opened, such as
  // "https"; compared without regard to case.
  explicit OpenerFacility(std::vector<std::string> allowedSchemes);

  std::string_view name() const override { return "opener"; }
  Result<void> init(App& app) override;

 private:
  std::vector<std::string> allowed_;
};

}  // namespace tessaly::shell
