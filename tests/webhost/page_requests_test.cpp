// The main window's answers to its pages on the in-memory backend:
// permission prompts and their record, the pages' notifications, the
// offline page and its reloads on a virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "shell/facilities/notifier.h"
#include "support/fake_backend.h"
#include "support/temp_dir.h"
#include "webhost/main_window.h"
#include "webhost/offline.h"
#include "webhost/site_permissions.h"
#include "webhost/tray_action.h"

namespace tessaly::webhost {
namespace {

using namespace std::chrono_literals;
using shell::PermissionKind;
using testing::FakeBackend;

const std::string kHome = "https://www.veltracloud.test/app";
const std::string kMail = "https://www.veltracloud.test";
const std::string kOfflineUrl = shell::assetUrl(kOfflinePage);

class PageRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::make_shared<HomeUrl>(*Url::parse(kHome));
    auto fake = std::make_unique<FakeBackend>();
    backend_ = fake.get();
    shell::Builder builder;
    builder.facility(std::make_unique<shell::NotificationFacility>());
    builder.setup([this](shell::App& app) -> Result<void> {
      app.manage(SitePermissions::load(file()));
      manageOfflineRecovery(app, home_);
      auto window = buildMainWindow(app, "Tessaly", home_, LifecycleTasks{});
      if (!window) return fail(window.error());
      return {};
    });
    builder.clock(clock_);
    auto built = builder.build(shell::AppConfig{"Tessaly", "2.0.6", "org.tessalyproject.tessaly", nullptr},
                               std::move(fake));
    ASSERT_TRUE(built) << built.error();
    app_ = *built;
    ASSERT_TRUE(app_->start([](shell::App&, shell::RunEvent&) {}));
    backend_->pump();
    backend_->clearCalls();
  }

  std::filesystem::path file() const { return dir_.path() / "permissions.json"; }

  // Asks as the page would and returns the answer once it is there.
  std::shared_ptr<std::optional<bool>> ask(std::vector<PermissionKind> kinds, const std::string& origin = kMail) {
    auto answer = std::make_shared<std::optional<bool>>();
    backend_->requestPermission("main", {std::move(kinds), origin, {}}, [answer](bool allow) { *answer = allow; });
    return answer;
  }

  std::vector<std::string> navigations() const {
    std::vector<std::string> found;
    for (const auto& call : backend_->calls()) {
      if (call.starts_with("navigate main ")) found.push_back(call.substr(14));
    }
    return found;
  }

  // Pumps until the main window has been sent to `url` `times` times.
  bool navigatedTo(const std::string& url, std::size_t times = 1) {
    return backend_->pumpUntil([&] { return std::ranges::count(navigations(), url) >= static_cast<long>(times); });
  }

  testing::TempDir dir_;
  // Shared with the application: the reload worker may still be asleep on
  // it when the test ends.
  std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>();
  std::shared_ptr<HomeUrl> home_;
  FakeBackend* backend_ = nullptr;
  std::optional<shell::App> app_;
};

TEST_F(PageRequests, OnePromptPerSiteAndKindAnswersEveryoneAndIsRemembered) {
  auto first = ask({PermissionKind::Notifications});
  auto second = ask({PermissionKind::Notifications});
  ASSERT_EQ(backend_->openPrompts().size(), 1u);
  EXPECT_EQ(backend_->openPrompts()[0].label, "main");
  EXPECT_NE(backend_->openPrompts()[0].prompt.text.find("www.veltracloud.test wants to show notifications"),
            std::string::npos);
  EXPECT_FALSE(first->has_value());

  ASSERT_TRUE(backend_->answerPrompt(true));
  EXPECT_EQ(*first, true);
  EXPECT_EQ(*second, true);

  // No second prompt; the file says the same after a restart.
  EXPECT_EQ(*ask({PermissionKind::Notifications}), true);
  EXPECT_TRUE(backend_->openPrompts().empty());
  EXPECT_EQ(backend_->queryPermission("main", {PermissionKind::Notifications, kMail}),
            shell::PermissionState::Granted);
  EXPECT_TRUE(SitePermissions::load(file())->notificationsAllowed(kMail));

  // A denial is remembered the same way.
  auto camera = ask({PermissionKind::Camera, PermissionKind::Microphone});
  ASSERT_TRUE(backend_->answerPrompt(false));
  EXPECT_EQ(*camera, false);
  EXPECT_EQ(*ask({PermissionKind::Camera}), false);
  EXPECT_TRUE(backend_->openPrompts().empty());
  EXPECT_EQ(SitePermissions::load(file())->record().answer(kMail, PermissionKind::Microphone), false);
}

TEST_F(PageRequests, OtherSitesAndGoneWindowsAreDeniedWithoutAPrompt) {
  EXPECT_EQ(*ask({PermissionKind::Notifications}, "https://tracker.example.test"), false);
  EXPECT_TRUE(backend_->openPrompts().empty());
  EXPECT_EQ(backend_->queryPermission("main", {PermissionKind::Camera, "https://tracker.example.test"}),
            shell::PermissionState::Denied);

  // The prompt cannot be shown: the page hears Deny, and nothing is
  // remembered, so the user is asked the next time.
  backend_->failOperation("askPermission", "no window");
  EXPECT_EQ(*ask({PermissionKind::Location}), false);
  backend_->failOperation("askPermission", "");
  auto location = ask({PermissionKind::Location});
  EXPECT_FALSE(location->has_value());
  EXPECT_EQ(backend_->openPrompts().size(), 1u);
  // Closed without an answer: the same.
  ASSERT_TRUE(backend_->answerPrompt(shell::PromptAnswer::Dismissed));
  EXPECT_EQ(*location, false);
  EXPECT_FALSE(ask({PermissionKind::Location})->has_value());
}

TEST_F(PageRequests, SignOutForgetsTheAnswers) {
  ask({PermissionKind::Notifications});
  ASSERT_TRUE(backend_->answerPrompt(true));
  onTrayAction(*app_, *home_, "sign-out");
  EXPECT_EQ(SitePermissions::load(file())->record(), PermissionRecord{});
  EXPECT_FALSE(ask({PermissionKind::Notifications})->has_value());
  EXPECT_EQ(backend_->openPrompts().size(), 1u);
}

TEST_F(PageRequests, NotificationsOfAllowedSitesShowAndCarryClicksAndCloses) {
  auto clicks = std::make_shared<int>(0);
  std::function<void()> pageClosed;
  auto notify = [&](const std::string& pageUrl) {
    shell::PageNotification page{"New mail", "From Ada", pageUrl, [clicks] { ++*clicks; },
                                 [&pageClosed](std::function<void()> closed) { pageClosed = std::move(closed); }};
    backend_->showPageNotification("main", std::move(page));
  };

  // Not allowed (yet): nothing shows.
  notify(kMail + "/mail/inbox");
  EXPECT_TRUE(backend_->actionableNotifications().empty());

  ask({PermissionKind::Notifications});
  ASSERT_TRUE(backend_->answerPrompt(true));
  ASSERT_TRUE(app_->window("main")->hide());
  notify(kMail + "/mail/inbox");
  auto shown = backend_->actionableNotifications();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "New mail");
  EXPECT_EQ(shown[0].body, "From Ada");

  ASSERT_TRUE(backend_->clickNotification(shown[0].id, "notification-token"));
  backend_->pump();
  EXPECT_EQ(*clicks, 1);
  EXPECT_TRUE(backend_->view("main")->visible);
  // The window takes the focus with the token the notification server gave
  // for the click.
  EXPECT_EQ(backend_->view("main")->focusTokens, std::vector<std::string>{"notification-token"});

  // The page closes its next notification: the desktop's goes too.
  notify(kMail + "/mail/inbox");
  ASSERT_TRUE(pageClosed);
  pageClosed();
  EXPECT_FALSE(backend_->actionableNotifications().back().open);
}

TEST_F(PageRequests, UnreachableProviderShowsTheOfflinePageAndReloadsOnGrowingWaits) {
  using Kind = shell::LoadFailure::Kind;
  // What is not the provider's failure is left alone.
  EXPECT_FALSE(backend_->failLoad("main", {Kind::Cancelled, kHome, "stopped"}));
  EXPECT_FALSE(backend_->failLoad("main", {Kind::Network, "https://outside.example.test/", "refused"}));
  EXPECT_FALSE(backend_->failLoad("main", {Kind::Other, kHome, "cannot show"}));
  backend_->pump();
  EXPECT_TRUE(navigations().empty());

  auto recovery = app_->tryState<OfflineRecovery>();
  ASSERT_TRUE(backend_->failLoad("main", {Kind::Network, kHome, "Could not connect: Connection refused"}));
  ASSERT_TRUE(navigatedTo(kOfflineUrl));
  EXPECT_TRUE(recovery->offline());

  // Each reload fails again until the provider answers; the waits grow.
  std::size_t reloads = 0;
  for (auto wait : {2s, 4s, 8s, 15s, 30s, 60s, 60s}) {
    clock_->waitForSleeperUntil(clock_->now() + wait);
    clock_->advance(wait);
    ASSERT_TRUE(navigatedTo(kHome, ++reloads)) << wait.count();
    backend_->startLoad("main", kHome);
    ASSERT_TRUE(backend_->failLoad("main", {Kind::Tls, kHome, "Unacceptable TLS certificate"}));
    backend_->finishLoad("main", kHome);  // the engine's finish after a failure
    EXPECT_TRUE(recovery->offline());
  }

  // The network comes back: a reload at once, and it loads.
  backend_->setNetworkAvailable(true);
  ASSERT_TRUE(navigatedTo(kHome, ++reloads));
  backend_->finishLoad("main", kOfflineUrl);
  EXPECT_TRUE(recovery->offline());
  backend_->finishLoad("main", kHome);
  EXPECT_FALSE(recovery->offline());

  // No more reloads once the page is back.
  clock_->advance(10min);
  backend_->pump();
  EXPECT_EQ(std::ranges::count(navigations(), kHome), static_cast<long>(reloads));
  // Nor because the network changes.
  backend_->setNetworkAvailable(true);
  backend_->pump();
  EXPECT_EQ(std::ranges::count(navigations(), kHome), static_cast<long>(reloads));
}

}  // namespace
}  // namespace tessaly::webhost
