// Verifying an update package's signature: this program's verifier against
// the minisign tool itself, on the same 100 MiB package and signatures, in
// one run. The tool reads the package from a file, so the in-process
// verifier is measured both on bytes already in memory (as after a
// download) and with the file read included. Compare bytes_per_second:
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//         -DTESSALY_BENCH=ON -DTESSALY_GTK=OFF -DBUILD_TESTING=OFF
//   cmake --build build-bench --target updates_verify_bench
//   build-bench/bench/updates_verify_bench --benchmark_repetitions=5
//         --benchmark_report_aggregates_only=true
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sodium.h>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "updates/minisign.h"

extern char** environ;

namespace {

constexpr std::size_t kPackageSize = 100u * 1024u * 1024u;

int run(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> storage = argv;
  std::vector<char*> args;
  for (auto& a : storage) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the whole file into `bytes`, reusing its memory.
void readInto(const std::filesystem::path& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path.string());
  struct stat info {};
  ::fstat(fd, &info);
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      ::close(fd);
      throw std::runtime_error("cannot read " + path.string());
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::string readWhole(const std::filesystem::path& path) {
  std::string bytes;
  readInto(path, bytes);
  return bytes;
}

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// A package, its key pair and both kinds of signature, made once.
struct Fixture {
  std::filesystem::path dir;
  std::filesystem::path package;
  std::filesystem::path publicKey;
  std::string bytes;
  std::string pubkeySetting;
  std::string prehashedSignature;  // base64 of the signature file
  std::string legacySignature;

  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaly-bench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    package = dir / "package";
    publicKey = dir / "bench.pub";
    const auto secretKey = dir / "bench.key";

    // Incompressible, reproducible content.
    bytes.resize(kPackageSize);
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      for (std::size_t b = 0; b < 8 && i + b < bytes.size(); ++b) bytes[i + b] = static_cast<char>(state >> (8 * b));
    }
    std::ofstream(package, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    if (run({"minisign", "-G", "-W", "-f", "-p", publicKey.string(), "-s", secretKey.string()}) != 0 ||
        run({"minisign", "-S", "-s", secretKey.string(), "-m", package.string(), "-x", (dir / "p.minisig").string()}) != 0 ||
        run({"minisign", "-S", "-l", "-s", secretKey.string(), "-m", package.string(), "-x",
             (dir / "l.minisig").string()}) != 0) {
      throw std::runtime_error("minisign failed");
    }
    pubkeySetting = base64(readWhole(publicKey));
    prehashedSignature = base64(readWhole(dir / "p.minisig"));
    legacySignature = base64(readWhole(dir / "l.minisig"));
  }
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

const std::string& signatureOf(bool legacy) {
  return legacy ? fixture().legacySignature : fixture().prehashedSignature;
}

void verifyInMemory(benchmark::State& state) {
  const bool legacy = state.range(0) != 0;
  const auto& f = fixture();
  for (auto _ : state) {
    const auto verified = tessaly::updates::verifyUpdateSignature(f.bytes, f.pubkeySetting, signatureOf(legacy));
    if (!verified) state.SkipWithError(verified.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kPackageSize));
}

void verifyFromFile(benchmark::State& state) {
  const bool legacy = state.range(0) != 0;
  const auto& f = fixture();
  // One buffer for all iterations, as the tool keeps one too; what is
  // measured is reading the file and verifying it.
  std::string bytes;
  readInto(f.package, bytes);
  for (auto _ : state) {
    readInto(f.package, bytes);
    const auto verified = tessaly::updates::verifyUpdateSignature(bytes, f.pubkeySetting, signatureOf(legacy));
    if (!verified) state.SkipWithError(verified.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kPackageSize));
}

void minisignTool(benchmark::State& state) {
  const bool legacy = state.range(0) != 0;
  const auto& f = fixture();
  const auto signature = (f.dir / (legacy ? "l.minisig" : "p.minisig")).string();
  for (auto _ : state) {
    if (run({"minisign", "-V", "-q", "-p", f.publicKey.string(), "-x", signature, "-m", f.package.string()}) != 0) {
      state.SkipWithError("minisign -V failed");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kPackageSize));
}

// Argument 0: prehashed ("ED"), 1: legacy ("Ed").
BENCHMARK(verifyInMemory)->ArgName("legacy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(verifyFromFile)->ArgName("legacy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(minisignTool)->ArgName("legacy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
