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
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "webhost/downloads.h"

namespace tessaly::webhost {
namespace {

namespace fs = std::filesystem;

// The known folder wins even when HOME is unset or lies below it. It is turned down when it is
// HOME itself, and then Downloads below HOME is used. With neither given, the result is relative:
// ./Downloads.
TEST(DownloadsFolder, Fallbacks) {
  struct Row {
    std::optional<fs::path> known;
    const char* home;
    fs::path folder;
  };
  // The comparison with HOME has to see through spelling: a trailing slash, a dot segment and a
  // parent segment still mean the same folder. For example /home/u/x/.. beside /home/u gives
  // /home/u/Downloads, which comparing the plain strings would miss.
  const Row rows[] = {
      {fs::path("/xdg/Downloads"), "/home/u", "/xdg/Downloads"},
      {std::nullopt, "/home/u", "/home/u/Downloads"},
      {std::nullopt, nullptr, "./Downloads"},
      {fs::path("/xdg/Downloads"), nullptr, "/xdg/Downloads"},
      // A download folder that is the home folder itself means none.
      {fs::path("/home/u"), "/home/u", "/home/u/Downloads"},
      {fs::path("/home/u/"), "/home/u", "/home/u/Downloads"},
      {fs::path("/home/u/./"), "/home/u/", "/home/u/Downloads"},
      {fs::path("/home/u/x/.."), "/home/u", "/home/u/Downloads"},
      {fs::path("/home/u/Stuff"), "/home/u", "/home/u/Stuff"},
      {fs::path("/home"), "/home/u", "/home"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(downloadsFolder(row.known, row.home), row.folder)
        << (row.known ? row.known->string() : "(none)") << " " << (row.home ? row.home : "(no HOME)");
  }
}

// Needs real folders: alias and home share no spelling, so the link has to be followed on disk to
// find that they are one. The answer is built from HOME, not from the alias.
TEST(DownloadsFolder, AFolderThatResolvesToHomeMeansNone) {
  testing::TempDir dir;
  const fs::path home = dir.path() / "home";
  fs::create_directories(home);
  fs::create_symlink(home, dir.path() / "alias");
  EXPECT_EQ(downloadsFolder(dir.path() / "alias", home.c_str()), home / "Downloads");
}

// The name comes from the proposal's last component, then from the last path segment of the
// address without query and fragment, and is "download" when neither gives one.
TEST(DownloadFileName, Table) {
  struct Row {
    std::optional<fs::path> proposed;
    std::string url;
    std::string name;
  };
  // Percent escapes in an address are kept as written, not decoded, while raw bytes outside ASCII
  // come out escaped: the two bytes after "caf" become %C3%A9. Addresses with no path to take a
  // segment from, such as data:, end at "download".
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

TEST(ClaimDestination, Table) {
  struct Row {
    std::string target;
    std::set<std::string> taken;
    std::string destination;
  };
  // The number goes before the last extension, so archive.tar.gz becomes archive.tar (1).gz. A
  // single leading dot starts no extension, hence .profile (1), but ..profile splits into "." and
  // ".profile". The lowest free number wins: with (2) taken and (1) free, the answer is (1).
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
    std::set<std::string> claimed;
    // Stands in for the claim on disk, so the table needs no files. It compares path strings
    // exactly, which is why the rows spell each name just as claimDestination builds it, "./"
    // included.
    auto claim = [&](const fs::path& path) {
      if (row.taken.count(path.string()) > 0) return Claim::Taken;
      claimed.insert(path.string());
      return Claim::Claimed;
    };
    EXPECT_EQ(claimDestination(row.target, claim), fs::path(row.destination)) << row.target;
    // A successful claim on disk creates an empty file, so a second name claimed along the way
    // would leave a stray file in the user's folder.
    EXPECT_EQ(claimed, std::set<std::string>{row.destination}) << row.target << ": only the name it gives is claimed";
  }
}

TEST(ClaimDestination, NoNameLeftOrAFailedClaimGivesNone) {
  std::set<std::string> asked;
  auto everythingTaken = [&](const fs::path& path) {
    asked.insert(path.string());
    return Claim::Taken;
  };
  // The user's file is never the answer: the download fails instead.
  EXPECT_EQ(claimDestination("/d/report.pdf", everythingTaken), std::nullopt);
  // The plain name is tried first and the numbers end at 9999, which bounds the search when every
  // name is taken.
  EXPECT_TRUE(asked.count("/d/report.pdf") && asked.count("/d/report (9999).pdf") && !asked.count("/d/report (10000).pdf"));

  // Guards the upper end against an off-by-one: the last number must be usable, not just asked
  // about.
  auto onlyLastFree = [](const fs::path& path) {
    return path == fs::path("/d/report (9999).pdf") ? Claim::Claimed : Claim::Taken;
  };
  EXPECT_EQ(claimDestination("/d/report.pdf", onlyLastFree), fs::path("/d/report (9999).pdf"));

  // The target is taken and the numbered names fail, as they would in a folder that cannot be
  // written. No file was created, so there is no name to return.
  auto failsAtTheSecond = [](const fs::path& path) {
    return path == fs::path("/d/report.pdf") ? Claim::Taken : Claim::Failed;
  };
  EXPECT_EQ(claimDestination("/d/report.pdf", failsAtTheSecond), std::nullopt);
}

// The fallback here is "file", not the "download" used when naming a new download. It covers a
// missing path, one without a last component and a name that is not UTF-8.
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
  // The parentheses round the expected value keep the comma inside its braces from splitting the
  // macro's arguments.
  EXPECT_EQ(downloadNotice("Tessaly", true, "report (1).pdf"),
            (DownloadNotice{"Tessaly download complete", "report (1).pdf saved to Downloads"}));
  EXPECT_EQ(downloadNotice("Tessaly", false, "report.pdf"),
            (DownloadNotice{"Tessaly download failed", "Could not download report.pdf"}));
  EXPECT_EQ(downloadNotice("Tessaly", false, "file"),
            (DownloadNotice{"Tessaly download failed", "Could not download file"}));
}

TEST(ClaimPath, FilesFoldersAndLinksAreTakenAndAFreeNameIsCreatedEmpty) {
  testing::TempDir dir;
  const fs::path root = dir.path();
  // The temporary stream closes at the end of the statement, so the byte is on disk before the
  // rows run.
  std::ofstream(root / "file") << "x";
  fs::create_directory(root / "folder");
  fs::create_symlink(root / "nowhere", root / "dangling");
  fs::create_symlink(root / "file", root / "link");

  // The rows run in order, and the second "free" relies on the first having created the file. A
  // parent that is missing or is itself a file gives Failed rather than Taken, since no other
  // number would help there.
  const std::pair<fs::path, Claim> rows[] = {
      {root / "file", Claim::Taken},
      {root / "folder", Claim::Taken},
      {root / "link", Claim::Taken},
      // Writing to a dangling link's name would create its target elsewhere.
      {root / "dangling", Claim::Taken},
      {root / "file" / "below-a-file", Claim::Failed},
      {root / "missing" / "x", Claim::Failed},
      {root / "free", Claim::Claimed},
      {root / "free", Claim::Taken},  // claimed once only
  };
  for (const auto& [path, expected] : rows) EXPECT_EQ(claimPath(path), expected) << path;
  // Shows that the dangling link was not followed: its target still does not exist after the
  // claim.
  EXPECT_FALSE(fs::exists(root / "nowhere"));
  EXPECT_EQ(fs::file_size(root / "free"), 0u);
  EXPECT_EQ(claimDestination(root / "dangling"), root / "dangling (1)");
}

TEST(ClaimDestination, DownloadsOfOneNameAtTheSameTimeGetNamesOfTheirOwn) {
  testing::TempDir dir;
  constexpr int kDownloads = 8;
  // Sized before the threads start, so each one writes its own element and no lock is needed.
  std::vector<std::optional<fs::path>> got(kDownloads);
  {
    // Leaving this block joins the threads, because a jthread joins when destroyed; the results
    // are read after that.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kDownloads; ++i) {
      threads.emplace_back([&, i] { got[static_cast<std::size_t>(i)] = claimDestination(dir.path() / "same.bin"); });
    }
  }
  std::set<fs::path> names;
  for (const auto& name : got) {
    ASSERT_TRUE(name);
    names.insert(*name);
  }
  // Eight distinct names mean that no two threads claimed the same one, so testing for a name and
  // creating it have to be a single step.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kDownloads));
  EXPECT_TRUE(names.count(dir.path() / "same.bin"));
}

}  // namespace
}  // namespace tessaly::webhost
