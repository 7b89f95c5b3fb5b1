// Desktop notifications on the real backend, against a notification
// service on the session bus of the test session: one that never answers
// does not hold the loop up, and a service that reads markup gets the body
// escaped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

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

}  // namespace
}  // namespace tessaly::shell::enginetest
