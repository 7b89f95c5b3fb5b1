#include "updates/installer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace tessaly::updates {
namespace {

std::string errnoText(int error) { return std::strerror(error); }

int retryOnInterrupt(const auto& call) {
  int result = 0;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

}  // namespace

Result<InstallMode> parseInstallMode(std::string_view text) {
  if (text == "passive") return InstallMode::Passive;
  if (text == "quiet") return InstallMode::Quiet;
  if (text == "basicUi") return InstallMode::BasicUi;
  return fail("unknown install mode \"" + std::string(text) + "\"");
}

InstallerKind installerKindOf(std::string_view package) {
  static constexpr std::string_view kCompoundFile("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  return package.starts_with(kCompoundFile) ? InstallerKind::Msi : InstallerKind::Executable;
}

std::string quoteWindowsArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // The closing quote follows, so trailing backslashes are doubled.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string windowsCommandLine(const std::vector<std::string>& arguments) {
  std::string out;
  for (const auto& argument : arguments) {
    if (!out.empty()) out += ' ';
    out += quoteWindowsArgument(argument);
  }
  return out;
}

InstallerCommand msiInstallerCommand(std::string_view systemRoot, std::string_view packagePath, InstallMode mode,
                                     const std::vector<std::string>& appArgs) {
  const std::string root = systemRoot.empty() ? std::string("C:\\Windows") : std::string(systemRoot);
  const char* modeArgument = mode == InstallMode::Passive ? "/passive" : mode == InstallMode::Quiet ? "/quiet" : "/qb+";
  const std::string launchArgs = windowsCommandLine(appArgs);

  InstallerCommand command;
  command.file = root + "\\System32\\msiexec.exe";
  command.arguments = {"/i", std::string(packagePath), modeArgument, "/promptrestart", "AUTOLAUNCHAPP=True",
                       "LAUNCHAPPARGS=" + launchArgs};
  // msiexec reads a property value between double quotes, with a literal
  // quote inside written twice.
  std::string propertyValue;
  for (const char c : launchArgs) {
    propertyValue += c;
    if (c == '"') propertyValue += '"';
  }
  command.parameters = windowsCommandLine({command.arguments.begin(), command.arguments.begin() + 5}) +
                       " LAUNCHAPPARGS=\"" + propertyValue + "\"";
  return command;
}

InstallerCommand executableInstallerCommand(std::string_view packagePath, InstallMode mode,
                                            const std::vector<std::string>& appArgs) {
  InstallerCommand command;
  command.file = std::string(packagePath);
  switch (mode) {
    case InstallMode::Passive: command.arguments = {"/P", "/R"}; break;
    case InstallMode::Quiet: command.arguments = {"/S", "/R"}; break;
    case InstallMode::BasicUi: break;
  }
  command.arguments.push_back("/UPDATE");
  command.arguments.push_back("/ARGS");
  command.arguments.insert(command.arguments.end(), appArgs.begin(), appArgs.end());
  command.parameters = windowsCommandLine(command.arguments);
  return command;
}

Result<std::filesystem::path> writePackage(const std::filesystem::path& root, std::string_view fileName,
                                           std::string_view package) {
  if (fileName.empty() || fileName == "." || fileName == ".." || fileName.find('/') != std::string_view::npos) {
    return fail("write package: invalid file name \"" + std::string(fileName) + "\"");
  }
  // mkdtemp makes the folder with mode 0700 under a name nobody can guess.
  std::string pattern = (root / "tessaly-update.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return fail("create temporary folder: " + errnoText(errno));
  const std::filesystem::path folder(pattern);
  const std::filesystem::path path = folder / fileName;
  const auto failed = [&](int error) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return fail("write package: " + errnoText(error));
  };

  const int fd = retryOnInterrupt(
      [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700); });
  if (fd < 0) return failed(errno);
  std::size_t written = 0;
  while (written < package.size()) {
    const ssize_t n = ::write(fd, package.data() + written, package.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return failed(error);
    }
    written += static_cast<std::size_t>(n);
  }
  // The umask may have taken bits away at creation; the installer must be
  // executable by its owner.
  if (::fchmod(fd, 0700) != 0) {
    const int error = errno;
    ::close(fd);
    return failed(error);
  }
  if (::close(fd) != 0) return failed(errno);
  return path;
}

Result<void> startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  // Everything the children need is prepared here: after fork() a
  // multi-threaded process may only make async-signal-safe calls.
  std::vector<std::string> storage;
  storage.reserve(arguments.size() + 1);
  storage.push_back(program.string());
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& text : storage) argv.push_back(text.data());
  argv.push_back(nullptr);
  const std::string path = program.string();

  // A thread that forked while the package was still open for writing may
  // keep it open in its child for a moment; exec then reports ETXTBSY.
  constexpr int kAttempts = 50;
  for (int attempt = 1;; ++attempt) {
    std::array<int, 2> report{};
    if (::pipe2(report.data(), O_CLOEXEC) != 0) return fail("start installer: pipe: " + errnoText(errno));

    const pid_t child = ::fork();
    if (child < 0) {
      const int error = errno;
      ::close(report[0]);
      ::close(report[1]);
      return fail("start installer: fork: " + errnoText(error));
    }
    if (child == 0) {
      // The intermediate child starts a new session and leaves at once, so
      // the installer is adopted by init and never waits on this process.
      ::close(report[0]);
      ::setsid();
      const pid_t grandchild = ::fork();
      if (grandchild != 0) {
        if (grandchild < 0) {
          const int error = errno;
          [[maybe_unused]] const auto ignored = ::write(report[1], &error, sizeof error);
        }
        ::_exit(0);
      }
      sigset_t none;
      ::sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      struct sigaction standard {};
      standard.sa_handler = SIG_DFL;
      for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &standard, nullptr);
      // Descriptors of this process stay here; the installer gets only the
      // standard three.
      ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
      ::execv(path.c_str(), argv.data());
      const int error = errno;
      [[maybe_unused]] const auto ignored = ::write(report[1], &error, sizeof error);
      ::_exit(127);
    }

    ::close(report[1]);
    int status = 0;
    retryOnInterrupt([&] { return static_cast<int>(::waitpid(child, &status, 0)); });
    int error = 0;
    const int got = retryOnInterrupt([&] { return static_cast<int>(::read(report[0], &error, sizeof error)); });
    ::close(report[0]);
    if (got <= 0) return {};  // the pipe closed on exec
    if (error == ETXTBSY && attempt < kAttempts) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    return fail("start installer: " + errnoText(error));
  }
}

std::vector<std::string> currentProcessArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\0', start);
    arguments.emplace_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

}  // namespace tessaly::updates
