// Downloads: the folder and its fallbacks, the file name, numbered names
// beside a taken one, the announced name and the notices, as tables; the
// existence test and the handler against a real folder.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "support/temp_dir.h"
#include "webhost/downloads.h"

namespace tessaly::webhost {
namespace {

namespace fs = std::filesystem;

TEST(DownloadsFolder, Fallbacks) {
  EXPECT_EQ(downloadsFolder(fs::path("/xdg/Downloads"), "/home/u"), fs::path("/xdg/Downloads"));
  EXPECT_EQ(downloadsFolder(std::nullopt, "/home/u"), fs::path("/home/u/Downloads"));
  EXPECT_EQ(downloadsFolder(std::nullopt, nullptr), fs::path("./Downloads"));
}

TEST(DownloadFileName, Table) {
  struct Row {
    std::optional<fs::path> proposed;
    std::string url;
    std::string name;
  };
  const Row rows[] = {
      {fs::path("/home/u/Downloads/report.pdf"), "https://h.test/files/other.bin", "report.pdf"},
      {fs::path("report.pdf"), "https://h.test/", "report.pdf"},
      {std::nullopt, "https://h.test/files/report.pdf?version=2#top", "report.pdf"},
      {std::nullopt, "https://h.test/files/", "download"},
      {std::nullopt, "https://h.test", "download"},
      {std::nullopt, "https://h.test/a/na%C3%AFve%20plan.txt", "na%C3%AFve%20plan.txt"},
      {std::nullopt, "https://h.test/a/caf\xC3\xA9.txt", "caf%C3%A9.txt"},
      {std::nullopt, "data:text/plain,hello", "download"},
      {std::nullopt, "not an address", "download"},
      // A proposal without a name of its own falls through to the address.
      {fs::path(""), "https://h.test/x/y.zip", "y.zip"},
      {fs::path("/home/u/Downloads/.."), "https://h.test/x/y.zip", "y.zip"},
      {fs::path("/"), "https://h.test/", "download"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(downloadFileName(row.proposed, row.url), row.name)
        << (row.proposed ? row.proposed->string() : "(none)") << " " << row.url;
  }
}

TEST(FreeDestination, Table) {
  struct Row {
    std::string target;
    std::set<std::string> taken;
    std::string destination;
  };
  const Row rows[] = {
      {"/d/report.pdf", {}, "/d/report.pdf"},
      {"/d/report.pdf", {"/d/report.pdf"}, "/d/report (1).pdf"},
      {"/d/report.pdf", {"/d/report.pdf", "/d/report (1).pdf"}, "/d/report (2).pdf"},
      {"/d/report.pdf", {"/d/report.pdf", "/d/report (2).pdf"}, "/d/report (1).pdf"},
      {"/d/archive.tar.gz", {"/d/archive.tar.gz"}, "/d/archive.tar (1).gz"},
      {"/d/notes", {"/d/notes"}, "/d/notes (1)"},
      {"/d/.profile", {"/d/.profile"}, "/d/.profile (1)"},
      {"/d/..profile", {"/d/..profile"}, "/d/. (1).profile"},
      {"/d/notes.", {"/d/notes."}, "/d/notes (1)."},
      {"/d/download", {"/d/download"}, "/d/download (1)"},
      {"/d/download", {"/d/download", "/d/download (1)"}, "/d/download (2)"},
      {"/d/na%C3%AFve.txt", {"/d/na%C3%AFve.txt"}, "/d/na%C3%AFve (1).txt"},
      // A stem that is not UTF-8 becomes "download"; such an extension is
      // left off.
      {"/d/\xFF\xFE.txt", {"/d/\xFF\xFE.txt"}, "/d/download (1).txt"},
      {"/d/file.\xFF", {"/d/file.\xFF"}, "/d/file (1)"},
      // A name without a folder is numbered in the current one.
      {"report.pdf", {"report.pdf"}, "./report (1).pdf"},
  };
  for (const auto& row : rows) {
    auto taken = [&](const fs::path& path) { return row.taken.count(path.string()) > 0; };
    EXPECT_EQ(freeDestination(row.target, taken).string(), row.destination) << row.target;
  }
}

TEST(FreeDestination, AllNumbersTakenGivesTheNameItself) {
  int asked = 0;
  auto everythingTaken = [&](const fs::path&) {
    ++asked;
    return true;
  };
  EXPECT_EQ(freeDestination("/d/report.pdf", everythingTaken), fs::path("/d/report.pdf"));
  EXPECT_EQ(asked, 10000) << "the name and 9999 numbered names";

  auto onlyLastFree = [](const fs::path& path) { return path != fs::path("/d/report (9999).pdf"); };
  EXPECT_EQ(freeDestination("/d/report.pdf", onlyLastFree), fs::path("/d/report (9999).pdf"));
}

TEST(FinishedFileName, Table) {
  const std::pair<std::optional<fs::path>, std::string> rows[] = {
      {fs::path("/d/report (1).pdf"), "report (1).pdf"},
      {fs::path("/d/na%C3%AFve.txt"), "na%C3%AFve.txt"},
      {std::nullopt, "file"},
      {fs::path(""), "file"},
      {fs::path("/"), "file"},
      {fs::path("/d/\xFF.bin"), "file"},
  };
  for (const auto& [path, name] : rows) EXPECT_EQ(finishedFileName(path), name);
}

TEST(DownloadNotice, Texts) {
  EXPECT_EQ(downloadNotice("Tessaly", true, "report (1).pdf"),
            (DownloadNotice{"Tessaly download complete", "report (1).pdf saved to Downloads"}));
  EXPECT_EQ(downloadNotice("Tessaly", false, "report.pdf"),
            (DownloadNotice{"Tessaly download failed", "Could not download report.pdf"}));
  EXPECT_EQ(downloadNotice("Tessaly", false, "file"),
            (DownloadNotice{"Tessaly download failed", "Could not download file"}));
}

TEST(PathTaken, FilesFoldersAndLinks) {
  testing::TempDir dir;
  const fs::path root = dir.path();
  std::ofstream(root / "file") << "x";
  fs::create_directory(root / "folder");
  fs::create_symlink(root / "nowhere", root / "dangling");
  fs::create_symlink(root / "file", root / "link");

  EXPECT_TRUE(pathTaken(root / "file"));
  EXPECT_TRUE(pathTaken(root / "folder"));
  EXPECT_TRUE(pathTaken(root / "link"));
  // Writing to a dangling link's name would create its target elsewhere.
  EXPECT_TRUE(pathTaken(root / "dangling"));
  EXPECT_FALSE(pathTaken(root / "free"));
  EXPECT_FALSE(pathTaken(root / "file" / "below-a-file"));
  EXPECT_EQ(freeDestination(root / "dangling"), root / "dangling (1)");
}

}  // namespace
}  // namespace tessaly::webhost
