// Desktop notifications on the real backend, against a notification
// service on the session bus of the test session: one that never answers
// does not hold the loop up, a service that reads markup gets the body
// escaped, and a notification the user can click tells of its click and its
// end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "child.h"
#include "engine.h"

namespace tessaly::shell::enginetest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<json> shown(const fs::path& log) {
  std::vector<json> all;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) all.push_back(json::parse(line));
  return all;
}

// The notification the service was asked to show with `summary`.
std::optional<json> shownAs(const fs::path& log, const std::string& summary) {
  for (const json& entry : shown(log)) {
    if (entry.value("summary", "") == summary) return entry;
  }
  return std::nullopt;
}

bool closedOnServer(const fs::path& log, int id) {
  for (const json& entry : shown(log)) {
    if (entry.contains("closed") && entry["closed"] == id) return true;
  }
  return false;
}

TEST(Notifications, AServiceThatNeverAnswersLeavesTheLoopRunning) {
  Backend& backend = *engine().backend;
  const fs::path log = fs::path(std::getenv("HOME")) / "held-notifications.jsonl";
  Child service(Child::Options{{"/usr/bin/python3", TESSALY_NOTIFICATION_SERVER, log.string(), "--hold", "--markup"},
                               {}, {}, {}});
  ASSERT_EQ(service.readLine(kLimit), "ready") << service.errors();

  // Shown while the loop runs on: a call that waited for the service's
  // answer would come back only when the bus gives up, with an error.
  ASSERT_TRUE(backend.showNotification("Tessaly download complete", "first.pdf saved to Downloads"));
  bool ran = false;
  ASSERT_TRUE(backend.post([&] { ran = true; }));
  EXPECT_TRUE(waitFor([&] { return ran; }));

  // The service holds the first one; the next one reaches it all the same,
  // its server-chosen name escaped for a service that reads markup.
  ASSERT_TRUE(backend.showNotification("Tessaly download complete", "<b>bold & co</b>.txt saved to Downloads"));
  ASSERT_TRUE(pollFor([&] { return shown(log).size() == 2; }));
  const auto notices = shown(log);
  EXPECT_EQ(notices[0]["app"], "Tessaly Engine Tests");
  EXPECT_EQ(notices[0]["summary"], "Tessaly download complete");
  EXPECT_EQ(notices[0]["body"], "first.pdf saved to Downloads");
  EXPECT_EQ(notices[1]["body"], "&lt;b&gt;bold &amp; co&lt;/b&gt;.txt saved to Downloads");
}

// Clickable notifications and plain notices go through the one sender, in
// the order they were asked for: only the clickable one offers the default
// action, both name the program and its icon alike. No icon theme of the
// test session has the program's icon, so neither names one.
TEST(Notifications, AClickableOneTellsOfItsClickAndEndAndTheProgramCanCloseOne) {
  Backend& backend = *engine().backend;
  const fs::path log = fs::path(std::getenv("HOME")) / "clickable-notifications.jsonl";
  Child service(
      Child::Options{{"/usr/bin/python3", TESSALY_NOTIFICATION_SERVER, log.string(), "--markup"}, {}, {}, {}});
  ASSERT_EQ(service.readLine(kLimit), "ready") << service.errors();

  int activated = 0;
  int closed = 0;
  NotificationActions actions{[&](const std::string&) { ++activated; }, [&] { ++closed; }};
  ASSERT_TRUE(backend.showActionableNotification("You have a meeting", "Room <3> & coffee", std::move(actions)));
  ASSERT_TRUE(backend.showNotification("Tessaly download complete", "a.pdf saved to Downloads"));
  ASSERT_TRUE(pollFor([&] { return shown(log).size() == 2; }));
  const auto notices = shown(log);
  EXPECT_EQ(notices[0]["summary"], "You have a meeting");
  EXPECT_EQ(notices[0]["app"], "Tessaly Engine Tests");
  EXPECT_EQ(notices[0]["icon"], "");
  EXPECT_EQ(notices[0]["desktopEntry"], "org.tessaly.EngineTests");
  EXPECT_EQ(notices[0]["body"], "Room &lt;3&gt; &amp; coffee");
  EXPECT_EQ(notices[0]["actions"], json::array({"default", "Open"}));
  EXPECT_EQ(notices[1]["summary"], "Tessaly download complete");
  EXPECT_EQ(notices[1]["desktopEntry"], "org.tessaly.EngineTests");
  EXPECT_EQ(notices[1]["icon"], "");
  EXPECT_EQ(notices[1]["actions"], json::array());

  // The user clicks it: the service reports the default action, then the
  // notification's end.
  const int serverId = notices[0]["id"];
  commandOutput(
      "gdbus call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications "
      "--method org.tessaly.TestNotifications.Invoke " +
      std::to_string(serverId) + " default");
  EXPECT_TRUE(waitFor([&] { return activated == 1 && closed == 1; }));

  // One the program takes back goes from the desktop, and its end is told
  // as well.
  int secondClosed = 0;
  auto second =
      backend.showActionableNotification("Reminder", "Soon", NotificationActions{{}, [&] { ++secondClosed; }});
  ASSERT_TRUE(second);
  std::optional<json> reminder;
  ASSERT_TRUE(pollFor([&] { return (reminder = shownAs(log, "Reminder")).has_value(); }));
  // Whether or not the service's answer has come back yet, the close
  // reaches the service.
  backend.closeNotification(*second);
  const int reminderId = (*reminder)["id"];
  EXPECT_TRUE(pollFor([&] { return closedOnServer(log, reminderId); }));
  EXPECT_TRUE(waitFor([&] { return secondClosed == 1; }));
  EXPECT_EQ(activated, 1);
}

}  // namespace
}  // namespace tessaly::shell::enginetest
