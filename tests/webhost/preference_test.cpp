// The regional host preference in the settings record's extra keys, and the
// regional host update that follows visited application hosts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "buildsettings/build_settings.h"
#include "support/fake_backend.h"
#include "support/temp_dir.h"
#include "trayshell/settings.h"
#include "trayshell/tray_state.h"
#include "webhost/home_url.h"

namespace tessaly::webhost {
namespace {

using nlohmann::json;
using testing::TempDir;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// These are owned strings because the tests below build other forms of the hosts from them with +
// and substr.
const std::string kGlobal(buildsettings::provider::kGlobalAppHost);
const std::string kChina(buildsettings::provider::kChinaAppHost);
const std::string kKey(kHostPreferenceKey);

// Changes ASCII letters only and leaves digits, dots and hyphens as they are, so the result is the
// same host name in another case.
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// An application with the tray shell's settings record in a private folder.
struct SettingsApp {
  // Declared before the application, so it is destroyed after it: the folder still exists while
  // the destructor ends the application.
  TempDir roaming;
  std::optional<shell::App> app;
  std::filesystem::path path;

  explicit SettingsApp(bool trayShell = true) {
    auto fake = std::make_unique<testing::FakeBackend>();
    // Has to be set before the backend is moved into the build, since the settings path checked
    // below lies under this folder.
    fake->setKnownFolder(shell::KnownFolder::RoamingAppData, roaming.path());
    shell::Builder builder;
    auto built = builder.build(shell::AppConfig{"Tessaly", "2.0.6", "org.example.test", nullptr}, std::move(fake));
    EXPECT_TRUE(built) << built.error();
    app = *built;
    if (trayShell) {
      EXPECT_TRUE(trayshell::initTrayShell(*app, {}));
    }
    path = roaming / "org.example.test" / "settings.json";
  }
  ~SettingsApp() { app->exit(0); }

  // What the file says now; nullopt when there is none.
  std::optional<trayshell::PersistedSettings> file() const {
    // Reads the disk at each call, so a test can tell what was written from what is only held in
    // memory.
    auto text = testing::readFile(path);
    if (!text) return std::nullopt;
    return trayshell::parseSettingsText(*text);
  }
  // Makes every later save fail: a folder stands where the temporary file
  // would go.
  void blockWrites() const {
    // The name carries this process's id, which matches because the save runs in the test's own
    // process. The inner "x" keeps the folder from being empty, so a plain file removal or a
    // rename cannot clear it away.
    std::filesystem::create_directories(path.parent_path() / ("settings.tmp." + std::to_string(::getpid())) / "x");
  }
};

TEST(HostPreference, SaveAndClear) {
  enum class Op { Save, Clear };
  struct Case {
    const char* name;
    // nullopt means the key is absent, which is not the same as a stored JSON null.
    std::optional<json> stored;
    Op op;
    std::string host;
    bool writeFails;
    // Expected in memory in every case, and in the file too when one was written.
    std::optional<json> after;
    bool written;
    // The start of the one expected line; empty means that nothing at all may be printed.
    std::string diagnostics;
  };
  // The given host is normalised before it is compared, the stored value is not. With kChina
  // stored, saving "." plus its upper-case form writes nothing, but with the upper-case form
  // stored, saving kChina does write. A trailing dot makes the host no application host, so the
  // stored one stays.
  const Case cases[] = {
      {"first save", {}, Op::Save, kChina, false, json(kChina), true, ""},
      {"same host again", json(kChina), Op::Save, kChina, false, json(kChina), false, ""},
      {"same host in another form", json(kChina), Op::Save, "." + upper(kChina), false, json(kChina), false, ""},
      {"other region", json(kChina), Op::Save, kGlobal, false, json(kGlobal), true, ""},
      {"not an application host", {}, Op::Save, "signin.veltra.test", false, {}, false, ""},
      {"not an application host keeps the stored one", json(kChina), Op::Save, kGlobal + ".", false,
       json(kChina), false, ""},
      {"stored number is replaced", json(7), Op::Save, kChina, false, json(kChina), true, ""},
      {"stored normalisable text is replaced by the host", json(upper(kChina)), Op::Save, kChina, false,
       json(kChina), true, ""},
      {"failed write keeps the value in memory", {}, Op::Save, kChina, true, json(kChina), false,
       "[kumulo] save host preference: write tmp: "},
      {"clear a stored host", json(kChina), Op::Clear, "", false, {}, true, ""},
      {"clear with nothing stored", {}, Op::Clear, "", false, {}, false, ""},
      {"failed clear", json(kGlobal), Op::Clear, "", true, {}, false, "[kumulo] clear host preference: write tmp: "},
  };
  for (const Case& c : cases) {
    SettingsApp s;
    ASSERT_TRUE(trayshell::editExtraSettings(*s.app, [&](trayshell::ExtraSettings& keys) {
      // An unrelated key, there to show that saving or clearing the host leaves its neighbours
      // alone.
      keys["zeta"] = "kept";
      if (c.stored) keys[kKey] = *c.stored;
      return true;
    }));
    // With the file gone, a write shows as a new file.
    std::filesystem::remove(s.path);
    // Only after the edit above, whose own save must still succeed.
    if (c.writeFails) s.blockWrites();

    CaptureStderr();
    if (c.op == Op::Save) {
      saveHostPreference(*s.app, c.host);
    } else {
      clearHostPreference(*s.app);
    }
    const std::string diagnostics = GetCapturedStderr();
    if (c.diagnostics.empty()) {
      EXPECT_EQ(diagnostics, "") << c.name;
    } else {
      EXPECT_TRUE(diagnostics.starts_with(c.diagnostics)) << c.name << ": " << diagnostics;
      EXPECT_EQ(std::ranges::count(diagnostics, '\n'), 1) << c.name;
    }

    // Checked after failed writes too: the change in memory is not rolled back.
    EXPECT_EQ(storedHostPreference(*s.app), c.after) << c.name;
    EXPECT_EQ(trayshell::extraSetting(*s.app, "zeta"), json("kept")) << c.name;
    auto file = s.file();
    // The blocking folder has another name than settings.json, so a failed write still counts as
    // no file.
    ASSERT_EQ(file.has_value(), c.written) << c.name;
    if (file) {
      auto found = file->extra.find(kKey);
      EXPECT_EQ(found == file->extra.end() ? std::nullopt : std::optional(found->second), c.after) << c.name;
      EXPECT_EQ(file->extra.at("zeta"), json("kept")) << c.name;
    }
  }
}

TEST(HostPreference, NothingHappensWithoutASettingsRecord) {
  // Without the tray shell's initialisation there is no settings record to read or change.
  SettingsApp s(false);
  CaptureStderr();
  saveHostPreference(*s.app, kChina);
  clearHostPreference(*s.app);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(storedHostPreference(*s.app), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(s.path));
}

// Visiting the China host once switches the home URL and writes the
// preference; visiting it again writes nothing; the global host switches
// both back; other hosts change nothing.
TEST(RegionalHostUpdate, FollowsVisitedApplicationHosts) {
  SettingsApp s;
  // The path and query are there to show that a switch replaces the host and nothing else.
  HomeUrl home(*Url::parse("https://" + kGlobal + "/home?tab=1"));
  std::filesystem::remove(s.path);

  struct Visit {
    std::string host;
    std::string homeHost;
    std::optional<json> stored;
    bool written;
  };
  // The rows share one application and one home URL, so each starts from the state the row before
  // left, and their order matters. The third row writes nothing only because the second has
  // already stored kChina.
  const Visit visits[] = {
      {"signin.veltra.test", kGlobal, {}, false},
      {kChina, kChina, json(kChina), true},
      {kChina, kChina, json(kChina), false},
      {"." + upper(kChina), kChina, json(kChina), false},
      {kChina + ".", kChina, json(kChina), false},
      {kGlobal, kGlobal, json(kGlobal), true},
      {kGlobal.substr(4), kGlobal, json(kGlobal), false},
  };
  for (const Visit& v : visits) {
    updateRegionalHost(*s.app, home, v.host);
    EXPECT_EQ(home.get().href(), "https://" + v.homeHost + "/home?tab=1") << "after " << v.host;
    EXPECT_EQ(storedHostPreference(*s.app), v.stored) << "after " << v.host;
    auto file = s.file();
    EXPECT_EQ(file.has_value(), v.written) << "after " << v.host;
    if (file) {
      // The expected value may be dereferenced here, as the rows that expect a file also name a
      // stored host.
      EXPECT_EQ(file->extra.at(kKey), *v.stored) << "after " << v.host;
    }
    // Removed after each visit, so that a file found in the next round comes from that visit
    // alone.
    std::filesystem::remove(s.path);
  }
}

// The preference is written even when the home URL is already on that host,
// so that a first visit of the current region is remembered.
TEST(RegionalHostUpdate, StoresTheHostTheHomeUrlIsAlreadyOn) {
  SettingsApp s;
  HomeUrl home(*Url::parse("https://" + kGlobal));
  updateRegionalHost(*s.app, home, kGlobal);
  EXPECT_EQ(storedHostPreference(*s.app), json(kGlobal));
  // at() throws when the key is missing, so a settings file without the preference fails the test
  // as well.
  EXPECT_EQ(s.file()->extra.at(kKey), json(kGlobal));
}

}  // namespace
}  // namespace tessaly::webhost
