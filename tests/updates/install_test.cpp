// Download, verification and the hand-over to the package installer against
// a real HTTPS server, with packages signed at test time by the minisign tool.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "server_fixture.h"
#include "updates/signed_release.h"

namespace tessaly::updates {
namespace {

using nlohmann::json;
using tessaly::testing::modeOf;
using testing::signedNowComment;

// Adds one helper to the shared server fixture. Each test sets routes on the local server, runs an
// Updater against it, then judges the outcome from the returned result, from handed_, which
// records what the installer was given, and from packagesWritten(), which must end up empty.
class InstallTest : public testing::UpdaterServerTest {
 protected:
  // Builds an offer by hand, so a test can call downloadAndInstall() without check() and pair any
  // URL with any signature. The offered 2.0.0 is the version that signature comments are held
  // against.
  Update updateFor(const std::string& url, const std::string& signature) const {
    return Update{"1.9.3", "2.0.0", std::nullopt, std::nullopt, url, signature};
  }
};

TEST_F(InstallTest, AVerifiedPackageGoesToTheInstallerFromAPrivateFolderThatIsThenRemoved) {
  const std::string package = "!<arch>\ndebian-binary   a package of the new version\n";
  // Both signature forms must pass the whole path from manifest to installer, so the same package
  // runs through twice.
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    // The fixture outlives each pass; without this the second pass would find two entries and fail
    // the size check.
    handed_.clear();
    // Built at run time because the package URL contains the server's ephemeral port and the
    // signature is made for this pass.
    const json manifest = {
        {"version", "v2.0.0"},
        {"platforms",
         {{"linux-x86_64-deb",
           {{"url", server().url("/download/tessaly_2.0.0_amd64.deb")},
            {"signature", signatureFor(package, *signer_, legacy)}}}}}};
    server().setRoutes({{"/latest.json", {{"status", 200}, {"body", manifest.dump()}}},
                        {"/download/tessaly_2.0.0_amd64.deb", fileRoute("good-package", package)}});
    // Drops the first pass's log entries, so that the count of two requests below holds in both
    // passes.
    server().clearLog();

    const Updater checker = updater({"/latest.json"});
    const auto checked = checker.check();
    ASSERT_TRUE(checked.has_value()) << checked.error();
    ASSERT_TRUE(checked->has_value());
    // The callback gets the length of each piece, so the lengths are summed, while the total is
    // simply overwritten. An absent total also fails the comparison below, since an empty optional
    // never equals a number.
    std::size_t received = 0;
    std::optional<std::uint64_t> total;
    const auto installed = checker.downloadAndInstall(**checked, [&](std::size_t length, std::optional<std::uint64_t> all) {
      received += length;
      total = all;
    });
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(received, package.size());
    EXPECT_EQ(total, package.size());

    // Must be an ASSERT: front() on an empty vector is undefined.
    ASSERT_EQ(handed_.size(), 1u);
    const HandedPackage& handed = handed_.front();
    EXPECT_EQ(handed.path.filename(), "tessaly_2.0.0_amd64.deb");
    // The package sits in its own folder directly under the temp root, so two steps up from the
    // file reach it.
    EXPECT_EQ(handed.path.parent_path().parent_path(), work_ / "tmp");
    EXPECT_TRUE(handed.path.parent_path().filename().string().starts_with("tessaly-update."));
    // Modes and bytes come from the record made at hand-over, because the folder is already gone
    // by now.
    EXPECT_EQ(handed.folderMode, 0700u);
    EXPECT_EQ(handed.fileMode, 0600u);
    EXPECT_EQ(handed.bytes, package);
    // The installer has its copy: nothing stays behind.
    EXPECT_TRUE(packagesWritten().empty());

    const auto requests = server().requests();
    // Entry 0 is the manifest and entry 1 the package; stopping here on a wrong count keeps the
    // indexing below valid.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1]["path"], "/download/tessaly_2.0.0_amd64.deb");
    EXPECT_EQ(requests[1]["headers"]["Accept"], "application/octet-stream");
    // The agent names the running version, not the offered one.
    EXPECT_EQ(requests[1]["headers"]["User-Agent"], "tessaly-updater/1.9.3");
  }
}

TEST_F(InstallTest, NothingIsInstalledOrLeftBehindUnlessEveryStepSucceeds) {
  const std::string package = "!<arch>\ndebian-binary   the package\n";
  const std::string goodSignature = signatureFor(package, *signer_);
  const std::string tampered = package + "extra";
  // The literal is split because "c" is a hex digit: joined, \xE1 would swallow it into a longer
  // escape.
  const std::string msi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "compound file";

  // Cases are filled by position, so a new field belongs at the end with a default, or the
  // existing rows shift.
  struct Case {
    std::string name;
    json route;          // served at /download/package
    std::string signature;
    std::string error;   // the exact text, or its opening when `prefix`
    bool prefix = false;
    std::string url = "";  // instead of the served package
    Result<void> installer = {};
    bool handed = false;  // whether the installer got the package
  };
  // Each row breaks one thing and keeps the rest valid, so the expected text shows which check
  // stopped it. The MSI row, for instance, is correctly signed, and the row signed too early lies
  // 86400 seconds, one day, before the build time.
  const Case cases[] = {
      {"signed with another key", fileRoute("p1", package), signatureFor(package, *other_),
       "the signature was made with key " + other_->keyIdText() + ", not with the public key " +
           signer_->keyIdText()},
      {"a tampered package", fileRoute("p2", tampered), goodSignature,
       "signature verification failed: the data does not match its signature"},
      {"a signature that is not base64", fileRoute("p3", package), "not base64 at all!",
       "the signature cannot be decoded; it must be the base64 text of the package's minisign signature file"},
      {"a truncated download",
       [&] {
         json route = fileRoute("p4", package);
         // The package has 36 bytes and the route declares 136, so the transfer ends 100 bytes
         // short.
         route["declared_length"] = package.size() + 100;
         return route;
       }(),
       goodSignature, "request to " + server().url("/download/package") + " failed: ", true},
      {"a download answered with 404", json{{"status", 404}, {"body", "gone"}}, goodSignature,
       "Download request failed with status: 404 Not Found"},
      {"a download answered with 500", json{{"status", 500}}, goodSignature,
       "Download request failed with status: 500 Internal Server Error"},
      {"a package URL over plain HTTP", fileRoute("p5", package), goodSignature,
       "The update package URL must use a secure protocol like `https`.", false,
       "http://127.0.0.1:" + std::to_string(server().port()) + "/download/package"},
      {"an MSI package on this system", fileRoute("p6", msi), signatureFor(msi, *signer_),
       "an MSI package cannot be installed on this system"},
      {"the installer refuses it", fileRoute("p7", package), goodSignature,
       "PackageKit: Failed to obtain authentication.", false, "", fail("PackageKit: Failed to obtain authentication."),
       true},
      // An older release's package, genuinely signed, offered as 2.0.0.
      {"a package signed before this program was built", fileRoute("p8", package),
       signatureFor(package, *signer_, false, "timestamp:" + std::to_string(buildTime() - 86400) + "\tfile:package"),
       "the package was signed on " + utcText(buildTime() - 86400) + ", before this version was built (" +
           utcText(buildTime()) + "); it is an older release and is not installed"},
      {"a package whose signature names an older version", fileRoute("p9", package),
       signatureFor(package, *signer_, false, signedNowComment() + "\tfile:tessaly_1.9.2_amd64.deb"),
       "the package's signature names version 1.9.2 (tessaly_1.9.2_amd64.deb), not the offered 2.0.0"},
      {"a package whose signature carries no signing time", fileRoute("p10", package),
       signatureFor(package, *signer_, false, "tessaly 2.0.0"),
       "the package's signature carries no signing time (\"timestamp:<seconds>\" in its trusted comment), so it "
       "cannot be told from an older release"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handed_.clear();
    // Set for every case, so the refusal in p7 does not carry over into p8.
    installResult_ = c.installer;
    server().setRoutes({{"/download/package", c.route}});
    const auto url = c.url.empty() ? server().url("/download/package") : c.url;
    const auto installed = updater({"/latest.json"}).downloadAndInstall(updateFor(url, c.signature));
    ASSERT_FALSE(installed.has_value());
    // Only the opening is compared where the text goes on with details of the failed request.
    if (c.prefix) {
      EXPECT_TRUE(installed.error().starts_with(c.error)) << installed.error();
    } else {
      EXPECT_EQ(installed.error(), c.error);
    }
    EXPECT_EQ(handed_.size(), c.handed ? 1u : 0u);
    // Holds for the refused install too: the folder must go even after the installer had the
    // package and failed.
    EXPECT_TRUE(packagesWritten().empty());
  }
}

TEST_F(InstallTest, WithoutAPackageInstallerNothingIsWritten) {
  const std::string package = "!<arch>\ndebian-binary   the package\n";
  server().setRoutes({{"/download/package", fileRoute("p", package)}});
  auto settings = config({"/latest.json"});
  // Creating the updater still succeeds without an installer; the error appears only at
  // downloadAndInstall().
  settings.installPackage = nullptr;
  const auto made = Updater::create(settings);
  ASSERT_TRUE(made.has_value());
  const auto installed = made->downloadAndInstall(updateFor(server().url("/download/package"), signatureFor(package, *signer_)));
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(installed.error(), "no package installer on this system");
  EXPECT_TRUE(packagesWritten().empty());
}

// What an attempt left behind when the process was killed before the
// installer had the package: this user's package folders go, nothing else.
TEST_F(InstallTest, StaleFoldersOfThisUserAreRemovedAndNothingElse) {
  const auto tmp = work_ / "tmp";
  const auto stale = tmp / "tessaly-update.a1B2c3";
  // A subfolder and a file inside make sure that removal is recursive.
  std::filesystem::create_directories(stale / "inner");
  tessaly::testing::writeFile(stale / "tessaly_2.0.0_amd64.deb", "package");
  const auto elsewhere = work_ / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  tessaly::testing::writeFile(elsewhere / "keep", "keep");
  // The name fits the pattern but leads outside the temp root; following the link would delete the
  // "keep" file checked at the end.
  std::filesystem::create_directory_symlink(elsewhere, tmp / "tessaly-update.link01");
  tessaly::testing::writeFile(tmp / "tessaly-update.file01", "a file, not a folder");
  // Eleven characters follow the dot here, against six in the stale folder's name.
  std::filesystem::create_directory(tmp / "tessaly-update.longer-name");
  std::filesystem::create_directory(tmp / "tessaly-sandbox.abcdef");
  std::vector<std::filesystem::path> kept = {tmp / "tessaly-update.link01", tmp / "tessaly-update.file01",
                                             tmp / "tessaly-update.longer-name", tmp / "tessaly-sandbox.abcdef"};
  // Another user's folder, where the test may make one.
  if (::geteuid() == 0) {
    // The name matches the pattern, so only the owner can save this folder. Changing the owner
    // needs root, hence the condition.
    const auto foreign = tmp / "tessaly-update.other1";
    std::filesystem::create_directory(foreign);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    kept.push_back(foreign);
  }

  updater({"/latest.json"}).removeStaleFolders();
  EXPECT_FALSE(std::filesystem::exists(stale));
  // symlink_status() looks at the link itself, whereas exists() on the path would report on its
  // target.
  for (const auto& path : kept) EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path))) << path;
  EXPECT_EQ(tessaly::testing::readFile(elsewhere / "keep"), "keep");
}

}  // namespace
}  // namespace tessaly::updates
