// The quoting of Exec lines and the escapes of string values in desktop
// entries, the program path an autostart entry names and when an entry is
// rewritten, and the hand-over message of a second start: pure functions of
// the GTK backend, as tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "shell/gtk/desktop_entry.h"
#include "shell/gtk/handover.h"

namespace tessaly::shell::internal {
namespace {

// Spaces, controls and shell characters bring on the double quotes, and inside them a quote,
// dollar, backtick or backslash gets a backslash. Percent signs are doubled whether or not quotes
// are needed: 100% stays bare as 100%%, while "50% off" gets both treatments. An empty argument
// becomes a bare pair of quotes, since it would otherwise vanish from the command line.
TEST(ExecQuoting, QuotesOnlyWhatNeedsItAndEscapesInsideQuotes) {
  struct Row {
    const char* argument;
    const char* quoted;
  };
  const Row rows[] = {
      {"/usr/bin/tessaly", "/usr/bin/tessaly"},
      {"--start-minimised", "--start-minimised"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"/opt/My App/tessaly", "\"/opt/My App/tessaly\""},
      {"it's", "\"it's\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"$HOME", "\"\\$HOME\""},
      {"`id`", "\"\\`id\\`\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"100%", "100%%"},
      {"%u", "%%u"},
      {"50% off", "\"50%% off\""},
      {"a;b&c|d", "\"a;b&c|d\""},
      {"<in>", "\"<in>\""},
      {"~user", "\"~user\""},
      {"glob*?", "\"glob*?\""},
      {"#hash", "\"#hash\""},
      {"(sub)", "\"(sub)\""},
      {"tab\there", "\"tab\there\""},
      {"new\nline", "\"new\nline\""},
      {"key=value", "key=value"},
      {"\xC3\xBC", "\xC3\xBC"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(quoteExecArgument(row.argument), row.quoted) << "argument: " << row.argument;
  }
}

// A second, separate layer from the Exec quoting: double quotes pass unchanged here, and a space
// becomes \s only at the start of a value, where a reader of the file would strip it.
TEST(StringValue, EscapesBackslashesControlsAndALeadingSpace) {
  struct Row {
    const char* value;
    const char* escaped;
  };
  const Row rows[] = {
      {"Tessaly", "Tessaly"},        {"a\\b", "a\\\\b"},     {"a\nb", "a\\nb"},  {"a\tb", "a\\tb"},
      {"a\rb", "a\\rb"},             {" lead", "\\slead"},   {"in side", "in side"},
      {"\"q\\\"\"", "\"q\\\\\"\""},  {"", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(escapeStringValue(row.value), row.escaped) << "value: " << row.value;
}

TEST(AutostartEntry, StartsTheProgramWithItsArguments) {
  // The backslash of the second argument goes through both layers in turn: quoting makes one into
  // two, then string escaping doubles those, so four stand in the file. Swapping or dropping a
  // layer changes that count.
  EXPECT_EQ(autostartEntry("Tessaly", "/opt/Tessaly App/tessaly", {"--start-minimised", "a\\b"}),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Tessaly\n"
            "Exec=\"/opt/Tessaly App/tessaly\" --start-minimised \"a\\\\\\\\b\"\n"
            "X-GNOME-Autostart-enabled=true\n");
}

// Highest byte first; each cast keeps the low eight bits of its shift, so 4097 gives the bytes 0,
// 0, 16, 1. Built apart from the encoder, so that the expected messages don't rest on the code
// under test.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

TEST(Handover, EncodesLengthPrefixedStringsAndDecodesThemBack) {
  // The odd cases are no arguments at all, an empty argument and one holding a NUL. That one needs
  // its length of 10 spelled out, or the string would end at the NUL.
  const Handover rows[] = {
      {{}, ""},
      {{"/usr/bin/tessaly"}, "/home/user"},
      {{"/usr/bin/tessaly", "", "two words", std::string("nul\0inside", 10)}, "/"},
      {{"/usr/bin/tessaly"}, "/home/user", "kwin-activation-1234"},
      {{}, "", "_TIME42"},
  };
  for (const Handover& row : rows) {
    const std::string bytes = encodeHandover(row);
    // The result has two layers: an error for a message that can never be valid, and an empty
    // optional for one that is merely incomplete.
    auto decoded = decodeHandover(bytes);
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_TRUE(decoded->has_value());
    EXPECT_EQ(**decoded, row);
    // Every shorter prefix is a message still on its way.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
      // A cut at 0 is no input at all, and that too must read as unfinished, not as an error. The
      // loop stops one byte short of the whole message.
      auto partial = decodeHandover(std::string_view(bytes).substr(0, cut));
      ASSERT_TRUE(partial) << "cut at " << cut;
      EXPECT_FALSE(partial->has_value()) << "cut at " << cut;
    }
  }
  // The layout is the argument count, each argument behind its length, then the working directory
  // behind its own: 4 + 4 + 2 + 4 + 1 = 15 bytes here.
  EXPECT_EQ(encodeHandover({{"ab"}, "/"}), be32(1) + be32(2) + "ab" + be32(1) + "/");
  // The token rides in the working directory's string, behind a NUL, so
  // that a running instance of an earlier version still takes the message.
  EXPECT_EQ(encodeHandover({{"ab"}, "/", "tok"}), be32(1) + be32(2) + "ab" + be32(5) + std::string("/\0tok", 5));
  // A directory string without a NUL is complete as it stands and yields an empty token.
  auto earlier = decodeHandover(be32(1) + be32(2) + "ab" + be32(1) + "/");
  ASSERT_TRUE(earlier && earlier->has_value());
  EXPECT_EQ((*earlier)->activationToken, "");
}

TEST(Handover, RefusesMessagesBeyondItsBounds) {
  struct Row {
    const char* name;
    std::string bytes;
    const char* error;
  };
  // Counts and lengths are refused as soon as they are read: 4097 arguments are turned down
  // although none follows, where a decoder without the limit would wait for more. The overlong
  // message is all zeros, whose first eight bytes alone would form a whole message, yet the error
  // names its length, so the size is checked first.
  const Row rows[] = {
      {"too many arguments", be32(4097), "handover: too many arguments"},
      {"a string longer than a message", be32(1) + be32(2 << 20), "handover: message too long"},
      {"bytes after the end", encodeHandover({{"a"}, "/"}) + "x", "handover: bytes after the message"},
      {"a message too long", std::string((1 << 20) + 1, '\0'), "handover: message too long"},
      {"a NUL with no token after it", be32(0) + be32(2) + std::string("/\0", 2), "handover: an empty activation token"},
  };
  for (const Row& row : rows) {
    auto decoded = decodeHandover(row.bytes);
    ASSERT_FALSE(decoded) << row.name;
    EXPECT_EQ(decoded.error(), row.error) << row.name;
  }
}

TEST(AutostartEntry, IsRewrittenOnlyWhenItStartsSomethingElse) {
  namespace fs = std::filesystem;
  const fs::path program = "/usr/bin/tessaly";
  // Made without arguments, like the refresh calls below, so an entry that adds --start-minimised
  // counts as starting something else.
  const std::string ours = autostartEntry("Tessaly", program, {});
  struct Row {
    const char* what;
    std::string existing;
    std::optional<std::string> rewritten;
  };
  // No value means the file is left alone, which an equal Exec is enough for, whatever the other
  // keys say. A rewrite replaces the entry but carries over the keys by which a desktop switched
  // it off, so it stays off. The key must be exactly Exec: TryExec merely ends in that word.
  const Row rows[] = {
      {"the same entry", ours, std::nullopt},
      {"the same Exec among other keys", "[Desktop Entry]\nName=Mine\nComment=kept\nExec=/usr/bin/tessaly\n",
       std::nullopt},
      {"an entry of a build folder", autostartEntry("Tessaly", "/home/u/src/tessaly/build/src/app/tessaly", {}), ours},
      {"an entry of a replaced program", "[Desktop Entry]\nExec=\"/usr/bin/tessaly (deleted)\"\n", ours},
      {"the program with other arguments", autostartEntry("Tessaly", program, {"--start-minimised"}), ours},
      {"an entry without Exec", "[Desktop Entry]\nType=Application\n", ours},
      {"an empty file", "", ours},
      {"switched off by the desktop",
       "[Desktop Entry]\nExec=/opt/old/tessaly\nX-GNOME-Autostart-enabled=false\n",
       "[Desktop Entry]\nType=Application\nName=Tessaly\nExec=/usr/bin/tessaly\nX-GNOME-Autostart-enabled=false\n"},
      {"hidden by the desktop", "[Desktop Entry]\nExec=/opt/old/tessaly\nHidden=true\n", ours + "Hidden=true\n"},
      {"an Exec key's look-alike is no Exec", "[Desktop Entry]\nExecutable=/usr/bin/tessaly\nTryExec=/usr/bin/tessaly\n",
       ours},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(refreshedAutostartEntry(row.existing, "Tessaly", program, {}), row.rewritten) << row.what;
  }
}

// The program's path as a user starts it, in a folder of real files: the
// program, a link to it (as /usr/bin/x -> /opt/x/x), and another program.
TEST(LaunchedProgram, NamesThePathTheUserStartsAndNeverAReplacedFile) {
  namespace fs = std::filesystem;
  // mkdtemp writes the generated name over the X's, so this has to be a writable array.
  char pattern[] = "/tmp/tessaly-launched.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  fs::create_directories(root / "opt" / "tessaly");
  fs::create_directories(root / "bin");
  fs::create_directories(root / "other");
  const fs::path real = root / "opt" / "tessaly" / "tessaly";
  std::ofstream(real) << "program";
  fs::create_symlink(real, root / "bin" / "tessaly");
  std::ofstream(root / "other" / "tessaly") << "another program";
  const std::string exe = real.string();
  // The other program's folder comes first, so a search for "tessaly" along this list meets the
  // wrong file before the link.
  const std::string path = (root / "other").string() + ":" + (root / "bin").string();

  struct Row {
    const char* what;
    std::string exe;
    std::string argv0;
    std::string pathVariable;
    fs::path expected;
  };
  // A link is kept rather than resolved, and dots are folded away, since paths compare by their
  // text. When argv0 leads nowhere or to a different program, the executable's own path is the
  // answer, without the " (deleted)" that Linux adds once the file is replaced.
  const Row rows[] = {
      {"started by its own path", exe, exe, path, real},
      {"started through a link", exe, (root / "bin" / "tessaly").string(), path, root / "bin" / "tessaly"},
      {"started relative to the working folder", exe, "bin/../bin/tessaly", path, root / "bin" / "tessaly"},
      {"found through PATH", exe, "tessaly", (root / "bin").string(), root / "bin" / "tessaly"},
      {"PATH's first match is another program", exe, "tessaly", path, real},
      {"a relative PATH folder is taken from the working folder", exe, "tessaly", "bin", root / "bin" / "tessaly"},
      {"argv0 names nothing", exe, (root / "nothing").string(), path, real},
      {"no argv0", exe, "", path, real},
      {"the file was replaced by an upgrade", exe + " (deleted)", "tessaly", (root / "bin").string(),
       root / "bin" / "tessaly"},
      {"replaced, argv0 says nothing", exe + " (deleted)", "x", path, real},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(launchedProgram(row.exe, row.argv0, row.pathVariable, root), row.expected) << row.what;
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace tessaly::shell::internal
