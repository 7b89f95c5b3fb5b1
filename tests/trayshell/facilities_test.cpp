// The facilities the tray shell registers, in their order, and what the
// single-instance and page-load ones do with the main window.
#include <gtest/gtest.h>

#include "harness.h"
#include "shell/facilities/autostart.h"
#include "shell/facilities/opener.h"
#include "trayshell/facilities.h"
#include "trayshell/window_state.h"

namespace tessaly::trayshell {
namespace {

using testing::TrayShellHarness;

class NamedFacility : public shell::Facility {
 public:
  std::string_view name() const override { return "updater"; }
};

std::vector<std::string> names(const std::vector<std::unique_ptr<shell::Facility>>& facilities) {
  std::vector<std::string> all;
  for (const auto& facility : facilities) all.emplace_back(facility->name());
  return all;
}

TEST(TrayShellFacilities, InTheirOrder) {
  EXPECT_EQ(names(trayShellFacilities({})),
            (std::vector<std::string>{"opener", "single-instance", "autostart", "auto-show"}));
  TrayShellFacilityOptions options;
  options.updater = std::make_unique<NamedFacility>();
  EXPECT_EQ(names(trayShellFacilities(std::move(options))),
            (std::vector<std::string>{"opener", "single-instance", "autostart", "updater", "auto-show"}));
}

TrayShellHarness::Options registered(std::function<void(int)> endProcess = nullptr) {
  TrayShellHarness::Options options;
  options.prepare = [endProcess](shell::Builder& builder) {
    TrayShellFacilityOptions facilities;
    facilities.openerSchemes = {"https"};
    if (endProcess) facilities.endProcess = endProcess;
    registerTrayShellFacilities(builder, std::move(facilities));
  };
  return options;
}

TEST(TrayShellFacilities, RegisteredOnTheBuilder) {
  TrayShellHarness h(registered());
  auto opener = h.app->tryState<shell::Opener>();
  ASSERT_TRUE(opener);
  EXPECT_EQ(opener->allowedSchemes(), std::vector<std::string>{"https"});
  auto autostart = h.app->tryState<shell::Autostart>();
  ASSERT_TRUE(autostart);
  ASSERT_TRUE(autostart->enable());
  EXPECT_EQ(h.calls(), std::vector<std::string>{"setAutostart true"}) << "no extra launch arguments";
}

// A second start hands over and brings the running window forward,
// restored and in front, whatever its arguments, with the focus its
// launcher was granted.
TEST(TrayShellFacilities, ASecondStartShowsTheRunningWindow) {
  TrayShellHarness h(registered());
  (void)h.app->window("main")->minimize();
  h.backend->secondLaunch({"tessaly", "--start-minimised", "https://example.test/"}, "/elsewhere", "launcher-token");
  h.backend->pump();
  auto view = h.backend->view("main");
  EXPECT_TRUE(view->visible);
  EXPECT_FALSE(view->minimized);
  EXPECT_TRUE(view->focused);
  EXPECT_EQ(view->focusTokens, std::vector<std::string>{"launcher-token"});

  // A start whose launcher gave no token asks without one.
  h.backend->secondLaunch({"tessaly"}, "/");
  h.backend->pump();
  EXPECT_EQ(h.backend->view("main")->focusTokens, (std::vector<std::string>{"launcher-token", ""}));
}

// The build stops at the single-instance facility, before the setup step
// could build a window.
TEST(TrayShellFacilities, TheSecondStartItselfEndsWithZero) {
  std::vector<int> ended;
  auto options = registered([&](int status) { ended.push_back(status); });
  auto fake = std::make_unique<testing::FakeBackend>();
  fake->setPrimaryInstance(false);
  shell::Builder builder;
  options.prepare(builder);
  auto built = builder.build(shell::AppConfig{"Tessaly", "2.0.6", "org.example.test", nullptr}, std::move(fake));
  EXPECT_FALSE(built);
  EXPECT_EQ(ended, std::vector<int>{0});
}

TEST(TrayShellFacilities, APageLoadShowsTheMainWindowOnce) {
  TrayShellHarness::Options options = registered();
  options.trayIcon = true;
  TrayShellHarness h(options);
  h.backend->startLoad("main", "tessaly://localhost/index.html");
  h.backend->pump();
  EXPECT_FALSE(h.backend->view("main")->visible);
  h.backend->finishLoad("main", "tessaly://localhost/index.html");
  h.backend->pump();
  EXPECT_TRUE(h.backend->view("main")->visible);

  // Hidden to the tray, it stays there through later loads.
  hideMainWindow(*h.app);
  h.backend->finishLoad("main", "https://example.test/");
  h.backend->pump();
  EXPECT_FALSE(h.backend->view("main")->visible);
}

}  // namespace
}  // namespace tessaly::trayshell
