// Semantic versions (semver.org 2.0.0): the release manifest's "version" and
// the program's own version are compared by precedence to decide whether an
// update is offered.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tessaly::updates {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> preRelease;  // dot-separated identifiers, in order
  std::vector<std::string> build;       // metadata; never affects precedence

  // Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]". Leading "v" characters are
  // ignored ("v2.0.0" is 2.0.0), as release tags often carry one. The error
  // says what is wrong ("unexpected character '.' after patch version").
  static Result<SemVer> parse(std::string_view text);

  // The canonical text, without any leading "v".
  std::string toString() const;

  // Precedence: numeric core first, a pre-release ranks below its release,
  // pre-release identifiers compare field by field (numeric ones as numbers
  // and below alphanumeric ones). Build metadata is ignored, so two versions
  // that differ only there are equivalent, not equal.
  std::weak_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

}  // namespace tessaly::updates
