/*
 * Runs argument vectors through the command-line parser and compares the action chosen and the
 * arguments set aside. An argument the parser does not know never stops the program; it is
 * collected, and a separate function turns the collection into one printable line. The help and
 * version texts are checked against the same options and release.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaly::app {
namespace {

using Action = CommandLine::Action;
using Args = std::vector<std::string>;

struct Case {
  const char* what;
  Args args;  // after the program name
  Action action;
  // Expected in command-line order; toolkit options and the values they take are not listed.
  Args unknown;
};

TEST(CommandLine, ReadsOptionsAndSetsAsideTheRest) {
  // A toolkit option written without '=' takes the next argument as its value, whatever it looks
  // like, so "--name --help" asks for no help.
  const Case cases[] = {
      {"nothing", {}, Action::Run, {}},
      {"start minimised", {"--start-minimised"}, Action::Run, {}},
      {"help", {"--help"}, Action::Help, {}},
      {"version", {"--version"}, Action::Version, {}},
      {"the first of help and version wins", {"--version", "--help"}, Action::Version, {}},
      {"help after an unknown argument", {"--bogus", "--help"}, Action::Help, {"--bogus"}},
      {"unknown option", {"--bogus"}, Action::Run, {"--bogus"}},
      {"a near miss is not the option", {"--start-minimized", "--helpme", "-h"}, Action::Run,
       {"--start-minimized", "--helpme", "-h"}},
      {"an option's value is no switch", {"--start-minimised=yes"}, Action::Run, {"--start-minimised=yes"}},
      {"a launcher's file argument", {"%U", "/home/u/a b.txt"}, Action::Run, {"%U", "/home/u/a b.txt"}},
      {"toolkit option, joined value", {"--display=:1", "--class=X", "--g-fatal-warnings"}, Action::Run, {}},
      {"toolkit option, value apart", {"--display", ":1", "--start-minimised"}, Action::Run, {}},
      {"toolkit option's value that looks like an option", {"--name", "--help"}, Action::Run, {}},
      {"toolkit option without its value at the end", {"--start-minimised", "--display"}, Action::Run, {}},
      {"-- ends nothing", {"--", "--start-minimised", "x"}, Action::Run, {"--", "x"}},
      {"an empty argument", {""}, Action::Run, {""}},
  };
  for (const auto& c : cases) {
    Args args{"tessaly"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandLine line = parseCommandLine(args);
    EXPECT_EQ(line.action, c.action) << c.what;
    EXPECT_EQ(line.unknown, c.unknown) << c.what;
  }
}

TEST(CommandLine, TheProgramNameIsNoArgument) {
  // The first element is skipped unread, and a vector without even that element must be accepted.
  EXPECT_EQ(parseCommandLine({"--help"}).action, Action::Run);
  EXPECT_TRUE(parseCommandLine({}).unknown.empty());
}

TEST(CommandLine, IgnoredArgumentsAreNamedOnOneLine) {
  EXPECT_EQ(unknownArgumentsMessage({"--bogus"}), "ignoring an unknown argument: --bogus");
  // Control bytes become \x and two hex digits, which keeps the message on one line. The backslash
  // is escaped too, so a typed \x0a cannot be mistaken for an escaped line feed.
  EXPECT_EQ(unknownArgumentsMessage({"a", "b\nc", "\x1b[31m\\"}),
            "ignoring unknown arguments: a b\\x0ac \\x1b[31m\\x5c");
}

TEST(CommandLine, HelpListsEveryOptionAndVersionNamesTheRelease) {
  const std::string help = helpText();
  for (const char* option : {"--start-minimised", "--display=", "--help", "--version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // Searching backwards from position 0 can match at the very start and nowhere else.
  EXPECT_EQ(help.rfind("Usage: tessaly ", 0), 0U);
  EXPECT_EQ(versionText(), "Tessaly 2.0.6\n");
}

}  // namespace
}  // namespace tessaly::app
