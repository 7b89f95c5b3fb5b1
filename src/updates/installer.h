// A verified update package on its way to the installer. The command lines
// of the Windows installers are pure functions so that a Windows backend and
// the tests share them; here the package goes from a private temporary
// folder to the system's package installer.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tessaly::updates {

// How much of its interface the installer shows: "passive" (progress only,
// no questions), "quiet" (nothing) or "basicUi" (the MSI basic interface).
enum class InstallMode { Passive, Quiet, BasicUi };

// "passive", "quiet", "basicUi"; anything else is an error naming it.
Result<InstallMode> parseInstallMode(std::string_view text);

// A package that starts with the compound-file signature D0 CF 11 E0 A1 B1
// 1A E1 is an MSI package; any other is run as an executable installer.
enum class InstallerKind { Msi, Executable };
InstallerKind installerKindOf(std::string_view package);

// A program to start and its arguments. `parameters` is the same argument
// list as one Windows command-line text (what ShellExecuteW takes), quoted so
// that the installer reads back exactly `arguments`.
struct InstallerCommand {
  std::string file;
  std::vector<std::string> arguments;
  std::string parameters;

  bool operator==(const InstallerCommand&) const = default;
};

// msiexec.exe from System32 under `systemRoot` (the SYSTEMROOT variable;
// "C:\Windows" when empty) with "/i", the package, the mode ("/passive",
// "/quiet", "/qb+"), "/promptrestart", "AUTOLAUNCHAPP=True" and
// "LAUNCHAPPARGS=" with the program's own arguments as one command line.
InstallerCommand msiInstallerCommand(std::string_view systemRoot, std::string_view packagePath, InstallMode mode,
                                     const std::vector<std::string>& appArgs);

// The package itself with the mode flags ("/P" "/R" passive, "/S" "/R"
// quiet, none for the basic interface), "/UPDATE", then "/ARGS" followed by
// the program's own arguments.
InstallerCommand executableInstallerCommand(std::string_view packagePath, InstallMode mode,
                                            const std::vector<std::string>& appArgs);

// One argument quoted the way Windows programs split their command line
// (CommandLineToArgvW): as it is when it needs no quotes, otherwise in double
// quotes with backslashes before a quote doubled.
std::string quoteWindowsArgument(std::string_view argument);
std::string windowsCommandLine(const std::vector<std::string>& arguments);

// The name every package folder starts with, followed by mkdtemp's suffix.
inline constexpr std::string_view kPackageFolderPrefix = "tessaly-update.";

// Creates a new folder with mode 0700 and a name of its own inside `root`
// and writes `package` there as `fileName`, readable and writable by the
// user only. Errors name the step.
Result<std::filesystem::path> writePackage(const std::filesystem::path& root, std::string_view fileName,
                                           std::string_view package);

// Removes the package folders in `root` that belong to this user: real
// folders (not links) named kPackageFolderPrefix and six characters, owned by
// this process's user. Other users' folders and anything else stay.
void removeStaleUpdateFolders(const std::filesystem::path& root);

}  // namespace tessaly::updates
