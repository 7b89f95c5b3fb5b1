/*
 * Pins down what would be run to install a downloaded package. The tests follow the decisions in
 * order: the package's first bytes give its kind, a configured name gives the mode, and two
 * builders turn path, mode and the program's own arguments into a file, an argument list and one
 * parameter string. Quoting is tested by itself because the parameter strings rest on it. Nothing
 * is launched and no state is shared, so the tests can run in any order.
 */
#include "updates/installer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaly::updates {
namespace {

TEST(InstallerKind, TheCompoundFileSignatureMarksAnMsiPackage) {
  const std::string msiMagic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  // The bare eight bytes are enough and seven are not, so the check needs the whole signature and
  // nothing after it. Whatever does not match, even an empty package, counts as Executable.
  const std::pair<std::string, InstallerKind> cases[] = {
      {msiMagic + "rest of the package", InstallerKind::Msi},
      {msiMagic, InstallerKind::Msi},
      {msiMagic.substr(0, 7), InstallerKind::Executable},
      {"MZ\x90\x00", InstallerKind::Executable},
      {"#!/bin/sh\n", InstallerKind::Executable},
      {"", InstallerKind::Executable},
  };
  // Some packages hold bytes that do not print, so a failure reports the length, which differs in
  // each row: 27 for the first, 7 for the cut-off signature.
  for (const auto& [package, kind] : cases) EXPECT_EQ(installerKindOf(package), kind) << package.size();
}

TEST(InstallMode, ParsesTheConfiguredNames) {
  EXPECT_EQ(parseInstallMode("passive"), InstallMode::Passive);
  EXPECT_EQ(parseInstallMode("quiet"), InstallMode::Quiet);
  EXPECT_EQ(parseInstallMode("basicUi"), InstallMode::BasicUi);
  // Names match case-sensitively. The assertion stops the test here, because reading the error of
  // a successful result is not allowed.
  ASSERT_FALSE(parseInstallMode("Passive").has_value());
  EXPECT_EQ(parseInstallMode("Passive").error(), "unknown install mode \"Passive\"");
}

// What a Windows program reads back from the quoted text is the argument
// itself; each row is checked against the splitting rules by hand.
TEST(WindowsCommandLine, QuotesOnlyWhereTheSplittingRulesNeedIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"--start-minimised", "--start-minimised"},
      {"/P", "/P"},
      {"C:\\Program Files\\Tessaly\\tessaly.exe", "\"C:\\Program Files\\Tessaly\\tessaly.exe\""},
      {"C:\\plain\\path\\", "C:\\plain\\path\\"},
      {"C:\\with space\\", "\"C:\\with space\\\\\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"tab\there", "\"tab\there\""},
      {"line\nbreak", "\"line\nbreak\""},
  };
  for (const auto& [argument, quoted] : cases) EXPECT_EQ(quoteWindowsArgument(argument), quoted) << argument;
  EXPECT_EQ(windowsCommandLine({"/ARGS", "two words", "x"}), "/ARGS \"two words\" x");
  EXPECT_EQ(windowsCommandLine({}), "");
}

TEST(InstallerCommand, BuildsTheMsiAndExecutableCommandLines) {
  const std::string msi = "C:\\Users\\Ann\\AppData\\Local\\Temp\\tessaly-update.ab12\\Tessaly_2.0.7_x64.msi";
  const std::string exe = "C:\\Users\\Ann Lee\\AppData\\Local\\Temp\\tessaly-update.ab12\\setup.exe";
  struct Case {
    std::string name;
    InstallerCommand command;
    InstallerCommand expected;
  };
  // In the parameter string the LAUNCHAPPARGS value is quoted even when empty or free of spaces,
  // but the matching list element has no such outer quotes. The executable's own path stays out of
  // its parameters, so the space in its folder needs no quoting there. BasicUi gives the
  // executable neither a mode switch nor /R.
  const Case cases[] = {
      {"msi passive",
       msiInstallerCommand("C:\\Windows", msi, InstallMode::Passive, {"--start-minimised"}),
       {"C:\\Windows\\System32\\msiexec.exe",
        {"/i", msi, "/passive", "/promptrestart", "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=--start-minimised"},
        "/i " + msi + " /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--start-minimised\""}},
      {"msi quiet, no arguments, SYSTEMROOT elsewhere",
       msiInstallerCommand("D:\\WINNT", msi, InstallMode::Quiet, {}),
       {"D:\\WINNT\\System32\\msiexec.exe",
        {"/i", msi, "/quiet", "/promptrestart", "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS="},
        "/i " + msi + " /quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""}},
      {"msi basic interface, SYSTEMROOT unset",
       msiInstallerCommand("", "C:\\T\\p.msi", InstallMode::BasicUi, {"a"}),
       {"C:\\Windows\\System32\\msiexec.exe",
        {"/i", "C:\\T\\p.msi", "/qb+", "/promptrestart", "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=a"},
        "/i C:\\T\\p.msi /qb+ /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"a\""}},
      // The program's arguments become one command line, and its quotes are
      // doubled inside the property's quotes.
      {"msi with arguments that need quotes",
       msiInstallerCommand("C:\\Windows", "C:\\A B\\p.msi", InstallMode::Passive, {"--profile", "My \"Work\""}),
       {"C:\\Windows\\System32\\msiexec.exe",
        {"/i", "C:\\A B\\p.msi", "/passive", "/promptrestart", "AUTOLAUNCHAPP=True",
         "LAUNCHAPPARGS=--profile \"My \\\"Work\\\"\""},
        "/i \"C:\\A B\\p.msi\" /passive /promptrestart AUTOLAUNCHAPP=True "
        "LAUNCHAPPARGS=\"--profile \"\"My \\\"\"Work\\\"\"\"\"\""}},
      {"executable passive",
       executableInstallerCommand(exe, InstallMode::Passive, {"--start-minimised"}),
       {exe, {"/P", "/R", "/UPDATE", "/ARGS", "--start-minimised"}, "/P /R /UPDATE /ARGS --start-minimised"}},
      {"executable quiet", executableInstallerCommand(exe, InstallMode::Quiet, {}),
       {exe, {"/S", "/R", "/UPDATE", "/ARGS"}, "/S /R /UPDATE /ARGS"}},
      {"executable basic interface", executableInstallerCommand(exe, InstallMode::BasicUi, {"x y"}),
       {exe, {"/UPDATE", "/ARGS", "x y"}, "/UPDATE /ARGS \"x y\""}},
      {"executable on this system", executableInstallerCommand("/tmp/tessaly-update.Qx9/p", InstallMode::Passive,
                                                               {"--start-minimised", "two words"}),
       {"/tmp/tessaly-update.Qx9/p",
        {"/P", "/R", "/UPDATE", "/ARGS", "--start-minimised", "two words"},
        "/P /R /UPDATE /ARGS --start-minimised \"two words\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.command.file, c.expected.file);
    EXPECT_EQ(c.command.arguments, c.expected.arguments);
    // Compared apart from the list because it is not always the list joined by the general quoting
    // rules: the msi property has its own.
    EXPECT_EQ(c.command.parameters, c.expected.parameters);
  }
}

}  // namespace
}  // namespace tessaly::updates
