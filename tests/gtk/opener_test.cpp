// The opener hands addresses to the desktop's default handler. The session
// gets a handler of its own for https and mailto addresses (a desktop entry
// in its XDG_DATA_HOME and the choice in its mimeapps.list) that records
// what it was started with. This suite runs in a process of its own, so that
// GIO reads the session's handlers first after they have been written.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine.h"

namespace tessaly::shell::enginetest {
namespace {

namespace fs = std::filesystem;

const std::string kHelper = TESSALY_DESKTOP_HELPER;

struct RecordingHandler {
  RecordingHandler() {
    const fs::path data = std::getenv("XDG_DATA_HOME");
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    record = data / "opened.json";
    fs::create_directories(data / "applications");
    std::ofstream(data / "applications" / "tessaly-test-browser.desktop")
        << "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Test Browser\n"
           "Exec=" << kHelper << " --record " << record.string() << " %u\n"
           "MimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n";
    std::ofstream(config / "mimeapps.list") << "[Default Applications]\n"
                                               "x-scheme-handler/https=tessaly-test-browser.desktop\n"
                                               "x-scheme-handler/mailto=tessaly-test-browser.desktop\n";
  }
  fs::path record;
};

RecordingHandler& handler() {
  static RecordingHandler instance;
  return instance;
}

// The address the handler was started with, once it has written it.
std::optional<std::string> openedAddress() {
  const fs::path file = handler().record;
  if (!pollFor([&] { return fs::exists(file); })) return std::nullopt;
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  fs::remove(file);
  auto argv = nlohmann::json::parse(text.str()).get<std::vector<std::string>>();
  return argv.back();
}

TEST(Opener, TheDesktopsDefaultHandlerGetsTheAddress) {
  handler();
  Backend& backend = *engine().backend;
  for (const std::string url : {"https://example.test/path?q=a&b='c'#top", "mailto:someone@example.test?subject=Hi"}) {
    SCOPED_TRACE(url);
    auto opened = backend.openUrl(url);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(openedAddress(), url);
  }
}

TEST(Opener, AnAddressWithoutAHandlerIsReportedWithTheDesktopsReason) {
  handler();
  auto opened = engine().backend->openUrl("x-tessaly-nothing:anything");
  ASSERT_FALSE(opened);
  // GIO's own words ("Operation not supported" here, where no virtual file
  // system service runs either).
  EXPECT_FALSE(opened.error().empty());
}

}  // namespace
}  // namespace tessaly::shell::enginetest
