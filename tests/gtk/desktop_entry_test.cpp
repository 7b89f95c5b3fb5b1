// The quoting of Exec lines and the escapes of string values in desktop
// entries, and the hand-over message of a second start: pure functions of
// the GTK backend, as tables.
#include <gtest/gtest.h>

#include "shell/gtk/desktop_entry.h"
#include "shell/gtk/handover.h"

namespace tessaly::shell::internal {
namespace {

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
  EXPECT_EQ(autostartEntry("Tessaly", "/opt/Tessaly App/tessaly", {"--start-minimised", "a\\b"}),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Tessaly\n"
            "Exec=\"/opt/Tessaly App/tessaly\" --start-minimised \"a\\\\\\\\b\"\n"
            "X-GNOME-Autostart-enabled=true\n");
}

std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

TEST(Handover, EncodesLengthPrefixedStringsAndDecodesThemBack) {
  const Handover rows[] = {
      {{}, ""},
      {{"/usr/bin/tessaly"}, "/home/user"},
      {{"/usr/bin/tessaly", "", "two words", std::string("nul\0inside", 10)}, "/"},
  };
  for (const Handover& row : rows) {
    const std::string bytes = encodeHandover(row);
    auto decoded = decodeHandover(bytes);
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_TRUE(decoded->has_value());
    EXPECT_EQ(**decoded, row);
    // Every shorter prefix is a message still on its way.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
      auto partial = decodeHandover(std::string_view(bytes).substr(0, cut));
      ASSERT_TRUE(partial) << "cut at " << cut;
      EXPECT_FALSE(partial->has_value()) << "cut at " << cut;
    }
  }
  EXPECT_EQ(encodeHandover({{"ab"}, "/"}), be32(1) + be32(2) + "ab" + be32(1) + "/");
}

TEST(Handover, RefusesMessagesBeyondItsBounds) {
  struct Row {
    const char* name;
    std::string bytes;
    const char* error;
  };
  const Row rows[] = {
      {"too many arguments", be32(4097), "handover: too many arguments"},
      {"a string longer than a message", be32(1) + be32(2 << 20), "handover: message too long"},
      {"bytes after the end", encodeHandover({{"a"}, "/"}) + "x", "handover: bytes after the message"},
      {"a message too long", std::string((1 << 20) + 1, '\0'), "handover: message too long"},
  };
  for (const Row& row : rows) {
    auto decoded = decodeHandover(row.bytes);
    ASSERT_FALSE(decoded) << row.name;
    EXPECT_EQ(decoded.error(), row.error) << row.name;
  }
}

}  // namespace
}  // namespace tessaly::shell::internal
