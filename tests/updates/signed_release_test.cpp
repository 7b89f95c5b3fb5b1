// The signed trusted comment against the release it is offered as: the
// signing time against the build's date, and the version it names.
#include "updates/signed_release.h"

#include <gtest/gtest.h>

#include <string>

#include "updates/updater.h"

namespace tessaly::updates {
namespace {

// The fixed build time for the main table. The limit is inclusive: a signing time of 1765700000 is
// accepted, while 1765699999 is refused.
constexpr std::int64_t kBuilt = 1765700000;  // 2025-12-14 08:13:20 UTC

// Each row passes a trusted comment and an offered version to checkSignedRelease, with the build
// time held constant. Refusals are compared by their full message, so rewording one in the checker
// means changing it here too.
TEST(SignedRelease, TheSigningTimeAndTheNamedVersionMustFitTheOffer) {
  struct Row {
    std::string name;
    std::string comment;
    std::string offered;
    std::string error;  // empty: accepted
  };
  // The expected message for a signing time of 1765699999, one second before kBuilt, which is why
  // the two printed times end in 19 and 20.
  const std::string older = "the package was signed on 2025-12-14 08:13:19 UTC, before this version was built "
                            "(2025-12-14 08:13:20 UTC); it is an older release and is not installed";
  // Expected both for an empty comment and for one with text but no timestamp field: a missing
  // time is refused, not skipped.
  const std::string noTime =
      "the package's signature carries no signing time (\"timestamp:<seconds>\" in its trusted comment), so it "
      "cannot be told from an older release";
  // Fields may be separated by tabs or spaces, and unrecognised words are passed over. When there
  // are two timestamps, one early value is enough to refuse. A file name without a version is
  // accepted, but a version field must match the offer, including its pre-release part: 2.0.7-rc.1
  // does not pass for 2.0.7, and "latest" does not pass at all.
  const Row rows[] = {
      {"minisign's own form, signed as built", "timestamp:1765700000\tfile:tessaly_2.0.7_amd64.deb\thashed", "2.0.7",
       ""},
      {"signed later, file name without a version", "timestamp:1765800000\tfile:package", "2.0.7", ""},
      {"the rpm name form", "timestamp:1765800000\tfile:tessaly-2.0.7-1.x86_64.rpm", "2.0.7", ""},
      {"a path before the name", "timestamp:1765800000\tfile:/srv/out/tessaly_2.0.7_amd64.deb", "2.0.7", ""},
      {"an explicit version, with a leading v", "timestamp:1765800000 version:v2.1.0-rc.1", "2.1.0-rc.1", ""},
      {"other fields are ignored", "release notes follow timestamp:1765800000 hashed", "2.0.7", ""},
      {"signed a second before the build", "timestamp:1765699999\tfile:tessaly_2.0.7_amd64.deb", "2.0.7", older},
      {"one of two times too early", "timestamp:1765800000\ttimestamp:1765699999", "2.0.7", older},
      {"no signing time", "tessaly 2.0.7", "2.0.7", noTime},
      {"an empty comment", "", "2.0.7", noTime},
      {"a signing time that is not a number", "timestamp:17657e5", "2.0.7",
       "the signature's signing time \"timestamp:17657e5\" is not a number"},
      {"a negative signing time", "timestamp:-1", "2.0.7",
       "the signature's signing time \"timestamp:-1\" is not a number"},
      {"a signing time past 64 bits", "timestamp:99999999999999999999", "2.0.7",
       "the signature's signing time \"timestamp:99999999999999999999\" is not a number"},
      {"the file names an older version", "timestamp:1765800000\tfile:tessaly_2.0.5_amd64.deb", "2.0.7",
       "the package's signature names version 2.0.5 (tessaly_2.0.5_amd64.deb), not the offered 2.0.7"},
      {"the version field names another", "timestamp:1765800000\tversion:2.0.5", "2.0.7",
       "the package's signature names version 2.0.5, not the offered 2.0.7"},
      {"the version field is a release candidate of the offer", "timestamp:1765800000\tversion:2.0.7-rc.1", "2.0.7",
       "the package's signature names version 2.0.7-rc.1, not the offered 2.0.7"},
      {"the version field is not a version", "timestamp:1765800000\tversion:latest", "2.0.7",
       "the package's signature names version latest, not the offered 2.0.7"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto checked = checkSignedRelease(row.comment, ReleaseBinding{row.offered, kBuilt});
    if (row.error.empty()) {
      EXPECT_TRUE(checked.has_value()) << checked.error();
    } else {
      // Stops the test before error() is read from a result that holds no error.
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), row.error);
    }
  }
}

// A build time of zero stands for no build date. A signing time of zero then passes, and the
// version named in the file decides: 2.0.7 fits the offer and 2.0.6 does not.
TEST(SignedRelease, WithoutABuildDateOnlyTheVersionIsChecked) {
  EXPECT_TRUE(checkSignedRelease("timestamp:0\tfile:tessaly_2.0.7_amd64.deb", ReleaseBinding{"2.0.7", 0}));
  EXPECT_FALSE(checkSignedRelease("timestamp:0\tfile:tessaly_2.0.6_amd64.deb", ReleaseBinding{"2.0.7", 0}));
}

// The build carries its own date, from the source date of the build or the
// commit it was made from; the updater uses it unless told otherwise.
TEST(SignedRelease, TheBuildKnowsWhenItWasMade) {
  // The lower bound rules out zero, which would mean that no build date is known.
  EXPECT_GT(buildTime(), 1700000000);
  // A build date ahead of the clock would make packages signed now look older than the build.
  EXPECT_LE(buildTime(), std::time(nullptr));
  // A default-constructed configuration already carries the build time, so a caller that sets
  // nothing still has a date to compare with.
  EXPECT_EQ(UpdaterConfig{}.builtAt, buildTime());
}

}  // namespace
}  // namespace tessaly::updates
