/*
 * Decides whether a package may be installed as the offered version. The signature is verified
 * over the package's bytes first, and only then is its trusted comment split into fields and held
 * against the offered version and the running program's build time. One contradicting field
 * refuses the package, wherever it stands in the comment, and a comment without a signing time is
 * refused too.
 */
#include "updates/signed_release.h"

#include <charconv>
#include <ctime>
#include <optional>
#include <vector>

#include "updates/minisign.h"
#include "updates/semver.h"

namespace tessaly::updates {
namespace {

constexpr std::string_view kTimestamp = "timestamp:";
constexpr std::string_view kVersion = "version:";
constexpr std::string_view kFile = "file:";

// The fields are views into the comment, which must outlive them. Runs of separators produce no
// empty fields.
std::vector<std::string_view> fieldsOf(std::string_view comment) {
  std::vector<std::string_view> fields;
  while (!comment.empty()) {
    const std::size_t end = comment.find_first_of("\t ");
    if (end != 0) fields.push_back(comment.substr(0, end));
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  return fields;
}

// The digit check comes first because from_chars would accept a minus sign. A number too large for
// 64 bits comes back as an error and gives nullopt too.
std::optional<std::int64_t> secondsOf(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The first run of digits and dots in the file name's last segment that has
// the form N.N.N; nullopt when there is none.
std::optional<std::string_view> versionInFileName(std::string_view name) {
  if (const std::size_t slash = name.find_last_of('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::size_t at = 0;
  while (at < name.size()) {
    if (!isDigit(name[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < name.size() && (isDigit(name[end]) || name[end] == '.')) ++end;
    const std::string_view run = name.substr(at, end - at);
    int parts = 1;
    // The run starts with a digit, so without a final or doubled dot no part is empty. In
    // "tessaly_2.0.7_amd64.deb" the run "2.0.7" has two dots, hence three parts, and is returned
    // before "64" is reached.
    bool wellFormed = !run.ends_with('.') && run.find("..") == std::string_view::npos;
    for (const char c : run) parts += c == '.' ? 1 : 0;
    if (wellFormed && parts == 3) return run;
    at = end;
  }
  return std::nullopt;
}

// Leaves out the pre-release, which a run of digits and dots cannot hold:
// "tessaly_2.1.0-rc.1_amd64.deb" yields 2.1.0 and agrees with an offered 2.1.0-rc.1.
bool sameCore(const SemVer& a, const SemVer& b) {
  return a.major == b.major && a.minor == b.minor && a.patch == b.patch;
}

}  // namespace

std::string utcText(std::int64_t secondsSinceEpoch) {
  const auto time = static_cast<std::time_t>(secondsSinceEpoch);
  std::tm parts{};
  char text[64] = {};
  // A time whose year the calendar fields cannot hold falls back to the plain number of seconds.
  if (::gmtime_r(&time, &parts) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts) == 0)
    return std::to_string(secondsSinceEpoch) + " s after 1970";
  return text;
}

Result<void> checkSignedRelease(std::string_view trustedComment, const ReleaseBinding& release) {
  auto offered = SemVer::parse(release.version);
  if (!offered) return fail("the offered version \"" + release.version + "\" is not a semantic version");
  bool timed = false;
  for (const std::string_view field : fieldsOf(trustedComment)) {
    if (field.starts_with(kTimestamp)) {
      const auto signedAt = secondsOf(field.substr(kTimestamp.size()));
      if (!signedAt) return fail("the signature's signing time \"" + std::string(field) + "\" is not a number");
      // An equal time passes. With a build time of 0 no signing time is too early, because
      // secondsOf never returns a negative number.
      if (*signedAt < release.builtAt) {
        return fail("the package was signed on " + utcText(*signedAt) + ", before this version was built (" +
                    utcText(release.builtAt) + "); it is an older release and is not installed");
      }
      timed = true;
    } else if (field.starts_with(kVersion)) {
      const std::string_view named = field.substr(kVersion.size());
      auto version = SemVer::parse(named);
      // SemVer equality ignores build metadata, so "version:2.0.7+5" agrees with an offered 2.0.7,
      // while "version:2.0.7-rc.1" does not.
      if (!version || !(*version == *offered)) {
        return fail("the package's signature names version " + std::string(named) + ", not the offered " +
                    offered->toString());
      }
    } else if (field.starts_with(kFile)) {
      const auto named = versionInFileName(field.substr(kFile.size()));
      if (!named) continue;
      auto version = SemVer::parse(*named);
      // A run of the right form can still fail to parse: "2024.01.05" has a leading zero and is
      // refused like a mismatch.
      if (!version || !sameCore(*version, *offered)) {
        return fail("the package's signature names version " + std::string(*named) + " (" +
                    std::string(field.substr(kFile.size())) + "), not the offered " + offered->toString());
      }
    }
  }
  // The signing time is required even when the build time is unknown or a version field matches.
  if (!timed) {
    return fail(
        "the package's signature carries no signing time (\"timestamp:<seconds>\" in its trusted comment), so it "
        "cannot be told from an older release");
  }
  return {};
}

Result<void> verifyUpdatePackage(std::string_view data, std::string_view publicKeyBase64,
                                 std::string_view signatureBase64, const ReleaseBinding& release) {
  // This must come first: until the signature verifies, the trusted comment is only text that came
  // with the package.
  auto signature = verifiedUpdateSignature(data, publicKeyBase64, signatureBase64);
  if (!signature) return fail(signature.error());
  return checkSignedRelease(signature->trustedComment, release);
}

}  // namespace tessaly::updates
