// The page zoom the user chose, kept in the settings file across restarts:
// the whole program on the in-memory backend, started twice on one
// application data folder.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "harness.h"
#include "support/temp_dir.h"
#include "webhost/page_zoom.h"
#include "webhost/run_event.h"

namespace tessaly::webhost {
namespace {

using nlohmann::json;
using testing::readFile;
using testing::WebHostHarness;

// The settings file after a start, as JSON.
json storedSettings(const WebHostHarness& harness) {
  auto text = readFile(harness.settingsPath());
  return text ? json::parse(*text) : json();
}

bool start(WebHostHarness& harness) {
  static std::atomic<bool> intercepted{false};
  auto started = harness.start(makeRunEventHandler(intercepted, nullptr));
  EXPECT_TRUE(started) << (started ? "" : started.error());
  return started.has_value();
}

TEST(ZoomAcrossRestarts, TheLevelTheUserLeftIsTheNextStartsFirst) {
  WebHostHarness first;
  ASSERT_TRUE(start(first));
  EXPECT_EQ(first.backend->view("main")->spec.zoom, 1.0);
  first.backend->changeZoom("main", 1.1);
  first.backend->changeZoom("main", 1.5);
  EXPECT_EQ(storedSettings(first)[std::string(kZoomPreferenceKey)], 1.5);

  WebHostHarness second;
  second.settingsFile = readFile(first.settingsPath());
  ASSERT_TRUE(start(second));
  EXPECT_EQ(second.backend->view("main")->spec.zoom, 1.5);
  // Back to the page's own size: nothing of the zoom stays in the file.
  second.backend->changeZoom("main", 1.0);
  EXPECT_FALSE(storedSettings(second).contains(std::string(kZoomPreferenceKey))) << storedSettings(second);

  WebHostHarness third;
  third.settingsFile = readFile(second.settingsPath());
  ASSERT_TRUE(start(third));
  EXPECT_EQ(third.backend->view("main")->spec.zoom, 1.0);
}

// Whatever the file holds under the key, the window starts at a level that
// is safe to apply, and the rest of the file is read as always.
TEST(ZoomAcrossRestarts, StoredValuesThatAreNoUsableLevelStartAtTheOwnSize) {
  struct Case {
    const char* stored;
    double zoom;
  };
  const Case cases[] = {{"0.5", 0.5}, {"3", 3.0},     {"\"1.5\"", 1.0}, {"null", 1.0}, {"true", 1.0},
                        {"0", 1.0},   {"-1.5", 1.0},  {"1e308", 1.0},   {"[1.5]", 1.0}, {"{}", 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    WebHostHarness harness;
    harness.settingsFile = std::string(R"({"alwaysOnTop": true, "kumuloZoom": )") + c.stored + "}";
    ASSERT_TRUE(start(harness));
    EXPECT_EQ(harness.backend->view("main")->spec.zoom, c.zoom);
    EXPECT_EQ(storedSettings(harness)["alwaysOnTop"], true);
  }
}

}  // namespace
}  // namespace tessaly::webhost
