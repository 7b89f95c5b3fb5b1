// Downloads in real WebKitGTK from the local server: the file lands in the
// session's Downloads folder under the next free name, and the notice
// reaches the desktop's notification server on the session bus; a
// connection dropped halfway gives the failure notice. Each notice names the
// program and carries its icon.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "harness.h"

namespace tessaly::webhost::enginetest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A notice as the server gets it: from the program's name and desktop entry,
// with the icon the theme has by the program's identifier once it is
// installed, and the product icon's own 256-pixel picture before that.
json notice(const std::string& summary, const std::string& body) {
  const std::string identifier = "org.tessalyproject.tessaly";
  const bool installed = gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), identifier.c_str()) != FALSE;
  return json({{"app", "Tessaly"},
               {"summary", summary},
               {"body", body},
               {"icon", installed ? identifier : ""},
               {"desktopEntry", identifier},
               {"imageWidth", installed ? 0 : 256}});
}

// Waits for the notification server to have been given `count` notices.
std::vector<json> notices(std::size_t count) {
  std::vector<json> seen;
  waitFor(
      [&] {
        seen.clear();
        for (const auto& line : lines(harness().notificationLog)) seen.push_back(json::parse(line));
        return seen.size() >= count;
      },
      kLimit, true);
  return seen;
}

TEST(Downloads, ATakenNameGetsTheNextNumberAndTheNoticeSaysSo) {
  Harness& h = harness();
  ASSERT_TRUE(load("/page.html"));
  fs::create_directories(h.downloads);
  std::ofstream(h.downloads / "report.pdf") << "older report";
  const std::size_t before = lines(h.notificationLog).size();

  (void)h.window().navigate(h.url("/files/report.pdf"));
  const auto seen = notices(before + 1);
  ASSERT_EQ(seen.size(), before + 1);
  EXPECT_EQ(seen.back(), notice("Tessaly download complete", "report (1).pdf saved to Downloads"));
  EXPECT_EQ(contents(h.downloads / "report (1).pdf"), "content of report.pdf");
  EXPECT_EQ(contents(h.downloads / "report.pdf"), "older report");

  // The next one takes the next number; the page stays where it was.
  (void)h.window().navigate(h.url("/files/report.pdf"));
  EXPECT_EQ(notices(before + 2).back()["body"], "report (2).pdf saved to Downloads");
  EXPECT_EQ(contents(h.downloads / "report (2).pdf"), "content of report.pdf");
  EXPECT_EQ(evaluate("location.pathname"), "/page.html");
}

TEST(Downloads, ADroppedConnectionGivesTheFailureNotice) {
  Harness& h = harness();
  ASSERT_TRUE(load("/page.html"));
  const std::size_t before = lines(h.notificationLog).size();
  (void)h.window().navigate(h.url("/drop/broken.bin"));
  const auto seen = notices(before + 1);
  ASSERT_EQ(seen.size(), before + 1);
  EXPECT_EQ(seen.back(), notice("Tessaly download failed", "Could not download broken.bin"));
}

}  // namespace
}  // namespace tessaly::webhost::enginetest
