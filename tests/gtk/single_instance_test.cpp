// One running instance per user, with real processes of the desktop helper
// on the GTK backend: a second start hands over and ends with status 0, two
// simultaneous starts make one running instance, a socket left by a killed
// instance is taken over, another user's peer is not listened to, and the
// fallback folder without $XDG_RUNTIME_DIR is used only when it is private.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child.h"

namespace tessaly::shell::enginetest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr auto kLimit = 20s;
const std::string kHelper = TESSALY_DESKTOP_HELPER;

// A fresh identifier per test, so that no test meets another's instance.
std::string freshIdentifier() {
  static std::atomic<int> counter{0};
  return "org.tessaly.InstanceTest" + std::to_string(getpid()) + "n" + std::to_string(counter++);
}

fs::path runtimeDir() { return std::getenv("XDG_RUNTIME_DIR"); }

std::unique_ptr<Child> start(const std::string& identifier, std::vector<std::string> extra = {},
                             Child::Options options = {}) {
  options.argv = {kHelper, identifier};
  options.argv.insert(options.argv.end(), extra.begin(), extra.end());
  return std::make_unique<Child>(options);
}

// Waits for the helper to say it is the running instance.
::testing::AssertionResult becomesPrimary(Child& child) {
  auto line = child.readLine(kLimit);
  if (line == "primary") return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "first line: " << line.value_or("(none)") << "; stderr: " << child.errors();
}

// The next start handed over to `primary`, as its handler saw it.
nlohmann::json nextHandOver(Child& primary) {
  auto line = primary.readLine(kLimit);
  const std::string prefix = "second-launch ";
  if (!line || !line->starts_with(prefix)) {
    ADD_FAILURE() << "no hand-over; got: " << line.value_or("(none)") << "; stderr: " << primary.errors();
    return nullptr;
  }
  return nlohmann::json::parse(line->substr(prefix.size()));
}

struct TempDir {
  TempDir() {
    char pattern[] = "/tmp/tessaly-instance.XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    path = pattern;
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

TEST(SingleInstance, ASecondStartHandsOverItsArgumentsAndFolderAndEndsWithZero) {
  const std::string id = freshIdentifier();
  auto first = start(id);
  ASSERT_TRUE(becomesPrimary(*first));

  TempDir folder;
  Child::Options options;
  options.workingDirectory = folder.path.string();
  const std::vector<std::string> extra = {"--start-minimised", "two words", "\xC3\xBCml\xC3\xA4ut", ""};
  const auto began = std::chrono::steady_clock::now();
  auto second = start(id, extra, options);
  EXPECT_EQ(second->waitExit(kLimit), 0) << second->errors();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  std::printf("the second start ended after %lld ms\n", static_cast<long long>(took.count()));
  // It never got as far as its own setup step.
  EXPECT_EQ(second->readLine(0ms), std::nullopt);

  nlohmann::json handed = nextHandOver(*first);
  ASSERT_TRUE(handed.is_object());
  std::vector<std::string> expected = {kHelper, id};
  expected.insert(expected.end(), extra.begin(), extra.end());
  EXPECT_EQ(handed["args"].get<std::vector<std::string>>(), expected);
  EXPECT_EQ(handed["cwd"], folder.path.string());
  EXPECT_EQ(handed["token"], "");

  // The running instance ends normally and takes its socket along.
  const fs::path socket = runtimeDir() / (id + ".instance");
  EXPECT_TRUE(fs::exists(socket));
  first->signal(SIGTERM);
  EXPECT_EQ(first->waitExit(kLimit), 0) << first->errors();
  EXPECT_FALSE(fs::exists(socket));
}

TEST(SingleInstance, ASecondStartHandsOverTheActivationTokenItsLauncherGaveIt) {
  const std::string id = freshIdentifier();
  auto first = start(id);
  ASSERT_TRUE(becomesPrimary(*first));
  struct Row {
    const char* launcher;
    std::optional<std::string> wayland;  // XDG_ACTIVATION_TOKEN
    std::optional<std::string> x11;      // DESKTOP_STARTUP_ID
    const char* handed;
  };
  const Row rows[] = {
      {"a Wayland launcher", "kwin-4711", std::nullopt, "kwin-4711"},
      {"an X11 launcher", std::nullopt, "openbox-12_TIME345", "openbox-12_TIME345"},
      {"a launcher that sets both", "kwin-4712", "kwin-4712-x11", "kwin-4712"},
      {"an empty Wayland token", "", "openbox-13_TIME346", "openbox-13_TIME346"},
  };
  for (const Row& row : rows) {
    Child::Options options;
    options.environment["XDG_ACTIVATION_TOKEN"] = row.wayland;
    options.environment["DESKTOP_STARTUP_ID"] = row.x11;
    auto second = start(id, {}, options);
    EXPECT_EQ(second->waitExit(kLimit), 0) << row.launcher << ": " << second->errors();
    nlohmann::json handed = nextHandOver(*first);
    ASSERT_TRUE(handed.is_object()) << row.launcher;
    EXPECT_EQ(handed["token"], row.handed) << row.launcher;
  }
  first->signal(SIGTERM);
  EXPECT_EQ(first->waitExit(kLimit), 0) << first->errors();
}

TEST(SingleInstance, TwoSimultaneousStartsNeverMakeTwoRunningInstances) {
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string id = freshIdentifier();
    std::unique_ptr<Child> starts[] = {start(id, {"a"}), start(id, {"b"})};
    // One says it runs; the other ends with status 0 without a word (its
    // output ends with it).
    int primary = 0;
    auto said = starts[0]->readLine(kLimit);
    if (said != "primary") {
      ASSERT_EQ(said, std::nullopt) << starts[0]->errors();
      primary = 1;
      ASSERT_TRUE(becomesPrimary(*starts[1]));
    }
    const int other = 1 - primary;
    ASSERT_EQ(starts[other]->waitExit(kLimit), 0) << starts[other]->errors();
    EXPECT_EQ(starts[other]->readLine(0ms), std::nullopt);
    nlohmann::json handed = nextHandOver(*starts[primary]);
    ASSERT_TRUE(handed.is_object());
    EXPECT_EQ(handed["args"].back(), other == 0 ? "a" : "b");
    starts[primary]->signal(SIGTERM);
    EXPECT_EQ(starts[primary]->waitExit(kLimit), 0);
  }
}

TEST(SingleInstance, ASocketLeftByAKilledInstanceIsTakenOver) {
  const std::string id = freshIdentifier();
  const fs::path socket = runtimeDir() / (id + ".instance");
  auto killed = start(id);
  ASSERT_TRUE(becomesPrimary(*killed));
  killed->signal(SIGKILL);
  ASSERT_EQ(killed->waitExit(kLimit), 128 + SIGKILL);
  ASSERT_TRUE(fs::exists(socket)) << "the killed instance should have left its socket";

  auto next = start(id);
  ASSERT_TRUE(becomesPrimary(*next));
  auto third = start(id, {"third"});
  EXPECT_EQ(third->waitExit(kLimit), 0) << third->errors();
  nlohmann::json handed = nextHandOver(*next);
  ASSERT_TRUE(handed.is_object());
  EXPECT_EQ(handed["args"].back(), "third");
  next->signal(SIGTERM);
  EXPECT_EQ(next->waitExit(kLimit), 0);
}

TEST(SingleInstance, APeerOfAnotherUserIsNotListenedTo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const uid_t nobody = 65534;
  const std::string id = freshIdentifier();
  // A private runtime folder, with the helper in it; once the instance
  // listens, the folder is opened for the other user to pass through and
  // the socket to everyone, so that only the instance's own check stands in
  // the way.
  TempDir shared;
  fs::permissions(shared.path, fs::perms::owner_all);
  const fs::path helper = shared.path / "desktop_helper";
  fs::copy_file(kHelper, helper);
  fs::permissions(helper, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                              fs::perms::group_read | fs::perms::others_read);
  Child::Options options;
  options.environment["XDG_RUNTIME_DIR"] = shared.path.string();
  auto primary = start(id, {}, options);
  ASSERT_TRUE(becomesPrimary(*primary));
  const fs::path socket = shared.path / (id + ".instance");
  EXPECT_EQ(fs::status(socket).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(shared.path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(socket, fs::perms::all);

  Child::Options foreign;
  foreign.argv = {helper.string(), "--hand-over-raw", socket.string(), "from", "nobody"};
  foreign.user = nobody;
  Child stranger(foreign);
  EXPECT_EQ(stranger.readLine(kLimit), "closed") << stranger.errors();
  EXPECT_EQ(stranger.waitExit(kLimit), 0);

  // The next start of the same user is the first the instance hears of.
  fs::permissions(shared.path, fs::perms::owner_all);
  auto second = start(id, {"from", "owner"}, options);
  EXPECT_EQ(second->waitExit(kLimit), 0) << second->errors();
  nlohmann::json handed = nextHandOver(*primary);
  ASSERT_TRUE(handed.is_object());
  EXPECT_EQ(handed["args"].back(), "owner");
  primary->signal(SIGTERM);
  EXPECT_EQ(primary->waitExit(kLimit), 0);
}

TEST(SingleInstance, WithoutARuntimeFolderAPrivateTemporaryFolderOfTheUserIsUsed) {
  const std::string id = freshIdentifier();
  const fs::path folder = fs::temp_directory_path() / (id + "-" + std::to_string(getuid()));
  Child::Options options;
  options.environment["XDG_RUNTIME_DIR"] = std::nullopt;
  auto first = start(id, {}, options);
  ASSERT_TRUE(becomesPrimary(*first));
  EXPECT_TRUE(fs::is_socket(folder / (id + ".instance")));
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

  auto second = start(id, {"again"}, options);
  EXPECT_EQ(second->waitExit(kLimit), 0) << second->errors();
  nlohmann::json handed = nextHandOver(*first);
  ASSERT_TRUE(handed.is_object());
  EXPECT_EQ(handed["args"].back(), "again");
  first->signal(SIGTERM);
  EXPECT_EQ(first->waitExit(kLimit), 0);
  fs::remove_all(folder);
}

// $XDG_RUNTIME_DIR holds the socket only when it is a folder of this user
// that no one else may enter; otherwise the private temporary folder is
// used, as when it is not set.
TEST(SingleInstance, TheRuntimeFolderIsUsedOnlyWhenItIsPrivateToTheUser) {
  enum class Kind { Folder, File, Relative };
  struct Row {
    const char* name;
    Kind kind;
    fs::perms mode;
    bool otherOwner;
    bool used;
  };
  const fs::perms group = fs::perms::group_read | fs::perms::group_exec;
  const fs::perms others = fs::perms::others_read | fs::perms::others_exec;
  const Row rows[] = {
      {"private to the user", Kind::Folder, fs::perms::owner_all, false, true},
      {"others may enter", Kind::Folder, fs::perms::owner_all | group | others, false, false},
      {"others may pass through", Kind::Folder, fs::perms::owner_all | fs::perms::others_exec, false, false},
      {"the group may write", Kind::Folder, fs::perms::owner_all | fs::perms::group_all, false, false},
      {"another user's", Kind::Folder, fs::perms::owner_all, true, false},
      {"a file", Kind::File, fs::perms::owner_all, false, false},
      {"a relative path", Kind::Relative, fs::perms::owner_all, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Giving a folder to another user needs root (as the tests run in CI).
    if (row.otherOwner && geteuid() != 0) continue;
    const std::string id = freshIdentifier();
    const fs::path fallback = fs::temp_directory_path() / (id + "-" + std::to_string(getuid()));
    TempDir parent;
    fs::path runtime = parent.path / "run";
    if (row.kind == Kind::File) {
      std::ofstream(runtime).put('x');
    } else {
      fs::create_directory(runtime);
      fs::permissions(runtime, row.mode);
      if (row.otherOwner) {
        ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0);
      }
    }
    Child::Options options;
    options.environment["XDG_RUNTIME_DIR"] = row.kind == Kind::Relative ? "run" : runtime.string();
    options.workingDirectory = parent.path.string();
    auto first = start(id, {}, options);
    ASSERT_TRUE(becomesPrimary(*first));
    const fs::path expected = row.used ? runtime : fallback;
    EXPECT_TRUE(fs::is_socket(expected / (id + ".instance")));
    EXPECT_EQ(fs::exists(fallback), !row.used);
    if (row.kind == Kind::Folder) {
      EXPECT_EQ(fs::exists(runtime / (id + ".instance")), row.used);
    }

    // A second start with the same environment finds the first.
    auto second = start(id, {"again"}, options);
    EXPECT_EQ(second->waitExit(kLimit), 0) << second->errors();
    nlohmann::json handed = nextHandOver(*first);
    ASSERT_TRUE(handed.is_object());
    EXPECT_EQ(handed["args"].back(), "again");
    first->signal(SIGTERM);
    EXPECT_EQ(first->waitExit(kLimit), 0);
    fs::remove_all(fallback);
  }
}

TEST(SingleInstance, AFallbackFolderThatOthersMayEnterIsRefused) {
  struct Row {
    const char* name;
    fs::perms mode;
  };
  for (const Row& row : {Row{"readable by all", fs::perms::owner_all | fs::perms::group_read |
                                                    fs::perms::group_exec | fs::perms::others_read |
                                                    fs::perms::others_exec},
                         Row{"writable by the group", fs::perms::owner_all | fs::perms::group_all}}) {
    SCOPED_TRACE(row.name);
    const std::string id = freshIdentifier();
    const fs::path folder = fs::temp_directory_path() / (id + "-" + std::to_string(getuid()));
    fs::create_directory(folder);
    fs::permissions(folder, row.mode);
    Child::Options options;
    options.environment["XDG_RUNTIME_DIR"] = std::nullopt;
    auto refused = start(id, {}, options);
    EXPECT_EQ(refused->waitExit(kLimit), 2);
    EXPECT_THAT(refused->errors(),
                HasSubstr("[helper] single-instance: " + folder.string() + " is not a private folder of this user"));
    EXPECT_FALSE(fs::exists(folder / (id + ".instance")));
    fs::remove_all(folder);
  }
}

}  // namespace
}  // namespace tessaly::shell::enginetest
