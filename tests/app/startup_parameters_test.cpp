#include <gtest/gtest.h>

#include "app/startup.h"
#include "buildsettings/build_settings.h"

namespace tessaly::app {
namespace {

TEST(StartupParameters, AreTheProductNameAndTheMainUrl) {
  const auto params = startupParameters(buildConfiguration());
  EXPECT_EQ(params.appTitle, "Tessaly");
  EXPECT_EQ(params.mainUrl, buildsettings::provider::kMainUrl);
}

// The updater facility gets the record's endpoints and key, the program's
// version and the passive install mode; the opener its schemes.
TEST(FacilitySettings, CarryTheOpenerSchemesAndTheUpdatersSettings) {
  const Configuration config = buildConfiguration();
  const webhost::FacilitySettings settings = facilitySettings(config);
  EXPECT_EQ(settings.openerSchemes, config.permissions.openerSchemes);
  ASSERT_TRUE(settings.updater.has_value());
  const updates::UpdaterConfig& updater = settings.updater->config;
  EXPECT_EQ(updater.endpoints, config.updater.endpoints);
  EXPECT_EQ(updater.pubkey, config.updater.pubkey);
  EXPECT_EQ(updater.currentVersion, "2.0.6");
  EXPECT_EQ(updater.installMode, updates::InstallMode::Passive);
  EXPECT_EQ(settings.updater->releaseBuild, updates::isReleaseBuild());
}

}  // namespace
}  // namespace tessaly::app
