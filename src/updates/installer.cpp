/*
 * Prepares an update package for installation. One half is pure text work: it tells an MSI package
 * from an executable one and builds the matching command, both as an argument list and as one
 * quoted Windows command line. The other half uses POSIX calls to write the package into a fresh
 * private folder and to clear away such folders later. Both folder functions rely on the same
 * prefix and six-character suffix, so the naming must change in both together.
 */
#include "updates/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessaly::updates {
namespace {

std::string errnoText(int error) { return std::strerror(error); }

// The call must be repeatable as a whole. errno is read only after a negative result, since a
// success may leave an old value there.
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
  // The explicit length fixes the comparison at eight bytes; a shorter package cannot match and
  // counts as an executable.
  static constexpr std::string_view kCompoundFile("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  return package.starts_with(kCompoundFile) ? InstallerKind::Msi : InstallerKind::Executable;
}

std::string quoteWindowsArgument(std::string_view argument) {
  // An empty argument has to be quoted too, or it would vanish from the command line and shift
  // those after it.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string out = "\"";
  // Length of the current run of backslashes, held back until the next character shows whether
  // they need doubling. For a\"b the run is 1 when the quote arrives, so 1 * 2 + 1 = 3 backslashes
  // go out before it: two stand for the literal one, the third escapes the quote.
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
    // Testing the output is enough to place separators, because even an empty first argument adds
    // two quotes.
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
  // The first five arguments take the usual quoting; the property is appended by hand because its
  // quotes are doubled, not escaped with backslashes. For the single app argument a b, launchArgs
  // is "a b" with its quotes and the text ends in LAUNCHAPPARGS="""a b""". An argument added
  // before the property must also raise the 5.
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
  // Must stay the last flag, as whatever follows it belongs to the program. Quiet mode with --x
  // gives /S /R /UPDATE /ARGS --x.
  command.arguments.push_back("/ARGS");
  command.arguments.insert(command.arguments.end(), appArgs.begin(), appArgs.end());
  command.parameters = windowsCommandLine(command.arguments);
  return command;
}

Result<std::filesystem::path> writePackage(const std::filesystem::path& root, std::string_view fileName,
                                           std::string_view package) {
  // The name must be a single path component; with a slash or as "..", the joined path could leave
  // the new folder.
  if (fileName.empty() || fileName == "." || fileName == ".." || fileName.find('/') != std::string_view::npos) {
    return fail("write package: invalid file name \"" + std::string(fileName) + "\"");
  }
  // mkdtemp makes the folder with mode 0700 under a name nobody can guess.
  std::string pattern = (root / (std::string(kPackageFolderPrefix) + "XXXXXX")).string();
  // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string,
  // and it holds the real folder name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) return fail("create temporary folder: " + errnoText(errno));
  const std::filesystem::path folder(pattern);
  const std::filesystem::path path = folder / fileName;
  // Removes the folder with any partial file. The error comes in as a parameter because the
  // removal may overwrite errno.
  const auto failed = [&](int error) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return fail("write package: " + errnoText(error));
  };

  const int fd = retryOnInterrupt(
      [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600); });
  if (fd < 0) return failed(errno);
  std::size_t written = 0;
  // write may accept fewer bytes than asked: if 4 of 10 are taken, the next round sends the
  // remaining 6 from offset 4.
  while (written < package.size()) {
    const ssize_t n = ::write(fd, package.data() + written, package.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close may change errno.
      const int error = errno;
      ::close(fd);
      return failed(error);
    }
    written += static_cast<std::size_t>(n);
  }
  // close can still report a failed write, so the package counts as written only after it
  // succeeds. It is not retried on EINTR, because the descriptor may already be released and its
  // number reused.
  if (::close(fd) != 0) return failed(errno);
  return path;
}

// Best effort: an unreadable root or a folder that cannot be removed is passed over silently. Age
// is not checked, so the caller must make sure no installation is still using one of these
// folders.
void removeStaleUpdateFolders(const std::filesystem::path& root) {
  std::error_code error;
  std::filesystem::directory_iterator entries(root, error);
  if (error) return;
  const uid_t self = ::getuid();
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::filesystem::path path = entries->path();
    const std::string name = path.filename().string();
    if (!name.starts_with(kPackageFolderPrefix) || name.size() != kPackageFolderPrefix.size() + 6) continue;
    struct stat info {};
    // lstat looks at the entry itself, so a link to a directory fails the directory test and is
    // left alone.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != self) continue;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
}

}  // namespace tessaly::updates
