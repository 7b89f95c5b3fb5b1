#include "webhost/tray_action.h"

#include <gtest/gtest.h>

namespace tessaly::webhost {
namespace {

TEST(TrayAction, IdIsThePayloadWithoutOuterQuotes) {
  struct Case {
    std::string_view payload;
    std::string_view id;
  };
  const Case cases[] = {
      {R"("refresh")", "refresh"},      // the JSON string the tray sends
      {"refresh", "refresh"},           // the bare id
      {R"(""refresh"")", "refresh"},    // extra quotes at both ends
      {R"("""sign-out)", "sign-out"},   // only at the start
      {R"(sign-out")", "sign-out"},     // only at the end
      {R"("re"fresh")", R"(re"fresh)"}, // inner quotes stay
      {R"( "refresh" )", R"( "refresh" )"},  // white space is not trimmed
      {R"("")", ""},
      {R"(")", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trayActionId(c.payload), c.id) << "payload " << c.payload;
  }
}

}  // namespace
}  // namespace tessaly::webhost
