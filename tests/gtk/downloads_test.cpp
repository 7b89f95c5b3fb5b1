// Downloads in real WebKitGTK: the download callback is asked where a file
// goes before it is written, and told once how it ended.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <gtest/gtest.h>

#include "engine.h"

namespace tessaly::shell::enginetest {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, which never equals the 64 KiB payload.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder with a page that links to two files of no type a web view can
// show, so that following a link downloads it.
class DownloadSite {
 public:
  // The folders come first because opening an output stream does not create missing ones. Failure
  // throws, so no test runs on a half-made site.
  DownloadSite() {
    char pattern[] = "/tmp/tessaly-downloads.XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = pattern;
    fs::create_directories(root_ / "site");
    fs::create_directories(root_ / "out");
    std::ofstream(root_ / "site" / "page.html")
        << "<!doctype html><html><body><a id=\"first\" href=\"payload.zip\">first</a>"
           "<a id=\"second\" href=\"other.zip\">second</a></body></html>";
    // A fixed seed gives the same bytes on each run, so a mismatch can be reproduced.
    std::mt19937 random(7);
    for (char& byte : payload_) byte = static_cast<char>(random() & 0xff);
    std::ofstream(root_ / "site" / "payload.zip", std::ios::binary) << payload_;
    std::ofstream(root_ / "site" / "other.zip", std::ios::binary) << payload_;
  }
  ~DownloadSite() { fs::remove_all(root_); }

  std::string url(const std::string& name) const { return "file://" + (root_ / "site" / name).string(); }
  fs::path out(const std::string& name) const { return root_ / "out" / name; }
  const std::string& payload() const { return payload_; }

 private:
  fs::path root_;
  // Sized here, before the constructor's body runs: its loop only overwrites the 65536 bytes that
  // already exist, and over an empty string it would do nothing.
  std::string payload_ = std::string(64 * 1024, '\0');
};

// Matching by address keeps two downloads of one view apart. The events are copied, so the result
// stays valid while the recorder goes on growing.
std::vector<DownloadEvent> finishedOf(const Recorder& record, const std::string& url) {
  std::vector<DownloadEvent> found;
  for (const DownloadEvent& event : record.downloads) {
    if (event.kind == DownloadEvent::Kind::Finished && event.url == url) found.push_back(event);
  }
  return found;
}

TEST(Download, GoesWhereTheCallbackSaid) {
  DownloadSite site;
  WebViewSpec spec = pageSpec("/plain.html");
  spec.url = site.url("page.html");
  TestView view(spec);
  std::optional<DownloadEvent> requested;
  // The event is copied before its destination is replaced, so `requested` keeps the proposed path
  // while the backend gets the chosen one.
  view.record().onDownload = [&](DownloadEvent& event) {
    if (event.kind == DownloadEvent::Kind::Requested) {
      requested = event;
      event.destination = site.out("chosen.zip");
    }
    return true;
  };

  ASSERT_TRUE(view.evaluate("document.getElementById('first').click()"));
  ASSERT_TRUE(waitFor([&] { return !finishedOf(view.record(), site.url("payload.zip")).empty(); }));

  ASSERT_TRUE(requested);
  EXPECT_EQ(requested->url, site.url("payload.zip"));
  ASSERT_TRUE(requested->destination);
  EXPECT_EQ(requested->destination->filename(), "payload.zip") << "the proposed name is the suggested one";
  DownloadEvent finished = finishedOf(view.record(), site.url("payload.zip")).front();
  EXPECT_TRUE(finished.success);
  EXPECT_EQ(finished.destination, site.out("chosen.zip"));
  // Read only after the finished event, when the whole file should be there.
  EXPECT_EQ(readFile(site.out("chosen.zip")), site.payload());
  // The page stayed where it was.
  auto location = view.evaluate("location.href");
  EXPECT_EQ(location.value_or(""), site.url("page.html"));
}

TEST(Download, RefusedOrFailedDownloadsAreReportedAsTheyEnded) {
  struct Row {
    const char* name;
    bool allow;
    std::string destination;
    std::size_t finishedReports;  // for the first file
  };
  DownloadSite site;
  const Row rows[] = {
      {"refused by the callback", false, "refused.zip", 0},
      {"into a folder that does not exist", true, "no/such/folder/lost.zip", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WebViewSpec spec = pageSpec("/plain.html");
    spec.url = site.url("page.html");
    TestView view(spec);
    // Events other than requests pass straight through. The second file is let through in both
    // rows, whatever the row says about the first.
    view.record().onDownload = [&](DownloadEvent& event) {
      if (event.kind != DownloadEvent::Kind::Requested) return true;
      if (event.url == site.url("other.zip")) {
        // Both rows share one site, so the row's name keeps their second downloads from landing on
        // the same path.
        event.destination = site.out(std::string("sentinel-") + row.name);
        return true;
      }
      // Set even when the row refuses, which gives the check for a leftover file a path to look
      // at.
      event.destination = site.out(row.destination);
      return row.allow;
    };

    ASSERT_TRUE(view.evaluate("document.getElementById('first').click()"));
    // The recorder also stores refused requests, so this holds for both rows and shows that the
    // first click was handled before the second is made.
    ASSERT_TRUE(waitFor([&] { return !view.record().downloads.empty(); }));
    // A refused download sends no finished event, and waiting for one would only run into the time
    // limit.
    if (row.finishedReports > 0) {
      ASSERT_TRUE(waitFor([&] { return !finishedOf(view.record(), site.url("payload.zip")).empty(); }));
    }
    // A second download that goes through: by its end the first one has
    // said all it will say.
    ASSERT_TRUE(view.evaluate("document.getElementById('second').click()"));
    ASSERT_TRUE(waitFor([&] { return !finishedOf(view.record(), site.url("other.zip")).empty(); }));

    auto finished = finishedOf(view.record(), site.url("payload.zip"));
    // An exact count, so a refusal that is reported as ended fails the test, and so does a failure
    // reported twice.
    ASSERT_EQ(finished.size(), row.finishedReports);
    for (const DownloadEvent& event : finished) EXPECT_FALSE(event.success);
    EXPECT_FALSE(fs::exists(site.out(row.destination)));
  }
}

}  // namespace
}  // namespace tessaly::shell::enginetest
