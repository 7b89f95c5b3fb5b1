// The update check against a real HTTPS server on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_fixture.h"

namespace tessaly::updates {
namespace {

using nlohmann::json;

using Paths = std::vector<std::string>;

// Drives the updater's check, and one download, against an HTTPS server that the test scripts,
// then compares the answer and the paths the server logged. A test sets routes, builds an updater
// from endpoints and a current version, and calls check(). The answer has two layers: an error
// text when the check failed, otherwise an optional update that is empty when nothing newer is
// offered. The server's routes and request log are shared state, so routes must be in place before
// the check, and the log is read after it.
class UpdateCheckTest : public testing::UpdaterServerTest {
 protected:
  // The manifest travels as serialised text in the route's body. The status is a parameter so that
  // one row can serve the same manifest with 203.
  static json manifestRoute(const json& manifest, int status = 200) {
    return {{"status", status}, {"body", manifest.dump()}, {"headers", {{"Content-Type", "application/json"}}}};
  }
  // The flat form keeps url and signature at the top level instead of under "platforms". A check
  // only reports the url, so no package has to be served there.
  static json flatManifest(const std::string& version) {
    return {{"version", version},
            {"notes", "Bug fixes."},
            {"pub_date", "2024-05-01T12:00:00Z"},
            {"url", "https://127.0.0.1/packages/flat.sh"},
            {"signature", "ZmxhdA=="}};
  }
};

TEST_F(UpdateCheckTest, FollowsTheStatusRulesAndTheManifestRules) {
  const std::string refused = refused_->url("/latest.json");
  const std::string notFound = "Could not fetch a valid release JSON from the remote";
  // Only the opening is fixed here; what follows the colon is the transport's own wording, so rows
  // using this text set `prefix`.
  const std::string transportError = "request to " + refused + " failed: ";
  // A row states one of three outcomes: a non-empty `error` means the check fails, otherwise an
  // empty `version` means no update, otherwise `version` and `url` must both match. The defaults
  // let a row stop early, as the "1.9.3 against 1.9.3" row does after its current version.
  struct Case {
    std::string name;
    json routes;
    std::vector<std::string> endpoints;
    std::string current = "1.9.3";
    std::string version = "";  // the update offered; "" for none
    std::string url = "";      // its package
    std::string error = "";    // the check's error, or its opening when `prefix`
    bool prefix = false;
    // No value means the log is not compared, while an empty list demands that this server saw no
    // request at all. The row whose only endpoint is down uses the empty list.
    std::optional<std::vector<std::string>> requested = std::nullopt;  // paths asked for, in order
    Platform platform = {"linux", "x86_64", "unknown"};
  };
  const json linuxOnly = {{"version", "2.0.0"},
                          {"platforms", {{"linux-x86_64", {{"url", "https://127.0.0.1/l.sh"}, {"signature", "bA=="}}}}}};
  // Both keys suit a deb build on this platform. The row expects l.deb, so the key with the
  // installer kind must win over plain linux-x86_64.
  const json debAndPlain = {
      {"version", "2.0.0"},
      {"platforms",
       {{"linux-x86_64", {{"url", "https://127.0.0.1/l.sh"}, {"signature", "bA=="}}},
        {"linux-x86_64-deb", {{"url", "https://127.0.0.1/l.deb"}, {"signature", "ZA=="}}}}}};
  // Used by two rows to fix the order of the rules. Against 1.9.3 the missing Linux entry is an
  // error, but against 2.0.0 the check reports no update, so versions are compared before a
  // platform is looked up.
  const json windowsOnly = {
      {"version", "2.0.0"},
      {"platforms", {{"windows-x86_64", {{"url", "https://127.0.0.1/w.exe"}, {"signature", "dw=="}}}}}};
  // Parses as JSON but breaks a manifest rule. That makes it an endpoint failure: a later endpoint
  // may still supply the update, and if none does, this error is the one reported.
  const json withoutSignature = {{"version", "2.0.0"}, {"url", "https://127.0.0.1/p.sh"}};

  // Endpoints are tried in order until one settles the answer, and a 404 does not replace an
  // earlier, more telling error. For {refused, "/missing.json"} the first gives a transport error
  // and the second a 404; the check reports the transport error, and the log holds only
  // /missing.json because the refused address is not this server. Version rows also fix that a
  // leading v is dropped, so v2.0.0 is offered as 2.0.0, and that 2.0.6-rc.1 ranks below 2.0.6.
  const Case cases[] = {
      {"204 is no update, and no later endpoint is asked", {{"/latest.json", {{"status", 204}}}},
       {"/latest.json", "/second.json"}, "1.9.3", "", "", "", false, Paths{"/latest.json"}},
      {"204 with a body that is not a manifest is still no update",
       {{"/latest.json", {{"status", 204}, {"body", "not json"}}}}, {"/latest.json"}, "1.9.3", "", "", "", false,
       Paths{"/latest.json"}},
      {"404", {}, {"/latest.json"}, "1.9.3", "", "", notFound, false, Paths{"/latest.json"}},
      {"500 on every endpoint", {{"/a.json", {{"status", 500}}}, {"/b.json", {{"status", 503}}}},
       {"/a.json", "/b.json"}, "1.9.3", "", "", notFound, false, Paths{"/a.json", "/b.json"}},
      {"first endpoint down, second serving", {{"/latest.json", manifestRoute(flatManifest("v2.0.0"))}},
       {refused, "/latest.json"}, "1.9.3", "2.0.0", "https://127.0.0.1/packages/flat.sh", "", false,
       Paths{"/latest.json"}},
      {"first endpoint 404, second serving", {{"/latest.json", manifestRoute(flatManifest("2.0.0"))}},
       {"/missing.json", "/latest.json"}, "1.9.3", "2.0.0", "https://127.0.0.1/packages/flat.sh", "", false,
       Paths{"/missing.json", "/latest.json"}},
      {"a serving endpoint ends the loop",
       {{"/a.json", manifestRoute(flatManifest("2.0.0"))}, {"/b.json", manifestRoute(flatManifest("3.0.0"))}},
       {"/a.json", "/b.json"}, "1.9.3", "2.0.0", "https://127.0.0.1/packages/flat.sh", "", false, Paths{"/a.json"}},
      {"redirect followed",
       {{"/moved.json", {{"status", 302}, {"headers", {{"Location", "/latest.json"}}}}},
        {"/latest.json", manifestRoute(flatManifest("2.0.0"))}},
       {"/moved.json"}, "1.9.3", "2.0.0", "https://127.0.0.1/packages/flat.sh", "", false,
       Paths{"/moved.json", "/latest.json"}},
      {"every endpoint down: the transport error", {}, {refused}, "1.9.3", "", "", transportError, true,
       Paths{}},
      {"a transport error is not forgotten for a later 404", {}, {refused, "/missing.json"}, "1.9.3", "", "",
       transportError, true, Paths{"/missing.json"}},
      {"v2.0.0 against 1.9.3 is offered", {{"/latest.json", manifestRoute(flatManifest("v2.0.0"))}},
       {"/latest.json"}, "1.9.3", "2.0.0", "https://127.0.0.1/packages/flat.sh"},
      {"1.9.3 against 1.9.3 is not", {{"/latest.json", manifestRoute(flatManifest("1.9.3"))}}, {"/latest.json"},
       "1.9.3"},
      {"an older version is not", {{"/latest.json", manifestRoute(flatManifest("1.9.2"))}}, {"/latest.json"},
       "1.9.3"},
      {"the build's own version is not", {{"/latest.json", manifestRoute(flatManifest("2.0.6"))}},
       {"/latest.json"}, "2.0.6"},
      {"a pre-release of the current version is not",
       {{"/latest.json", manifestRoute(flatManifest("2.0.6-rc.1"))}}, {"/latest.json"}, "2.0.6"},
      {"the release after a pre-release is", {{"/latest.json", manifestRoute(flatManifest("2.0.6"))}},
       {"/latest.json"}, "2.0.6-rc.1", "2.0.6", "https://127.0.0.1/packages/flat.sh"},
      {"platforms holding only linux-x86_64", {{"/latest.json", manifestRoute(linuxOnly)}}, {"/latest.json"},
       "1.9.3", "2.0.0", "https://127.0.0.1/l.sh"},
      {"the installer kind's entry first", {{"/latest.json", manifestRoute(debAndPlain)}}, {"/latest.json"},
       "1.9.3", "2.0.0", "https://127.0.0.1/l.deb", "", false, {}, Platform{"linux", "x86_64", "deb"}},
      {"platforms for another system only", {{"/latest.json", manifestRoute(windowsOnly)}}, {"/latest.json"},
       "1.9.3", "", "",
       "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object"},
      {"platforms for another system, but no newer version", {{"/latest.json", manifestRoute(windowsOnly)}},
       {"/latest.json"}, "2.0.0"},
      {"flat manifest without signature", {{"/latest.json", manifestRoute(withoutSignature)}}, {"/latest.json"},
       "1.9.3", "", "", "the `signature` field was not set on the updater response"},
      {"bad pub_date",
       {{"/latest.json", manifestRoute(json{{"version", "2.0.0"}, {"pub_date", "1 May 2024"}, {"url", "https://x.test/p"},
                                            {"signature", "c2ln"}})}},
       {"/latest.json"}, "1.9.3", "", "", "invalid value for `pub_date`: ", true},
      {"not JSON", {{"/latest.json", {{"status", 200}, {"body", "<html>"}}}}, {"/latest.json"}, "1.9.3", "", "",
       "invalid release JSON: ", true},
      {"an invalid manifest, then a valid one",
       {{"/a.json", manifestRoute(withoutSignature)}, {"/b.json", manifestRoute(flatManifest("2.0.0"))}},
       {"/a.json", "/b.json"}, "1.9.3", "2.0.0", "https://127.0.0.1/packages/flat.sh", "", false,
       Paths{"/a.json", "/b.json"}},
      {"an invalid manifest is not forgotten for a later 500",
       {{"/a.json", manifestRoute(withoutSignature)}, {"/b.json", {{"status", 500}}}}, {"/a.json", "/b.json"},
       "1.9.3", "", "", "the `signature` field was not set on the updater response", false, Paths{"/a.json", "/b.json"}},
      {"a 2xx other than 200 carries a manifest too", {{"/latest.json", manifestRoute(flatManifest("2.0.0"), 203)}},
       {"/latest.json"}, "1.9.3", "2.0.0", "https://127.0.0.1/packages/flat.sh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().setRoutes(c.routes);
    // One server serves the whole table, so without this the paths of earlier rows would be
    // counted against the current one.
    server().clearLog();
    auto settings = config(c.endpoints, c.current);
    settings.platform = c.platform;
    const auto created = Updater::create(settings);
    // Every row has a valid configuration, so expected errors must come from check() and not from
    // create(). A failed ASSERT leaves the whole test, and the remaining rows do not run.
    ASSERT_TRUE(created.has_value()) << created.error();
    const auto checked = created->check();
    if (!c.error.empty()) {
      ASSERT_FALSE(checked.has_value());
      if (c.prefix) {
        EXPECT_TRUE(checked.error().starts_with(c.error)) << checked.error();
      } else {
        EXPECT_EQ(checked.error(), c.error);
      }
    } else {
      ASSERT_TRUE(checked.has_value()) << checked.error();
      if (c.version.empty()) {
        // The streamed version is evaluated only if the expectation fails, which is exactly when
        // there is an update to dereference.
        EXPECT_FALSE(checked->has_value()) << (*checked)->version;
      } else {
        ASSERT_TRUE(checked->has_value());
        EXPECT_EQ((*checked)->version, c.version);
        EXPECT_EQ((*checked)->url, c.url);
      }
    }
    if (c.requested) {
      EXPECT_EQ(server().requestedPaths(), *c.requested);
    }
  }
}

// A release host cannot make the updater hold an answer of any size in
// memory: a manifest or a package over its limit fails, whether the server
// says its length up front or not.
TEST_F(UpdateCheckTest, AnswersOverTheSizeLimitsAreRefused) {
  // A valid manifest, padded with notes past the limit.
  json big = flatManifest("2.0.0");
  // The notes alone fill the limit, so the field names, quotes and other values around them push
  // the whole body over it.
  big["notes"] = std::string(kManifestSizeLimit, 'n');
  const std::string bigManifest = big.dump();
  // The size is spelled out in the message, so a change to kManifestSizeLimit has to be matched
  // here.
  const std::string manifestError =
      "the release JSON from " + server().url("/latest.json") + " is larger than 256 KiB";
  struct Row {
    std::string name;
    json route;
  };
  // With a length the client can refuse before reading the body. A chunked answer carries no
  // length, so the excess shows only while the bytes are counted.
  const Row rows[] = {
      {"with its length", {{"status", 200}, {"body", bigManifest}}},
      {"in chunks", {{"status", 200}, {"body", bigManifest}, {"chunked", true}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server().setRoutes({{"/latest.json", row.route}});
    const auto checked = updater({"/latest.json"}).check();
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), manifestError);
  }

  // Just under the limit is still read.
  big["notes"] = std::string(kManifestSizeLimit - (bigManifest.size() - kManifestSizeLimit) - 1, 'n');
  // The bytes around the notes number bigManifest.size() minus the limit. With 150 such bytes, the
  // notes get the limit minus 151, and the whole body is the limit minus 1. This holds because the
  // letter n needs no escaping in JSON.
  ASSERT_LT(big.dump().size(), kManifestSizeLimit);
  // Sent in chunks, so the path that counts bytes is also shown to accept a body that fits.
  server().setRoutes({{"/latest.json", {{"status", 200}, {"body", big.dump()}, {"chunked", true}}}});
  const auto fits = updater({"/latest.json"}).check();
  ASSERT_TRUE(fits.has_value()) << fits.error();
  EXPECT_TRUE(fits->has_value());

  // A package that announces more than the limit is not read at all.
  json huge = fileRoute("small-package", "#!/bin/sh\n");
  // The real body is a ten-byte script; only the announced length is too large, so the expected
  // error must come from the announcement.
  huge["declared_length"] = kPackageSizeLimit + 1;
  server().setRoutes({{"/download/package", huge}});
  // Built by hand because download() takes its address from the update, not from the endpoints.
  // The error expected below concerns size, so the signature plays no part in it.
  const Update update{"1.9.3", "2.0.0", std::nullopt, std::nullopt, server().url("/download/package"), "cA=="};
  const auto downloaded = updater({"/latest.json"}).download(update);
  ASSERT_FALSE(downloaded.has_value());
  EXPECT_EQ(downloaded.error(),
            "the update package from " + server().url("/download/package") + " is larger than 256 MiB");
}

// The redirect goes to this very server over plain HTTP; the client refuses
// to follow it rather than failing on the way.
TEST_F(UpdateCheckTest, RefusesARedirectToPlainHttp) {
  // Same host and port as the HTTPS endpoint, so the scheme is the only thing that changes in the
  // redirect.
  const std::string plain = "http://127.0.0.1:" + std::to_string(server().port()) + "/latest.json";
  server().setRoutes({{"/moved.json", {{"status", 302}, {"headers", {{"Location", plain}}}}},
                      {"/latest.json", manifestRoute(flatManifest("2.0.0"))}});
  const auto checked = updater({"/moved.json"}).check();
  ASSERT_FALSE(checked.has_value());
  // The error names the endpoint that was asked, not the address it redirected to.
  EXPECT_TRUE(checked.error().starts_with("request to " + server().url("/moved.json") + " failed: "))
      << checked.error();
  // This wording is specific to a barred protocol. A refused connection or a broken handshake
  // would also fail the check, but would not contain it.
  EXPECT_NE(checked.error().find("\"http\" not supported or disabled"), std::string::npos) << checked.error();
  EXPECT_EQ(server().requestedPaths(), std::vector<std::string>{"/moved.json"});
}

TEST_F(UpdateCheckTest, TheUpdateCarriesTheManifestsDetails) {
  server().setRoutes({{"/latest.json", manifestRoute(flatManifest("v2.0.7"))}});
  const auto checked = updater({"/latest.json"}, "2.0.6").check();
  ASSERT_TRUE(checked.has_value()) << checked.error();
  ASSERT_TRUE(checked->has_value());
  // Comparing the whole struct covers every field at once: v2.0.7 arrives as 2.0.7, while the date
  // and signature are passed on exactly as the manifest wrote them.
  const Update expected{"2.0.6", "2.0.7", "Bug fixes.", "2024-05-01T12:00:00Z", "https://127.0.0.1/packages/flat.sh",
                        "ZmxhdA=="};
  EXPECT_EQ(**checked, expected);
}

TEST_F(UpdateCheckTest, AsksForJsonAndNamesTheUpdater) {
  // 204 is enough here, since the headers under test are sent before any answer comes back.
  server().setRoutes({{"/latest.json", {{"status", 204}}}});
  ASSERT_TRUE(updater({"/latest.json"}, "2.0.6").check().has_value());
  const auto requests = server().requests();
  // Must stop the test on a mismatch, because the lines below index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["headers"]["Accept"], "application/json");
  EXPECT_EQ(requests[0]["headers"]["User-Agent"], "tessaly-updater/2.0.6");
}

TEST_F(UpdateCheckTest, FillsTheEndpointTemplateWithTheVersionPercentEncoded) {
  // With no routes the server answers 404 and the check fails; only the path that was asked for
  // matters.
  server().setRoutes({});
  // Braces in the path are percent-encoded by the URL parser, those in the
  // query are not; both forms are filled.
  const std::string endpoint =
      server().url("/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}/latest.json?v={{current_version}}");
  // The plus sign is the reason for this version: left bare in a query it is commonly read as a
  // space, so it has to arrive as %2B in both places.
  EXPECT_FALSE(updater({endpoint}, "2.0.6+build.5").check().has_value());
  EXPECT_EQ(server().requestedPaths(),
            std::vector<std::string>{"/linux/x86_64/2.0.6%2Bbuild.5/deb/latest.json?v=2.0.6%2Bbuild.5"});
}

TEST_F(UpdateCheckTest, RefusesEndpointsThatAreMissingOrNotHttps) {
  struct Case {
    std::vector<std::string> endpoints;
    std::string current;
    std::string error;
  };
  const std::string insecure = "The configured updater endpoint must use a secure protocol like `https`.";
  // These are refused by create(), before a check exists. One insecure entry rejects the whole
  // list even when a valid endpoint precedes it, as the third row shows. "latest.json" lacks the
  // leading slash that marks a path on the test server, so it reaches the parser as written and
  // has no scheme.
  const Case cases[] = {
      {{}, "2.0.6", "Updater does not have any endpoints set."},
      {{"http://127.0.0.1:" + std::to_string(server().port()) + "/latest.json"}, "2.0.6", insecure},
      {{"/latest.json", "http://127.0.0.1:" + std::to_string(server().port()) + "/latest.json"}, "2.0.6", insecure},
      {{"ftp://127.0.0.1/latest.json"}, "2.0.6", insecure},
      {{"latest.json"}, "2.0.6", "invalid updater endpoint \"latest.json\": missing scheme"},
      {{"/latest.json"}, "2.0", "invalid current version \"2.0\": missing patch version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const auto created = Updater::create(config(c.endpoints, c.current));
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), c.error);
  }
  // Validation happens without contacting any endpoint, including the valid one in the mixed list.
  EXPECT_TRUE(server().requests().empty());
}

TEST_F(UpdateCheckTest, TrustsOnlyTheGivenAuthorityAndChecksTheHostName) {
  // A valid, newer manifest is served throughout, so trust is the only thing left that can make a
  // check fail.
  server().setRoutes({{"/latest.json", manifestRoute(flatManifest("2.0.0"))}});

  // The system's authorities do not know the test authority.
  auto systemTrust = config({"/latest.json"});
  // Dropping the bundle makes the client fall back to the system's authorities.
  systemTrust.caBundle.reset();
  const auto untrusted = Updater::create(systemTrust)->check();
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_TRUE(untrusted.error().starts_with("request to " + server().url("/latest.json") + " failed: "))
      << untrusted.error();

  // A certificate from the trusted authority, but for another name.
  testing::HttpsServer otherName(work_.path(), certificates_->otherNameCertificate, certificates_->otherNameKey);
  otherName.setRoutes({{"/latest.json", manifestRoute(flatManifest("2.0.0"))}});
  const auto mismatch = updater({otherName.url("/latest.json")}).check();
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_TRUE(mismatch.error().starts_with("request to " + otherName.url("/latest.json") + " failed: "))
      << mismatch.error();

  // Certificate checks belong to the TLS handshake, which precedes the HTTP request. Empty logs on
  // both servers show that the client broke off before asking for anything.
  EXPECT_TRUE(server().requests().empty());
  EXPECT_TRUE(otherName.requests().empty());
  // The same server is fine once its authority is trusted.
  EXPECT_TRUE(updater({"/latest.json"}).check().has_value());
}

}  // namespace
}  // namespace tessaly::updates
