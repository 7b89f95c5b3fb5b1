// Start at login: the XDG autostart entry in the session's private config
// folder, its content, its removal, its refresh, and its Exec line read back
// by GIO the way a desktop session starts it.
#include <gio/gdesktopappinfo.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child.h"
#include "engine.h"

namespace tessaly::shell::enginetest {
namespace {

namespace fs = std::filesystem;

const std::string kHelper = TESSALY_DESKTOP_HELPER;

fs::path entryOf(const std::string& identifier) {
  return fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" / (identifier + ".desktop");
}

std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Autostart, WritesTheEntryWholeAndRemovesItAgain) {
  Backend& backend = *engine().backend;
  const fs::path entry = entryOf("org.tessaly.EngineTests");
  ASSERT_EQ(backend.isAutostartEnabled(), false);

  ASSERT_TRUE(backend.setAutostart(true, {"--start-minimised"}));
  EXPECT_EQ(backend.isAutostartEnabled(), true);
  const std::string program = fs::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(contentOf(entry), "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Tessaly Engine Tests\n"
                              "Exec=" + program + " --start-minimised\n"
                              "X-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // Enabling again replaces the entry; no temporary file stays behind.
  ASSERT_TRUE(backend.setAutostart(true, {}));
  EXPECT_THAT(contentOf(entry), ::testing::HasSubstr("Exec=" + program + "\n"));
  EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1);

  ASSERT_TRUE(backend.setAutostart(false, {}));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(backend.isAutostartEnabled(), false);
  // Disabling what is not there is no error.
  EXPECT_TRUE(backend.setAutostart(false, {}));
}

// At a start with the switch on, an entry another copy of the program left
// (an older install, a build folder) is pointed at this one; an entry that
// is already right is left alone, and no entry stays none.
TEST(Autostart, ARefreshPointsAnEntryOfAnotherCopyAtThisProgram) {
  Backend& backend = *engine().backend;
  const fs::path entry = entryOf("org.tessaly.EngineTests");
  fs::remove(entry);
  ASSERT_TRUE(backend.refreshAutostart({}));
  EXPECT_FALSE(fs::exists(entry));

  fs::create_directories(entry.parent_path());
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Tessaly Engine Tests\n"
                          "Exec=/tmp/build-1234/tessaly --start-minimised\nX-GNOME-Autostart-enabled=true\n";
  ASSERT_TRUE(backend.refreshAutostart({}));
  const std::string program = fs::read_symlink("/proc/self/exe").string();
  const std::string ours = "[Desktop Entry]\nType=Application\nName=Tessaly Engine Tests\nExec=" + program +
                           "\nX-GNOME-Autostart-enabled=true\n";
  EXPECT_EQ(contentOf(entry), ours);

  // Right already: not written again, so its own keys stay.
  std::ofstream(entry) << ours << "Comment=the user's own\n";
  ASSERT_TRUE(backend.refreshAutostart({}));
  EXPECT_EQ(contentOf(entry), ours + "Comment=the user's own\n");
  fs::remove(entry);
}

TEST(Autostart, AnUnwritableFolderIsReportedAndNothingIsEnabled) {
  Backend& backend = *engine().backend;
  const fs::path folder = entryOf("org.tessaly.EngineTests").parent_path();
  fs::remove_all(folder);
  // A file where the folder should be.
  std::ofstream(folder) << "not a folder";
  auto enabled = backend.setAutostart(true, {});
  ASSERT_FALSE(enabled);
  EXPECT_THAT(enabled.error(), ::testing::HasSubstr(folder.string()));
  EXPECT_EQ(backend.isAutostartEnabled(), false);
  fs::remove(folder);
}

// The program in a folder whose name needs every kind of quoting, with
// arguments that do too: GIO reads the entry back as a desktop session does
// and starts exactly that program with exactly those arguments. (No '%' in
// the folder's name: the entry writes it "%%" as it must, but GIO looks for
// the program before it undoes that, and would not find it.)
TEST(Autostart, TheExecLineStartsTheProgramWithItsArgumentsUnchanged) {
  char pattern[] = "/tmp/tessaly-autostart.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  const fs::path folder = root / "a \"quoted\" 'odd' $HOME `x` \\ back;slash & more";
  fs::create_directories(folder);
  const fs::path program = folder / "desktop_helper";
  fs::copy_file(kHelper, program);
  const fs::path recorded = root / "argv.json";
  const std::vector<std::string> args = {"--record", recorded.string(), "it's", "two words", "100%", "%u",
                                         "back\\slash", "$HOME", "new\nline", "tab\there", "quote\"d",
                                         "`tick`", "semi;colon", "=equals", ""};

  Child::Options options;
  options.argv = {program.string(), "--autostart", "org.tessaly.QuotingTest"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  Child writer(options);
  EXPECT_EQ(writer.readLine(kLimit), "written") << writer.errors();
  ASSERT_EQ(writer.waitExit(kLimit), 0);

  const fs::path entry = entryOf("org.tessaly.QuotingTest");
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
  ASSERT_NE(info, nullptr) << contentOf(entry);
  EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(info)), "Desktop Helper");
  GError* error = nullptr;
  ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error)) << error->message;
  g_object_unref(info);

  ASSERT_TRUE(pollFor([&] { return fs::exists(recorded); }));
  std::vector<std::string> expected = {program.string()};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(nlohmann::json::parse(contentOf(recorded)).get<std::vector<std::string>>(), expected);
  fs::remove(entry);
  fs::remove_all(root);
}

}  // namespace
}  // namespace tessaly::shell::enginetest
