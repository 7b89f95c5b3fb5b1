/*
 * Turns version text into a SemVer, writes it back and ranks two versions. Parsing runs left to
 * right: one shared position moves through the three core numbers and the dots between them, and
 * what remains is split into pre-release and build identifiers. The first broken rule ends the
 * parse with an error text. The ordering leans on what parsing has checked, above all that numeric
 * pre-release identifiers have no leading zeros, so a SemVer filled in by hand must keep the same
 * rules.
 */
#include "updates/semver.h"

#include <algorithm>
#include <limits>

#include "base/ascii.h"

namespace tessaly::updates {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isIdentifierChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool allDigits(std::string_view s) { return std::all_of(s.begin(), s.end(), isDigit); }

// Control and non-ASCII bytes are shown in hex, so that an error text stays printable: the byte 31
// reads "byte 0x1f", while x reads "'x'".
std::string quoted(char c) {
  if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
    std::string text = "byte 0x";
    appendHexByte(text, static_cast<unsigned char>(c), HexCase::Lower);
    return text;
  }
  return std::string("'") + c + "'";
}

// Reads a numeric core field at `text[pos]`, advancing `pos`.
Result<std::uint64_t> readNumber(std::string_view text, std::size_t& pos, std::string_view what) {
  const std::size_t start = pos;
  while (pos < text.size() && isDigit(text[pos])) ++pos;
  // No digit was read. "1.2." ends here with a missing patch version, while "1.x.0" names the 'x'
  // where the minor version should start.
  if (pos == start) {
    if (pos == text.size()) return fail("missing " + std::string(what) + " version");
    return fail("unexpected character " + quoted(text[pos]) + " where the " + std::string(what) +
                " version should start");
  }
  const std::string_view digits = text.substr(start, pos - start);
  if (digits.size() > 1 && digits.front() == '0') {
    return fail("the " + std::string(what) + " version has a leading zero");
  }
  std::uint64_t value = 0;
  for (const char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, since unsigned overflow would wrap silently. The largest
    // value is 18446744073709551615: with 1844674407370955161 read so far, a next digit 5 still
    // passes and a 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return fail("the " + std::string(what) + " version is too large");
    }
    value = value * 10 + digit;
  }
  return value;
}

// Splits a pre-release or build part into its identifiers and checks them.
Result<std::vector<std::string>> readIdentifiers(std::string_view part, bool preRelease) {
  const char* what = preRelease ? "pre-release" : "build metadata";
  std::vector<std::string> identifiers;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = part.find('.', start);
    const std::string_view id = part.substr(start, dot == std::string_view::npos ? part.npos : dot - start);
    // An empty part still makes one pass through the loop, so "1.0.0-" fails here just as
    // "1.0.0-a..b" and "1.0.0+a." do.
    if (id.empty()) return fail(std::string("empty identifier in the ") + what);
    for (const char c : id) {
      if (!isIdentifierChar(c)) return fail("unexpected character " + quoted(c) + " in the " + what);
    }
    // Only purely numeric pre-release identifiers are held to this: "-01" is refused, while "-0",
    // "-01a" and the build part "+01" pass. compareIdentifiers needs it to rank numbers by their
    // length.
    if (preRelease && id.size() > 1 && id.front() == '0' && allDigits(id)) {
      return fail("numeric pre-release identifier \"" + std::string(id) + "\" has a leading zero");
    }
    identifiers.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return identifiers;
}

// Numeric identifiers compare as numbers. They carry no leading zeros, so a
// longer one is the larger, and equal lengths compare digit by digit; this
// also holds for numbers too large for any integer type.
std::weak_ordering compareIdentifiers(const std::string& a, const std::string& b) {
  const bool aNumeric = allDigits(a);
  const bool bNumeric = allDigits(b);
  if (aNumeric && bNumeric) {
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (aNumeric != bNumeric) return aNumeric ? std::weak_ordering::less : std::weak_ordering::greater;
  // Alphanumeric identifiers compare in ASCII order, so upper case ranks below lower case: "Beta"
  // comes before "alpha".
  return a.compare(b) <=> 0;
}

std::string joined(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    // An empty result marks the first identifier. This works because readIdentifiers lets no empty
    // identifier through; an empty first one would lose its dot.
    if (!out.empty()) out += '.';
    out += id;
  }
  return out;
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  if (text.empty()) return fail("empty version");

  SemVer version;
  std::size_t pos = 0;
  // The argument names the field that follows the dot, and a wrong character is reported against
  // the field before it: "1" gives a missing minor version, "1x" an unexpected 'x' after the major
  // version.
  const auto expectDot = [&](std::string_view after) -> Result<void> {
    if (pos == text.size()) return fail("missing " + std::string(after) + " version");
    if (text[pos] != '.') {
      return fail("unexpected character " + quoted(text[pos]) + " after " +
                  std::string(after == "minor" ? "major" : "minor") + " version");
    }
    ++pos;
    return {};
  };

  auto major = readNumber(text, pos, "major");
  if (!major) return fail(major.error());
  version.major = *major;
  if (auto dot = expectDot("minor"); !dot) return fail(dot.error());
  auto minor = readNumber(text, pos, "minor");
  if (!minor) return fail(minor.error());
  version.minor = *minor;
  if (auto dot = expectDot("patch"); !dot) return fail(dot.error());
  auto patch = readNumber(text, pos, "patch");
  if (!patch) return fail(patch.error());
  version.patch = *patch;

  std::string_view rest = text.substr(pos);
  if (!rest.empty() && rest.front() != '-' && rest.front() != '+') {
    return fail("unexpected character " + quoted(rest.front()) + " after patch version");
  }
  // The first '+' ends the pre-release, and a '-' after it belongs to the build part. For
  // "1.0.0-rc.1+5" the rest is "-rc.1+5" with the '+' at 5, so four characters from index 1 give
  // "rc.1". A second '+' fails as a build character.
  const std::size_t plus = rest.find('+');
  if (!rest.empty() && rest.front() == '-') {
    auto pre = readIdentifiers(rest.substr(1, plus == std::string_view::npos ? rest.npos : plus - 1), true);
    if (!pre) return fail(pre.error());
    version.preRelease = std::move(*pre);
  }
  if (plus != std::string_view::npos) {
    auto build = readIdentifiers(rest.substr(plus + 1), false);
    if (!build) return fail(build.error());
    version.build = std::move(*build);
  }
  return version;
}

std::string SemVer::toString() const {
  std::string out = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  if (!preRelease.empty()) out += '-' + joined(preRelease);
  if (!build.empty()) out += '+' + joined(build);
  return out;
}

std::weak_ordering SemVer::operator<=>(const SemVer& other) const {
  if (major != other.major) return major <=> other.major;
  if (minor != other.minor) return minor <=> other.minor;
  if (patch != other.patch) return patch <=> other.patch;
  // A release outranks any of its pre-releases.
  if (preRelease.empty() || other.preRelease.empty()) {
    if (preRelease.empty() == other.preRelease.empty()) return std::weak_ordering::equivalent;
    return preRelease.empty() ? std::weak_ordering::greater : std::weak_ordering::less;
  }
  const std::size_t common = std::min(preRelease.size(), other.preRelease.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const auto order = compareIdentifiers(preRelease[i], other.preRelease[i]); order != 0) return order;
  }
  // With all shared identifiers equal, the longer list ranks higher: 1.0.0-alpha is below
  // 1.0.0-alpha.1.
  return preRelease.size() <=> other.preRelease.size();
}

}  // namespace tessaly::updates
