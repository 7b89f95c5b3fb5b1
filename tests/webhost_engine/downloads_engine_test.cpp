// Downloads in real WebKitGTK from the local server: the file lands in the
// session's Downloads folder under the next free name, and the notice
// reaches the desktop's notification server on the session bus; a
// connection dropped halfway gives the failure notice. No download ever
// replaces a file: two of one name at once keep both, and with every name
// taken the download fails. Each notice names the program and carries its
// icon.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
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
  const bool installed = productIconInstalled();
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
        for (const auto& line : lines(harness().notificationLog)) {
          // What a download's notice is about; the server logs more.
          const json entry = json::parse(line);
          if (!entry.contains("summary")) continue;
          json notice;
          for (const char* key : {"app", "summary", "body", "icon", "desktopEntry", "imageWidth"}) {
            notice[key] = entry.value(key, json());
          }
          seen.push_back(notice);
        }
        return seen.size() >= count;
      },
      kLimit, true);
  return seen;
}

// Loads `path` in the main window and waits for the notice it gives.
json noticeOf(const std::string& path) {
  Harness& h = harness();
  const std::size_t before = notices(0).size();
  (void)h.window().navigate(h.url(path));
  const auto seen = notices(before + 1);
  return seen.size() == before + 1 ? seen.back() : json();
}

TEST(Downloads, ATakenNameGetsTheNextNumberAndTheNoticeSaysSo) {
  Harness& h = harness();
  ASSERT_TRUE(load("/page.html"));
  fs::create_directories(h.downloads);
  std::ofstream(h.downloads / "report.pdf") << "older report";
  const std::size_t before = notices(0).size();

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
  EXPECT_EQ(noticeOf("/drop/broken.bin"), notice("Tessaly download failed", "Could not download broken.bin"));
  EXPECT_FALSE(fs::exists(h.downloads / "broken.bin")) << "the name it had claimed is free again";
}

TEST(Downloads, TwoOfOneNameAtOnceKeepBothFiles) {
  Harness& h = harness();
  ASSERT_TRUE(load("/page.html"));
  const std::size_t before = notices(0).size();
  // Each frame's download is held back by the server until the other's
  // request has come: both are in flight together.
  (void)h.window().navigate(h.url("/twins.html"));
  const auto seen = notices(before + 2);
  ASSERT_EQ(seen.size(), before + 2);
  std::vector<std::string> bodies{seen[before]["body"], seen[before + 1]["body"]};
  std::sort(bodies.begin(), bodies.end());
  EXPECT_EQ(bodies, (std::vector<std::string>{"twin (1).bin saved to Downloads", "twin.bin saved to Downloads"}));
  EXPECT_EQ(contents(h.downloads / "twin.bin"), "content of twin.bin");
  EXPECT_EQ(contents(h.downloads / "twin (1).bin"), "content of twin.bin");
}

TEST(Downloads, WithEveryNameTakenTheDownloadFailsAndTheFileStays) {
  Harness& h = harness();
  ASSERT_TRUE(load("/page.html"));
  fs::create_directories(h.downloads);
  std::ofstream(h.downloads / "full.txt") << "the user's own";
  for (int n = 1; n <= 9999; ++n) std::ofstream(h.downloads / ("full (" + std::to_string(n) + ").txt"));

  EXPECT_EQ(noticeOf("/files/full.txt"), notice("Tessaly download failed", "Could not download full.txt"));
  EXPECT_EQ(contents(h.downloads / "full.txt"), "the user's own");
  EXPECT_EQ(contents(h.downloads / "full (9999).txt"), "");
  EXPECT_FALSE(fs::exists(h.downloads / "full (10000).txt"));
  EXPECT_EQ(evaluate("location.pathname"), "/page.html");
  for (int n = 1; n <= 9999; ++n) fs::remove(h.downloads / ("full (" + std::to_string(n) + ").txt"));
}

TEST(Downloads, AServerChosenNameIsShownAsItIsNotAsMarkup) {
  Harness& h = harness();
  ASSERT_TRUE(load("/page.html"));
  // WebKit itself puts "_" for "<" and ">" in the name it suggests, not for
  // "&". The notification service reads markup: the name reaches it escaped.
  EXPECT_EQ(noticeOf("/files/%3Cb%3Ebold%20%26%20co.txt")["body"], "_b_bold &amp; co.txt saved to Downloads");
  EXPECT_EQ(contents(h.downloads / "_b_bold & co.txt"), "content of %3Cb%3Ebold%20%26%20co.txt");
}

}  // namespace
}  // namespace tessaly::webhost::enginetest
