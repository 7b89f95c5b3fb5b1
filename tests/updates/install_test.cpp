// Download, verification and installer start against a real HTTPS server,
// with packages signed at test time by the minisign tool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_fixture.h"
#include "updates/signed_release.h"

namespace tessaly::updates {
namespace {

using nlohmann::json;
using tessaly::testing::modeOf;
using testing::signedNowComment;

class InstallTest : public testing::UpdaterServerTest {
 protected:
  Update updateFor(const std::string& url, const std::string& signature) const {
    return Update{"1.9.3", "2.0.0", std::nullopt, std::nullopt, url, signature};
  }
};

TEST_F(InstallTest, AVerifiedPackageIsWrittenPrivatelyAndStartedWithThePassiveArguments) {
  const auto record = work_ / "record";
  const std::string package = recordingInstaller(record);
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    std::filesystem::remove(record);
    const json manifest = {
        {"version", "v2.0.0"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", server().url("/download/Tessaly_2.0.0_amd64.sh")},
            {"signature", signatureFor(package, *signer_, legacy)}}}}}};
    server().setRoutes({{"/latest.json", {{"status", 200}, {"body", manifest.dump()}}},
                        {"/download/Tessaly_2.0.0_amd64.sh", fileRoute("good-package", package)}});
    server().clearLog();
    const int endsBefore = endProcessCalls_;

    const Updater checker = updater({"/latest.json"});
    const auto checked = checker.check();
    ASSERT_TRUE(checked.has_value()) << checked.error();
    ASSERT_TRUE(checked->has_value());
    std::size_t received = 0;
    std::optional<std::uint64_t> total;
    const auto installed = checker.downloadAndInstall(**checked, [&](std::size_t length, std::optional<std::uint64_t> all) {
      received += length;
      total = all;
    });
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(endProcessCalls_, endsBefore + 1);
    EXPECT_EQ(received, package.size());
    EXPECT_EQ(total, package.size());

    const auto lines = waitForRecord(record);
    ASSERT_TRUE(lines.has_value()) << "the installer did not run";
    ASSERT_EQ(lines->size(), 6u);
    const std::filesystem::path started = lines->front();
    EXPECT_EQ(std::vector<std::string>(lines->begin() + 1, lines->end()),
              (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS", "--start-minimised"}));
    EXPECT_EQ(started.filename(), "Tessaly_2.0.0_amd64.sh");
    EXPECT_EQ(started.parent_path().parent_path(), work_ / "tmp");
    EXPECT_TRUE(started.parent_path().filename().string().starts_with("tessaly-update."));
    EXPECT_EQ(modeOf(started.parent_path()), 0700u);
    EXPECT_EQ(modeOf(started), 0700u);
    EXPECT_EQ(tessaly::testing::readFile(started), package);

    const auto requests = server().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1]["path"], "/download/Tessaly_2.0.0_amd64.sh");
    EXPECT_EQ(requests[1]["headers"]["Accept"], "application/octet-stream");
    EXPECT_EQ(requests[1]["headers"]["User-Agent"], "tessaly-updater/1.9.3");
  }
  // Each install made a folder of its own.
  EXPECT_EQ(packagesWritten().size(), 2u);
}

TEST_F(InstallTest, NothingIsWrittenOrStartedUnlessEveryStepSucceeds) {
  const auto record = work_ / "record";
  const std::string package = recordingInstaller(record);
  const std::string goodSignature = signatureFor(package, *signer_);
  const std::string tampered = package + "echo extra\n";
  const std::string msi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "compound file";
  const std::string notExecutable = "\x7f" "ELF but not really";

  struct Case {
    std::string name;
    json route;          // served at /download/package
    std::string signature;
    std::string error;   // the exact text, or its opening when `prefix`
    bool prefix = false;
    std::string url = "";  // instead of the served package
  };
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
      {"a package the system cannot execute", fileRoute("p7", notExecutable), signatureFor(notExecutable, *signer_),
       "start installer: Exec format error"},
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
    server().setRoutes({{"/download/package", c.route}});
    const auto url = c.url.empty() ? server().url("/download/package") : c.url;
    const auto installed = updater({"/latest.json"}).downloadAndInstall(updateFor(url, c.signature));
    ASSERT_FALSE(installed.has_value());
    if (c.prefix) {
      EXPECT_TRUE(installed.error().starts_with(c.error)) << installed.error();
    } else {
      EXPECT_EQ(installed.error(), c.error);
    }
    EXPECT_TRUE(packagesWritten().empty());
    EXPECT_EQ(endProcessCalls_, 0);
  }
  EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(InstallTest, StartDetachedReportsWhyAProgramCannotRun) {
  const auto script = work_ / "not-executable.sh";
  tessaly::testing::writeFile(script, "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {work_ / "missing", "start installer: No such file or directory"},
      {script, "start installer: Permission denied"},
  };
  for (const auto& [program, error] : cases) {
    const auto started = startDetached(program, {});
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), error);
  }
}

// The whole update in a process of its own, ended by the updater itself.
TEST_F(InstallTest, TheProcessEndsWithStatusZeroOnceTheInstallerHasStarted) {
  const auto record = work_ / "record";
  const std::string package = recordingInstaller(record);
  const json manifest = {{"version", "2.0.7"},
                         {"url", server().url("/download/tessaly-2.0.7.sh")},
                         {"signature", signatureFor(package, *signer_)}};
  server().setRoutes({{"/latest.json", {{"status", 200}, {"body", manifest.dump()}}},
                      {"/download/tessaly-2.0.7.sh", fileRoute("probe-package", package)}});
  const auto settings = work_ / "probe.json";
  tessaly::testing::writeFile(settings, json{{"endpoint", server().url("/latest.json")},
                                             {"pubkey", signer_->pubkeySetting()},
                                             {"current", "2.0.6"},
                                             {"caBundle", certificates_->caCertificate.string()},
                                             {"tempRoot", (work_ / "tmp").string()}}
                                            .dump());

  const auto run = testing::runTool({TESSALY_TEST_INSTALL_PROBE, settings.string(), "--start-minimised"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const auto lines = waitForRecord(record);
  ASSERT_TRUE(lines.has_value()) << "the installer did not run";
  EXPECT_EQ(std::vector<std::string>(lines->begin() + 1, lines->end()),
            (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS", settings.string(), "--start-minimised"}));
}

}  // namespace
}  // namespace tessaly::updates
