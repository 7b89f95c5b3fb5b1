// The regional host preference in the settings record's extra keys, and the
// regional host update that follows visited application hosts.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "buildsettings/build_settings.h"
#include "memory_settings.h"
#include "support/fake_backend.h"
#include "webhost/home_url.h"

namespace tessaly::webhost {
namespace {

using nlohmann::json;
using testing::MemorySettings;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

const std::string kGlobal(buildsettings::provider::kGlobalAppHost);
const std::string kChina(buildsettings::provider::kChinaAppHost);
const std::string kKey(kHostPreferenceKey);

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

shell::App makeApp() {
  shell::Builder builder;
  auto app = builder.build(shell::AppConfig{"Tessaly", "2.0.6", "org.example.test", nullptr},
                           std::make_unique<testing::FakeBackend>());
  EXPECT_TRUE(app) << app.error();
  return *app;
}

TEST(HostPreference, SaveAndClear) {
  enum class Op { Save, Clear };
  struct Case {
    const char* name;
    std::optional<json> stored;
    Op op;
    std::string host;
    std::optional<std::string> writeError;
    std::optional<json> after;
    int writes;
    std::string diagnostics;
  };
  const Case cases[] = {
      {"first save", {}, Op::Save, kChina, {}, json(kChina), 1, ""},
      {"same host again", json(kChina), Op::Save, kChina, {}, json(kChina), 0, ""},
      {"same host in another form", json(kChina), Op::Save, "." + upper(kChina), {},
       json(kChina), 0, ""},
      {"other region", json(kChina), Op::Save, kGlobal, {}, json(kGlobal), 1, ""},
      {"not an application host", {}, Op::Save, "signin.veltra.test", {}, {}, 0, ""},
      {"not an application host keeps the stored one", json(kChina), Op::Save,
       kGlobal + ".", {}, json(kChina), 0, ""},
      {"stored number is replaced", json(7), Op::Save, kChina, {}, json(kChina), 1, ""},
      {"stored normalisable text is replaced by the host", json(upper(kChina)), Op::Save, kChina,
       {}, json(kChina), 1, ""},
      {"failed write keeps the value in memory", {}, Op::Save, kChina, "disk full",
       json(kChina), 1, "[kumulo] save host preference: disk full\n"},
      {"clear a stored host", json(kChina), Op::Clear, "", {}, {}, 1, ""},
      {"clear with nothing stored", {}, Op::Clear, "", {}, {}, 0, ""},
      {"failed clear", json(kGlobal), Op::Clear, "", "read-only", {}, 1,
       "[kumulo] clear host preference: read-only\n"},
  };
  for (const Case& c : cases) {
    ExtraKeys initial{{"zeta", json("kept")}};
    if (c.stored) initial[kKey] = *c.stored;
    auto settings = std::make_shared<MemorySettings>(initial);
    settings->failWrites(c.writeError);
    shell::App app = makeApp();
    app.manage<SettingsAccess>(settings);

    CaptureStderr();
    if (c.op == Op::Save) {
      saveHostPreference(app, c.host);
    } else {
      clearHostPreference(app);
    }
    EXPECT_EQ(GetCapturedStderr(), c.diagnostics) << c.name;

    const ExtraKeys keys = settings->keys();
    auto found = keys.find(kKey);
    if (c.after) {
      ASSERT_NE(found, keys.end()) << c.name;
      EXPECT_EQ(found->second, *c.after) << c.name;
    } else {
      EXPECT_EQ(found, keys.end()) << c.name;
    }
    EXPECT_EQ(keys.at("zeta"), json("kept")) << c.name;
    EXPECT_EQ(settings->writes(), c.writes) << c.name;
    EXPECT_EQ(storedHostPreference(app), c.after) << c.name;
  }
}

TEST(HostPreference, NothingHappensWithoutASettingsRecord) {
  shell::App app = makeApp();
  CaptureStderr();
  saveHostPreference(app, kChina);
  clearHostPreference(app);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(storedHostPreference(app), std::nullopt);
}

// Visiting the China host once switches the home URL and writes the
// preference; visiting it again writes nothing; the global host switches
// both back; other hosts change nothing.
TEST(RegionalHostUpdate, FollowsVisitedApplicationHosts) {
  auto settings = std::make_shared<MemorySettings>();
  shell::App app = makeApp();
  app.manage<SettingsAccess>(settings);
  HomeUrl home(*Url::parse("https://" + kGlobal + "/home?tab=1"));

  struct Visit {
    std::string host;
    std::string homeHost;
    std::optional<json> stored;
    int writes;
  };
  const Visit visits[] = {
      {"signin.veltra.test", kGlobal, {}, 0},
      {kChina, kChina, json(kChina), 1},
      {kChina, kChina, json(kChina), 1},
      {"." + upper(kChina), kChina, json(kChina), 1},
      {kChina + ".", kChina, json(kChina), 1},
      {kGlobal, kGlobal, json(kGlobal), 2},
      {kGlobal.substr(4), kGlobal, json(kGlobal), 2},
  };
  for (const Visit& v : visits) {
    updateRegionalHost(app, home, v.host);
    EXPECT_EQ(home.get().href(), "https://" + v.homeHost + "/home?tab=1") << "after " << v.host;
    EXPECT_EQ(storedHostPreference(app), v.stored) << "after " << v.host;
    EXPECT_EQ(settings->writes(), v.writes) << "after " << v.host;
  }
}

// The preference is written even when the home URL is already on that host,
// so that a first visit of the current region is remembered.
TEST(RegionalHostUpdate, StoresTheHostTheHomeUrlIsAlreadyOn) {
  auto settings = std::make_shared<MemorySettings>();
  shell::App app = makeApp();
  app.manage<SettingsAccess>(settings);
  HomeUrl home(*Url::parse("https://" + kGlobal));
  updateRegionalHost(app, home, kGlobal);
  EXPECT_EQ(storedHostPreference(app), json(kGlobal));
  EXPECT_EQ(settings->writes(), 1);
}

}  // namespace
}  // namespace tessaly::webhost
