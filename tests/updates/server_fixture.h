// The shared set-up of the integration suites: a test certificate authority,
// a local HTTPS server that only the updater's client (given that authority)
// trusts, two minisign key pairs, and helpers to publish signed packages.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "https_server.h"
#include "support/temp_dir.h"
#include "tools.h"
#include "updates/updater.h"

namespace tessaly::updates::testing {

class UpdaterServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Requests go straight to 127.0.0.1, whatever proxy the machine has.
    ::setenv("no_proxy", "*", 1);
    ::setenv("NO_PROXY", "*", 1);
    dir_ = std::make_unique<tessaly::testing::TempDir>();
    certificates_ = std::make_unique<TestCertificates>(dir_->path());
    signer_ = std::make_unique<MinisignKeys>(dir_->path(), "signer");
    other_ = std::make_unique<MinisignKeys>(dir_->path(), "other");
    server_ = std::make_unique<HttpsServer>(dir_->path(), certificates_->serverCertificate, certificates_->serverKey);
    refused_ = std::make_unique<RefusedPort>();
  }
  static void TearDownTestSuite() {
    refused_.reset();
    server_.reset();
    other_.reset();
    signer_.reset();
    certificates_.reset();
    dir_.reset();
  }

  void SetUp() override {
    server_->setRoutes(nlohmann::json::object());
    server_->clearLog();
    std::filesystem::create_directory(work_ / "tmp");
  }

  static const HttpsServer& server() { return *server_; }

  // An updater for `endpoints` (paths on the test server, or full URLs) that
  // trusts the test authority and keeps its packages under work_/tmp.
  UpdaterConfig config(const std::vector<std::string>& endpoints, const std::string& current = "1.9.3") {
    UpdaterConfig config;
    for (const auto& endpoint : endpoints) {
      config.endpoints.push_back(endpoint.starts_with("/") ? server_->url(endpoint) : endpoint);
    }
    config.pubkey = signer_->pubkeySetting();
    config.currentVersion = current;
    config.platform = Platform{"linux", "x86_64", "deb"};
    config.caBundle = certificates_->caCertificate;
    config.tempRoot = work_ / "tmp";
    config.installPackage = [this](const std::filesystem::path& package) { return recordInstall(package); };
    return config;
  }

  Updater updater(const std::vector<std::string>& endpoints, const std::string& current = "1.9.3") {
    auto created = Updater::create(config(endpoints, current));
    if (!created) throw std::runtime_error(created.error());
    return std::move(*created);
  }

  // Writes `bytes` as a file the server can send and returns its route.
  static nlohmann::json fileRoute(const std::string& name, const std::string& bytes) {
    const auto path = dir_->path() / name;
    tessaly::testing::writeFile(path, bytes);
    return {{"status", 200}, {"body_file", path.string()}, {"headers", {{"Content-Type", "application/octet-stream"}}}};
  }

  // The base64 of the signature file that `keys` make for `bytes`, signed
  // now unless `trustedComment` says otherwise.
  static std::string signatureFor(const std::string& bytes, const MinisignKeys& keys, bool legacy = false,
                                  const std::string& trustedComment = signedNowComment()) {
    const auto path = dir_->path() / "to-sign";
    tessaly::testing::writeFile(path, bytes);
    return base64(keys.sign(path, legacy, trustedComment));
  }

  // What the package installer found when the updater handed it a package.
  struct HandedPackage {
    std::filesystem::path path;
    std::string bytes;
    unsigned folderMode = 0;
    unsigned fileMode = 0;
  };

  Result<void> recordInstall(const std::filesystem::path& package) {
    handed_.push_back({package, tessaly::testing::readFile(package).value_or(""), tessaly::testing::modeOf(package.parent_path()),
                       tessaly::testing::modeOf(package)});
    return installResult_;
  }

  std::vector<std::filesystem::path> packagesWritten() const {
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(work_ / "tmp")) entries.push_back(entry.path());
    return entries;
  }

  static inline std::unique_ptr<tessaly::testing::TempDir> dir_;
  static inline std::unique_ptr<TestCertificates> certificates_;
  static inline std::unique_ptr<MinisignKeys> signer_;
  static inline std::unique_ptr<MinisignKeys> other_;
  static inline std::unique_ptr<HttpsServer> server_;
  static inline std::unique_ptr<RefusedPort> refused_;

  tessaly::testing::TempDir work_;
  std::vector<HandedPackage> handed_;
  Result<void> installResult_;  // what the package installer answers
};

}  // namespace tessaly::updates::testing
