/*
 * Feeds text to the JSON parser wrapper, which returns either the parsed value or an error message
 * instead of throwing. One complete document is accepted, with white space around it; anything
 * after it, malformed syntax and invalid UTF-8 are errors.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaly {
namespace {

TEST(ParseJson, AcceptsOneDocument) {
  struct Row {
    std::string_view text;
    nlohmann::json expected;
  };
  const Row rows[] = {
      {R"({"version":"2.0.6","notes":""})", {{"version", "2.0.6"}, {"notes", ""}}},
      {" [1, 2.5, null, true] \n", nlohmann::json::array({1, 2.5, nullptr, true})},
      {"\"caf\xC3\xA9\"", "caf\xC3\xA9"},
      {"0", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text));
    const Result<nlohmann::json> parsed = parseJson(row.text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(*parsed, row.expected);
  }
}

TEST(ParseJson, RejectsMalformedInputWithTheParserMessage) {
  const std::string_view rows[] = {
      "",
      "   ",
      "{",
      "{\"a\":1,}",
      "[1, 2",
      "tru",
      "{} {}",      // trailing content
      "[1] x",      // trailing content
      "\"\xFF\"",   // not UTF-8
      "NaN",
      "{'a': 1}",
  };
  for (const std::string_view text : rows) {
    SCOPED_TRACE(std::string(text));
    const Result<nlohmann::json> parsed = parseJson(text);
    ASSERT_FALSE(parsed);
    // Just the fixed start of the message is compared, as the rest differs from row to row.
    EXPECT_EQ(parsed.error().rfind("parse error at line ", 0), 0u) << parsed.error();
  }
}

TEST(ParseJson, ANulByteDoesNotEndTheText) {
  using namespace std::string_view_literals;
  struct Row {
    std::string_view text;
    std::string_view error;
  };
  const Row rows[] = {
      {"{}\0{}"sv, "parse error at line 1, column 3: NUL byte in JSON text"},
      {"[1,\n\0]"sv, "parse error at line 2, column 1: NUL byte in JSON text"},
      {"\"a\0b\""sv, "parse error at line 1, column 3: NUL byte in JSON text"},
  };
  for (const Row& row : rows) {
    const Result<nlohmann::json> parsed = parseJson(row.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), row.error);
  }
}

}  // namespace
}  // namespace tessaly
