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
#include <thread>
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
    config.platform = Platform{"linux", "x86_64", "unknown"};
    config.appArgs = std::vector<std::string>{"--start-minimised"};
    config.caBundle = certificates_->caCertificate;
    config.tempRoot = work_ / "tmp";
    config.endProcess = [this] { ++endProcessCalls_; };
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

  // A shell script that writes its own path and its arguments, one a line,
  // to `record` once it runs.
  static std::string recordingInstaller(const std::filesystem::path& record) {
    return "#!/bin/sh\n"
           "{ printf '%s\\n' \"$0\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
           record.string() + ".part'\nmv '" + record.string() + ".part' '" + record.string() + "'\n";
  }

  // The lines of `record` once the installer has written it (it runs
  // detached, so it may finish after the call that started it has returned).
  static std::optional<std::vector<std::string>> waitForRecord(const std::filesystem::path& record) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(record)) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<std::string> lines;
    const std::string text = readOrThrow(record);
    std::size_t start = 0;
    while (start < text.size()) {
      const auto end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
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
  int endProcessCalls_ = 0;
};

}  // namespace tessaly::updates::testing
