// Helpers for the updater tests: running a command-line tool, base64, key
// pairs and signatures made with the minisign tool, and certificates made
// with openssl. Everything is made at test time inside a test's own folder.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace tessaly::updates::testing {

struct ToolRun {
  int exitCode = -1;
  std::string output;  // standard output and standard error together
};

// Runs `argv` (found on PATH) with standard input from /dev/null and waits.
inline ToolRun runTool(const std::vector<std::string>& argv) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<std::string> storage = argv;
  std::vector<char*> args;
  for (auto& a : storage) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  ToolRun run;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(out[0], buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

inline void runOrThrow(const std::vector<std::string>& argv) {
  const ToolRun run = runTool(argv);
  if (run.exitCode != 0) throw std::runtime_error(argv[0] + " failed: " + run.output);
}

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

inline std::string readOrThrow(const std::filesystem::path& path) {
  auto text = tessaly::testing::readFile(path);
  if (!text) throw std::runtime_error("cannot read " + path.string());
  return *text;
}

// "timestamp:<now>\tfile:package", as minisign writes it for a file named
// "package" signed now.
inline std::string signedNowComment() {
  return "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:package";
}

// A minisign key pair without a password, made by the minisign tool.
class MinisignKeys {
 public:
  MinisignKeys(const std::filesystem::path& dir, const std::string& name)
      : publicKeyPath_(dir / (name + ".pub")), secretKeyPath_(dir / (name + ".key")) {
    runOrThrow({"minisign", "-G", "-W", "-f", "-p", publicKeyPath_.string(), "-s", secretKeyPath_.string()});
    publicKeyFile_ = readOrThrow(publicKeyPath_);
  }

  const std::filesystem::path& publicKeyPath() const { return publicKeyPath_; }
  // The text of the public-key file and its base64 (the "pubkey" setting).
  const std::string& publicKeyFile() const { return publicKeyFile_; }
  std::string pubkeySetting() const { return base64(publicKeyFile_); }
  // The key id that the tool writes in the file's comment line, in hex,
  // padded to 16 digits (the tool leaves out leading zeros).
  std::string keyIdText() const {
    const auto lineEnd = publicKeyFile_.find('\n');
    const auto space = publicKeyFile_.rfind(' ', lineEnd);
    const std::string id = publicKeyFile_.substr(space + 1, lineEnd - space - 1);
    return std::string(16 - std::min<std::size_t>(16, id.size()), '0') + id;
  }

  // Signs `file` (prehashed unless `legacy`) and returns the signature file.
  // The trusted comment is minisign's own form, signed now, unless given.
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& trustedComment = signedNowComment()) const {
    const std::filesystem::path signature = file.string() + (legacy ? ".legacy.minisig" : ".minisig");
    std::vector<std::string> argv = {"minisign", "-S", "-s", secretKeyPath_.string(), "-m", file.string(),
                                     "-x", signature.string(), "-t", trustedComment};
    if (legacy) argv.push_back("-l");
    runOrThrow(argv);
    return readOrThrow(signature);
  }

 private:
  std::filesystem::path publicKeyPath_;
  std::filesystem::path secretKeyPath_;
  std::string publicKeyFile_;
};

// A test certificate authority and two server certificates it signed: one
// for 127.0.0.1 and one for another name only.
struct TestCertificates {
  std::filesystem::path caCertificate;
  std::filesystem::path serverCertificate;
  std::filesystem::path serverKey;
  std::filesystem::path otherNameCertificate;
  std::filesystem::path otherNameKey;

  explicit TestCertificates(const std::filesystem::path& dir) {
    caCertificate = dir / "tls-ca.pem";
    const auto caKey = dir / "tls-ca.key";
    runOrThrow({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", caKey.string(), "-out", caCertificate.string(), "-days", "2", "-subj",
                "/CN=Tessaly updater test authority", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                "keyUsage=critical,keyCertSign,cRLSign"});
    serverCertificate = dir / "tls-server.pem";
    serverKey = dir / "tls-server.key";
    issue(dir, "tls-server", "IP:127.0.0.1", serverCertificate, serverKey, caCertificate, caKey);
    otherNameCertificate = dir / "tls-other.pem";
    otherNameKey = dir / "tls-other.key";
    issue(dir, "tls-other", "DNS:elsewhere.test", otherNameCertificate, otherNameKey, caCertificate, caKey);
  }

 private:
  static void issue(const std::filesystem::path& dir, const std::string& name, const std::string& altName,
                    const std::filesystem::path& certificate, const std::filesystem::path& key,
                    const std::filesystem::path& caCertificate, const std::filesystem::path& caKey) {
    const auto request = dir / (name + ".csr");
    const auto extensions = dir / (name + ".ext");
    tessaly::testing::writeFile(extensions, "subjectAltName=" + altName +
                                                "\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                                                "extendedKeyUsage=serverAuth\n");
    runOrThrow({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                key.string(), "-out", request.string(), "-subj", "/CN=" + name});
    runOrThrow({"openssl", "x509", "-req", "-in", request.string(), "-CA", caCertificate.string(), "-CAkey",
                caKey.string(), "-CAcreateserial", "-out", certificate.string(), "-days", "2", "-extfile",
                extensions.string()});
  }
};

}  // namespace tessaly::updates::testing
