// Semantic versions from any text. Oracles: the canonical text parses back to
// an identical version and is its own canonical text; the input up to a line
// feed and the rest are two versions whose order is consistent both ways and
// agrees with their canonical texts.
#include <compare>
#include <cstddef>
#include <cstdint>

#include "check.h"
#include "updates/semver.h"

using tessaly::fuzz::check;
using tessaly::updates::SemVer;

namespace {

void checkCanonical(const SemVer& version) {
  const std::string text = version.toString();
  auto again = SemVer::parse(text);
  check(again.has_value(), "the canonical text parses");
  check(again->toString() == text, "the canonical text is its own canonical text");
  check(again->major == version.major && again->minor == version.minor && again->patch == version.patch &&
            again->preRelease == version.preRelease && again->build == version.build,
        "the canonical text gives the same version");
  check((*again <=> version) == 0, "a version equals its canonical text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [first, second] = tessaly::fuzz::splitAt(tessaly::fuzz::textOf(data, size), '\n');
  auto a = SemVer::parse(first);
  auto b = SemVer::parse(second);
  if (!a) check(!a.error().empty(), "a refusal says why");
  if (a) checkCanonical(*a);
  if (b) checkCanonical(*b);
  if (a && b) {
    const auto forward = *a <=> *b;
    const auto backward = *b <=> *a;
    check((forward < 0) == (backward > 0) && (forward == 0) == (backward == 0), "the order is antisymmetric");
    check((forward == 0) == (*a == *b), "equality agrees with the order");
    if (a->toString() == b->toString()) check(forward == 0, "the same canonical text is the same version");
  }
  return 0;
}
