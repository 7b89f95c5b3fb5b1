// The body of a notification as the service gets it: escaped for a service
// that reads markup, unchanged for one that does not.
#include <gtest/gtest.h>

#include "shell/gtk/notification_text.h"

namespace tessaly::shell::internal {
namespace {

TEST(NotificationBody, EscapedOnlyForAServiceThatReadsMarkup) {
  struct Row {
    const char* body;
    const char* forMarkup;
  };
  const Row rows[] = {
      {"report (1).pdf saved to Downloads", "report (1).pdf saved to Downloads"},
      {"<b>x</b>.pdf saved to Downloads", "&lt;b&gt;x&lt;/b&gt;.pdf saved to Downloads"},
      {"Tom & Jerry's \"cut\".mp4", "Tom &amp; Jerry&apos;s &quot;cut&quot;.mp4"},
      {"&amp;.txt", "&amp;amp;.txt"},
      {"<a href=\"https://x.test\">click</a>", "&lt;a href=&quot;https://x.test&quot;&gt;click&lt;/a&gt;"},
      {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
      {"", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(notificationBody(row.body, true), row.forMarkup) << row.body;
    EXPECT_EQ(notificationBody(row.body, false), row.body) << row.body;
  }
}

}  // namespace
}  // namespace tessaly::shell::internal
