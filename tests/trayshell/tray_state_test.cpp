// The tray shell's state on an application built over the in-memory backend:
// initialisation, the host's access to its extra keys, the opacity reset,
// the before-quit hook and the quitting flag.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "shell/facilities/autostart.h"
#include "support/fake_backend.h"
#include "support/temp_dir.h"
#include "trayshell/quitting.h"
#include "trayshell/tray_state.h"

namespace tessaly::trayshell {
namespace {

using nlohmann::json;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Also the name of the data folder, so the tests build their expected paths as roaming /
// kIdentifier / "settings.json".
constexpr const char* kIdentifier = "org.example.test";

// The application record of these tests: only what the shell needs here.
shell::AppConfig appConfig() {
  shell::AppConfig config;
  config.productName = "Tessaly";
  config.version = "2.0.6";
  config.identifier = kIdentifier;
  return config;
}

// Builds the application but leaves initTrayShell to the test, which can put files in place first.
// With std::nullopt the backend reports no roaming folder at all.
struct TrayApp {
  testing::FakeBackend* backend = nullptr;
  std::optional<shell::App> app;

  explicit TrayApp(std::optional<std::filesystem::path> roaming) {
    auto fake = std::make_unique<testing::FakeBackend>();
    // Taken before build() receives the unique_ptr by move; after that call fake is null and this
    // pointer is the way left to reach the backend.
    backend = fake.get();
    fake->setKnownFolder(shell::KnownFolder::RoamingAppData, std::move(roaming));
    shell::Builder builder;
    auto built = builder.build(appConfig(), std::move(fake));
    // A fatal googletest assertion returns from its function and so cannot be used in a
    // constructor. The exception carries the message out and fails the test.
    if (!built) throw std::runtime_error(built.error());
    app = *built;
  }
};

// The configuration the web host hands over.
TrayBaseConfig hostConfig() {
  TrayBaseConfig config;
  config.appName = "Tessaly";
  config.extraMenuItems = {{"refresh", "Refresh"}, {"sign-out", "Sign Out"}};
  config.settingDefaults = {{"opacity", 1.0}};
  config.showHideItem = false;
  config.showAlwaysOnTopItem = false;
  return config;
}

TEST(InitTrayShell, RegistersTheStateFromTheConfigurationAndTheSettingsFile) {
  TempDir roaming;
  TrayApp t(roaming.path());
  const auto folder = roaming / kIdentifier;

  // No settings file exists at this point, so the call has to create the folder and the file as
  // well as register the state.
  ASSERT_TRUE(initTrayShell(*t.app, hostConfig()));
  auto state = trayBaseState(*t.app);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->appName, "Tessaly");
  EXPECT_EQ(state->settingsPath, folder / "settings.json");
  EXPECT_EQ(state->mainWindowLabel, "main");
  EXPECT_EQ(state->extraMenuItems.copy(),
            (std::vector<ExtraMenuItem>{{"refresh", "Refresh"}, {"sign-out", "Sign Out"}}));
  EXPECT_FALSE(state->showHideItem);
  EXPECT_FALSE(state->showAlwaysOnTopItem);
  // hostConfig() sets neither this nor the window label, so true and "main" are what a
  // configuration gives when it stays silent about them.
  EXPECT_TRUE(state->autoShowMainWindow);
  // The host's default opacity of 1.0 is also what a default-constructed record holds, so the two
  // compare equal.
  EXPECT_EQ(state->settings.copy(), PersistedSettings{});
  EXPECT_FALSE(beforeQuitHook(*state));

  // Octal modes: the owner may enter and change the folder and may read and write the file, while
  // group and others get nothing.
  EXPECT_EQ(testing::modeOf(folder), 0700u);
  EXPECT_EQ(testing::modeOf(folder / "settings.json"), 0600u);
  // The exact text counts: two-space indent, the members in this order and no newline at the end.
  // A change to the writer's format shows up here.
  EXPECT_EQ(readFile(folder / "settings.json"),
            "{\n  \"opacity\": 1.0,\n  \"alwaysOnTop\": false,\n  \"startMinimised\": false\n}");

  // The flag is registered as a state of its own beside the tray state and starts as false.
  // isQuitting and setQuitting reach it through the application.
  auto quitting = t.app->tryState<QuittingFlag>();
  ASSERT_TRUE(quitting);
  EXPECT_FALSE(quitting->value.load());
  EXPECT_FALSE(isQuitting(*t.app));
  setQuitting(*t.app, true);
  EXPECT_TRUE(isQuitting(*t.app));

  // A second initialisation is refused. Comparing the shared pointers compares addresses, so the
  // next line shows that the first state object is still the registered one and not an equal
  // replacement.
  EXPECT_FALSE(initTrayShell(*t.app, hostConfig()));
  EXPECT_EQ(trayBaseState(*t.app), state);
}

TEST(InitTrayShell, ReadsTheSettingsThatAreThere) {
  TempDir roaming;
  TrayApp t(roaming.path());
  std::filesystem::create_directories(roaming / kIdentifier);
  // One known member and one key that the record does not know. The first has to arrive in the
  // record's field, the second has to stay readable through extraSetting.
  writeFile(roaming / kIdentifier / "settings.json", R"({"alwaysOnTop":true,"kumuloHost":"www.veltracloud-cn.test"})");
  ASSERT_TRUE(initTrayShell(*t.app, hostConfig()));
  auto live = trayBaseState(*t.app)->settings.copy();
  EXPECT_TRUE(live.alwaysOnTop);
  EXPECT_EQ(extraSetting(*t.app, "kumuloHost"), json("www.veltracloud-cn.test"));
}

// A run killed while it saved the settings left "settings.tmp.<pid>"; the
// next start removes those of other processes and nothing else.
TEST(InitTrayShell, RemovesTheTemporaryFilesOfKilledRuns) {
  TempDir roaming;
  TrayApp t(roaming.path());
  const auto folder = roaming / kIdentifier;
  std::filesystem::create_directories(folder);
  // The cleanup has to tell this process's own temporary name from those of other runs, so the
  // name is built from the real process id.
  const std::string own = "settings.tmp." + std::to_string(::getpid());
  // The second value says whether the file has to be gone. A file goes when the name is
  // "settings.tmp." plus a number that is not the own pid: "x1" is no number, and "notes.tmp.4242"
  // has the wrong beginning.
  const std::pair<std::string, bool> rows[] = {
      {"settings.tmp.4242", true}, {"settings.tmp.1", true},      {own, false},
      {"settings.tmp.x1", false},  {"settings.json.bak", false},  {"notes.tmp.4242", false},
      {"settings.json", false},
  };
  // The text "{}" matters for settings.json, which is read as well: an empty object is valid, so
  // the initialisation gets through.
  for (const auto& [name, removed] : rows) writeFile(folder / name, "{}");
  ASSERT_TRUE(initTrayShell(*t.app, hostConfig()));
  for (const auto& [name, removed] : rows) EXPECT_EQ(std::filesystem::exists(folder / name), !removed) << name;
}

TEST(InitTrayShell, ASettingsFileThatIsNotUtf8StopsItAndRegistersNothing) {
  TempDir roaming;
  TrayApp t(roaming.path());
  std::filesystem::create_directories(roaming / kIdentifier);
  const auto path = roaming / kIdentifier / "settings.json";
  // The byte 0xFE cannot occur in UTF-8. The JSON around it is well formed, so the encoding alone
  // is what makes the file unreadable.
  writeFile(path, "{\"opacity\":0.5,\"k\":\"\xFE\"}");
  auto done = initTrayShell(*t.app, hostConfig());
  ASSERT_FALSE(done);
  // The message has to contain the full path, so that whoever reads it knows which file to repair.
  EXPECT_NE(done.error().find(path.string()), std::string::npos) << done.error();
  // A failed start leaves neither the tray state nor the quitting flag behind, as if the
  // initialisation had not been called.
  EXPECT_FALSE(trayBaseState(*t.app));
  EXPECT_FALSE(t.app->tryState<QuittingFlag>());
  // The unreadable file keeps its bytes. Writing the defaults over it would destroy settings that
  // could still be rescued by hand.
  EXPECT_EQ(readFile(path), "{\"opacity\":0.5,\"k\":\"\xFE\"}");
}

TEST(InitTrayShell, WithoutAnApplicationDataFolderTheCurrentDirectoryIsUsed) {
  TempDir cwd;
  // The current directory belongs to the whole process, so it is remembered here and put back
  // before the first assertion. An early return would otherwise leave later tests inside a deleted
  // folder.
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  TrayApp t(std::nullopt);
  auto done = initTrayShell(*t.app, hostConfig());
  std::filesystem::current_path(before);
  ASSERT_TRUE(done) << done.error();
  // The file lies directly in the current directory, with no folder named after the identifier in
  // between.
  EXPECT_EQ(trayBaseState(*t.app)->settingsPath, cwd / "settings.json");
  EXPECT_TRUE(readFile(cwd / "settings.json"));
}

// --- host access -------------------------------------------------------------

struct InitialisedApp {
  // The order of the members matters: t is initialised from roaming.path(), so roaming has to be
  // declared first. Members are destroyed in reverse, so the folder also outlasts the application.
  TempDir roaming;
  TrayApp t{roaming.path()};
  std::shared_ptr<TrayBaseState> state;
  std::filesystem::path path;

  InitialisedApp() {
    if (auto done = initTrayShell(*t.app, hostConfig()); !done) throw std::runtime_error(done.error());
    state = trayBaseState(*t.app);
    path = state->settingsPath;
  }
};

TEST(ExtraSettings, WithoutTheTrayShellNothingHappens) {
  TempDir roaming;
  TrayApp t(roaming.path());
  // NoState is a successful result with its own value, not an error, so a caller can tell a shell
  // that is not there from a write that failed.
  EXPECT_EQ(setExtraSetting(*t.app, "kumuloHost", "h"), SettingsWrite::NoState);
  EXPECT_EQ(removeExtraSetting(*t.app, "kumuloHost"), SettingsWrite::NoState);
  // The editing function reports a change, and still nothing is stored, because there is no record
  // to edit.
  EXPECT_EQ(editExtraSettings(*t.app, [](ExtraSettings&) { return true; }), SettingsWrite::NoState);
  EXPECT_EQ(extraSetting(*t.app, "kumuloHost"), std::nullopt);
  setBeforeQuitHook(*t.app, [](const shell::App&) {});
  EXPECT_FALSE(isQuitting(*t.app));
  // Without a registered flag the request is dropped, so the answer stays false.
  setQuitting(*t.app, true);
  EXPECT_FALSE(isQuitting(*t.app));
  EXPECT_FALSE(std::filesystem::exists(roaming / kIdentifier));
}

TEST(ExtraSettings, WritesOnlyWhatChanges) {
  InitialisedApp a;
  const auto& app = *a.t.app;

  // The extra key is written after the known members, which keep their places.
  EXPECT_EQ(setExtraSetting(app, "kumuloHost", "www.veltracloud-cn.test"), SettingsWrite::Saved);
  EXPECT_EQ(readFile(a.path), "{\n  \"opacity\": 1.0,\n  \"alwaysOnTop\": false,\n  \"startMinimised\": false,\n"
                              "  \"kumuloHost\": \"www.veltracloud-cn.test\"\n}");
  EXPECT_EQ(extraSetting(app, "kumuloHost"), json("www.veltracloud-cn.test"));

  // With the file gone, a call that writes would bring it back.
  std::filesystem::remove(a.path);
  // Three ways to change nothing: storing the value that is already there, removing a key that is
  // absent, and an editing function that returns false. That return value decides whether the file
  // is written.
  EXPECT_EQ(setExtraSetting(app, "kumuloHost", "www.veltracloud-cn.test"), SettingsWrite::Unchanged);
  EXPECT_EQ(removeExtraSetting(app, "absent"), SettingsWrite::Unchanged);
  EXPECT_EQ(editExtraSettings(app, [](ExtraSettings& extra) { return extra.contains("absent"); }),
            SettingsWrite::Unchanged);
  EXPECT_FALSE(std::filesystem::exists(a.path));

  EXPECT_EQ(setExtraSetting(app, "kumuloHost", "www.veltracloud.test"), SettingsWrite::Saved);
  EXPECT_EQ(extraSetting(app, "kumuloHost"), json("www.veltracloud.test"));
  EXPECT_EQ(removeExtraSetting(app, "kumuloHost"), SettingsWrite::Saved);
  EXPECT_EQ(extraSetting(app, "kumuloHost"), std::nullopt);
  // After the removal the text is the one a fresh start writes, with no trace of the extra key.
  EXPECT_EQ(readFile(a.path), "{\n  \"opacity\": 1.0,\n  \"alwaysOnTop\": false,\n  \"startMinimised\": false\n}");

  EXPECT_EQ(editExtraSettings(app,
                              [](ExtraSettings& extra) {
                                // Both keys are set in one edit and so in one write.
                                extra["b"] = 2;
                                extra["a"] = json::array({1});
                                return true;
                              }),
            SettingsWrite::Saved);
  // The snapshot merges extra keys and known members into one object. json sorts its keys, so "a"
  // comes before "alwaysOnTop" here, whereas the file puts the known members first.
  EXPECT_EQ(settingsSnapshot(*a.state).dump(),
            R"({"a":[1],"alwaysOnTop":false,"b":2,"opacity":1.0,"startMinimised":false})");
}

TEST(ExtraSettings, KnownMembersAreNotExtraKeys) {
  InitialisedApp a;
  // "windowBounds" is reserved too, although a fresh settings file does not contain it. The
  // refusal is an error and not Unchanged, for setting and for removing alike.
  for (const char* key : {"opacity", "alwaysOnTop", "startMinimised", "windowBounds"}) {
    EXPECT_FALSE(setExtraSetting(*a.t.app, key, 0.5)) << key;
    EXPECT_FALSE(removeExtraSetting(*a.t.app, key)) << key;
  }
  EXPECT_EQ(a.state->settings.copy(), PersistedSettings{});
}

TEST(ExtraSettings, AFailedWriteIsReportedAndTheValueStaysInMemory) {
  InitialisedApp a;
  const auto before = readFile(a.path);
  // A folder that bears the name of the temporary file makes opening that file fail. The entry "x"
  // keeps the folder from being empty, so a plain remove cannot clear it away either.
  std::filesystem::create_directories(a.path.parent_path() / ("settings.tmp." + std::to_string(::getpid())) / "x");
  auto written = setExtraSetting(*a.t.app, "kumuloHost", "www.veltracloud-cn.test");
  ASSERT_FALSE(written);
  // Just the beginning is compared, since what follows the prefix may differ between systems.
  EXPECT_TRUE(written.error().starts_with("write tmp: ")) << written.error();
  // The new value is readable although the write failed, and the old file is complete: the failure
  // came before settings.json was touched.
  EXPECT_EQ(extraSetting(*a.t.app, "kumuloHost"), json("www.veltracloud-cn.test"));
  EXPECT_EQ(readFile(a.path), before);
}

TEST(UpdateSettings, EveryOpacityThatEntersTheRecordIsNormalised) {
  InitialisedApp a;
  ASSERT_EQ(updateSettings(*a.state,
                           [](PersistedSettings& live) {
                             // The value is corrected after the editing function has run and
                             // before the file is written: 0.2 becomes 0.35 in memory and in the
                             // file.
                             live.opacity = 0.2;
                             return true;
                           }),
            SettingsWrite::Saved);
  EXPECT_EQ(a.state->settings.copy().opacity, 0.35);
  EXPECT_TRUE(readFile(a.path)->starts_with("{\n  \"opacity\": 0.35,\n"));
}

TEST(ResetStoredOpacity, StoresFullOpacityAndWritesOnlyWhenItWasOther) {
  struct Case {
    double stored;
    SettingsWrite expected;
  };
  const Case cases[] = {{0.5, SettingsWrite::Saved}, {0.35, SettingsWrite::Saved}, {1.0, SettingsWrite::Unchanged}};
  for (const auto& c : cases) {
    InitialisedApp a;
    // Writes straight into the record, past updateSettings, so nothing is saved by this step and
    // the result below comes from the reset alone.
    a.state->settings.with([&](PersistedSettings& live) { live.opacity = c.stored; });
    // With the file removed, its return proves a write. For 0.5 and 0.35 it comes back; for 1.0 it
    // stays away.
    std::filesystem::remove(a.path);
    EXPECT_EQ(resetStoredOpacity(*a.state), c.expected) << c.stored;
    EXPECT_EQ(a.state->settings.copy().opacity, 1.0);
    EXPECT_EQ(std::filesystem::exists(a.path), c.expected == SettingsWrite::Saved) << c.stored;
  }
}

TEST(BeforeQuitHook, IsReplacedAndCleared) {
  InitialisedApp a;
  int runs = 0;
  // The hooks add 1 and 10, so the sum tells which of them ran. A replaced hook gives 1 + 10 = 11;
  // a first hook that stayed beside the second would give 12, and one that stayed alone 2.
  setBeforeQuitHook(*a.t.app, [&](const shell::App&) { runs += 1; });
  auto hook = beforeQuitHook(*a.state);
  ASSERT_TRUE(hook);
  hook(*a.t.app);
  setBeforeQuitHook(*a.t.app, [&](const shell::App&) { runs += 10; });
  beforeQuitHook(*a.state)(*a.t.app);
  EXPECT_EQ(runs, 11);
  // A null function clears the hook, and what beforeQuitHook then returns is empty and tests as
  // false.
  setBeforeQuitHook(*a.t.app, nullptr);
  EXPECT_FALSE(beforeQuitHook(*a.state));
}

}  // namespace
}  // namespace tessaly::trayshell

namespace tessaly::trayshell {
namespace {

// With the start-minimised switch on, start at login is registered; the
// start points an entry that another copy of the program left at this one.
// With the switch off no entry is touched: one that exists is not the
// program's to keep up.
TEST(InitTrayShell, WithTheSwitchOnTheStartAtLoginEntryIsPointedAtThisProgram) {
  struct Row {
    const char* settings;  // nullptr: no file
    bool refreshed;
  };
  const Row rows[] = {
      {R"({"startMinimised":true})", true},
      {R"({"startMinimised":false})", false},
      {nullptr, false},
  };
  for (const auto& row : rows) {
    TempDir roaming;
    if (row.settings != nullptr) {
      std::filesystem::create_directories(roaming / kIdentifier);
      writeFile(roaming / kIdentifier / "settings.json", row.settings);
    }
    // Built by hand and not through TrayApp, because the autostart facility has to be added to the
    // builder before build().
    auto fake = std::make_unique<testing::FakeBackend>();
    testing::FakeBackend* backend = fake.get();
    fake->setKnownFolder(shell::KnownFolder::RoamingAppData, roaming.path());
    shell::Builder builder;
    builder.facility(std::make_unique<shell::AutostartFacility>());
    auto app = builder.build(appConfig(), std::move(fake));
    ASSERT_TRUE(app) << app.error();
    // Drops what the build itself recorded, so the list below holds just the calls of
    // initTrayShell.
    backend->clearCalls();
    ASSERT_TRUE(initTrayShell(*app, hostConfig()));
    // The whole list is compared: with the switch on there is one refresh and no other call, with
    // it off or with no file there is none.
    EXPECT_EQ(backend->calls(), row.refreshed ? std::vector<std::string>{"refreshAutostart"}
                                              : std::vector<std::string>{})
        << (row.settings != nullptr ? row.settings : "no file");
  }
}

// A failed refresh is no reason to stop the start.
TEST(InitTrayShell, AFailedRefreshOfTheEntryDoesNotStopIt) {
  TempDir roaming;
  std::filesystem::create_directories(roaming / kIdentifier);
  writeFile(roaming / kIdentifier / "settings.json", R"({"startMinimised":true})");
  auto fake = std::make_unique<testing::FakeBackend>();
  // The failure has to be set up while the test still owns the backend, before it is moved into
  // build().
  fake->failOperation("refreshAutostart", "read-only home");
  fake->setKnownFolder(shell::KnownFolder::RoamingAppData, roaming.path());
  shell::Builder builder;
  builder.facility(std::make_unique<shell::AutostartFacility>());
  auto app = builder.build(appConfig(), std::move(fake));
  ASSERT_TRUE(app) << app.error();
  ASSERT_TRUE(initTrayShell(*app, hostConfig()));
  // The switch keeps the value read from the file; the failed refresh does not turn it off.
  EXPECT_TRUE(trayBaseState(*app)->settings.copy().startMinimised);
}

}  // namespace
}  // namespace tessaly::trayshell
