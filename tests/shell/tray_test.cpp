// Tray icons through the application shell: creation with its options, the
// handlers, lookups by id, the thread rules of the handle, and the removal of
// every tray icon when the application ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "harness.h"

namespace tessaly::testing {
namespace {

using ::testing::ElementsAre;
using shell::MenuItem;
using shell::TrayIconEvent;

// Gives three entries: two with an id and, between them, a separator without one. The tests rely
// on the count of 3 and on the checked item standing at index 2.
shell::Menu twoItems() {
  return {MenuItem{MenuItem::Kind::Action, "show", "Show Tessaly", true, false},
          MenuItem{MenuItem::Kind::Separator, "", "", true, false},
          MenuItem{MenuItem::Kind::Check, "start-minimised", "Start Minimised", true, true}};
}

// Each test starts with a running application whose startup work has been pumped, and ends with it
// shut down. The handlers made by options() write to log through this, so they may run only while
// the fixture lives; TearDown ends the application before log and h are destroyed.
class Trays : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.build(shell::Builder()));
    ASSERT_TRUE(h.app->start(nullptr));
    h.backend->pump();
  }
  void TearDown() override { end(); }

  // The pump after exit() lets the ending run through the loop before the caller looks at the
  // result. A test may call this itself, and TearDown then calls it a second time, so ending an
  // ended application has to be harmless.
  void end() {
    h.app->exit(0);
    h.backend->pump();
  }

  shell::TrayOptions options(const std::string& id = "main-tray") {
    shell::TrayOptions o;
    o.id = id;
    o.icon = shell::Icon{"\x89PNG-bytes"};
    o.tooltip = "Tessaly";
    o.menu = twoItems();
    o.onMenuItem = [this](shell::App&, const std::string& item) { log.push_back("item " + item); };
    o.onIconEvent = [this](shell::App&, const TrayIconEvent& event) {
      log.push_back("icon " + std::to_string(static_cast<int>(event.button)) + (event.buttonUp ? " up" : " down"));
    };
    return o;
  }

  ShellHarness h;
  std::vector<std::string> log;
};

TEST_F(Trays, AreCreatedWithTheirOptionsAndFoundAgainById) {
  auto tray = h.app->createTray(options());
  ASSERT_TRUE(tray) << tray.error();
  EXPECT_EQ(tray->id(), "main-tray");

  auto made = h.backend->tray("main-tray");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->spec.icon.png, "\x89PNG-bytes");
  EXPECT_EQ(made->spec.tooltip, "Tessaly");
  EXPECT_FALSE(made->spec.menuOnLeftClick);
  ASSERT_EQ(made->spec.menu.size(), 3u);
  EXPECT_EQ(made->spec.menu[2].id, "start-minimised");
  EXPECT_TRUE(made->spec.menu[2].checked);

  ASSERT_TRUE(h.app->trayById("main-tray"));
  EXPECT_EQ(h.app->trayById("main-tray")->id(), "main-tray");
  EXPECT_FALSE(h.app->trayById("other"));
}

TEST_F(Trays, HandlersGetTheApplicationTheItemIdAndTheIconEvent) {
  shell::TrayOptions o = options();
  std::optional<std::string> handlerSawTray;
  // Replaces only the menu handler; the icon handler from options() stays. Looking the tray up
  // inside the callback shows that lookups work while an event is being delivered.
  o.onMenuItem = [&](shell::App& app, const std::string& item) {
    log.push_back("item " + item);
    if (auto tray = app.trayById("main-tray")) handlerSawTray = tray->id();
  };
  ASSERT_TRUE(h.app->createTray(std::move(o)));

  h.backend->chooseTrayItem("main-tray", "start-minimised");
  h.backend->trayIconEvent("main-tray", TrayIconEvent{TrayIconEvent::Kind::Click, shell::MouseButton::Left, true});
  h.backend->trayIconEvent("main-tray", TrayIconEvent{TrayIconEvent::Kind::Click, shell::MouseButton::Right, false});
  // The number is the button's enum value: Left with buttonUp true gives "icon 0 up", Right with
  // false gives "icon 1 down".
  EXPECT_THAT(log, ElementsAre("item start-minimised", "icon 0 up", "icon 1 down"));
  EXPECT_EQ(handlerSawTray, "main-tray");
}

// Whether a tray host shows the icon: known from the icon's creation on,
// and each change (not the first report) reaches the program's handler.
TEST_F(Trays, FollowWhetherATrayHostShowsThem) {
  h.backend->setTrayHost(false);
  shell::TrayOptions o = options();
  o.onHostAvailable = [this](shell::App&, bool available) { log.push_back(available ? "host" : "no host"); };
  auto tray = h.app->createTray(std::move(o));
  ASSERT_TRUE(tray) << tray.error();
  EXPECT_FALSE(tray->hostAvailable());
  EXPECT_THAT(log, ElementsAre());

  h.backend->setTrayHost(true);
  EXPECT_TRUE(tray->hostAvailable());
  // Repeats the state the icon already has, so nothing is logged. The calls true, true, false
  // therefore leave two entries, "host" and "no host".
  h.backend->setTrayHost(true);
  h.backend->setTrayHost(false);
  EXPECT_FALSE(tray->hostAvailable());
  EXPECT_THAT(log, ElementsAre("host", "no host"));

  // An icon made later knows the fact from the start.
  auto second = h.app->createTray(options("second"));
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->hostAvailable());
  h.backend->setTrayHost(true);
  EXPECT_TRUE(second->hostAvailable());
  auto third = h.app->createTray(options("third"));
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->hostAvailable());
}

TEST_F(Trays, CreationFailsForAnEmptyOrUsedIdOffTheMainThreadAndWhenTheBackendFails) {
  ASSERT_TRUE(h.app->createTray(options("main-tray")));

  auto empty = h.app->createTray(options(""));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "create tray: empty id");

  auto used = h.app->createTray(options("main-tray"));
  ASSERT_FALSE(used);
  EXPECT_EQ(used.error(), "create tray: id already used: main-tray");

  std::optional<Result<shell::Tray>> fromWorker;
  // Creation off the main thread is refused, not queued as setMenu() and setVisible() are. The
  // worker uses its own copy of the App handle, and the optional tells a call that ran from one
  // that did not.
  std::thread worker([&, app = *h.app] { fromWorker = app.createTray(options("worker-tray")); });
  worker.join();
  ASSERT_TRUE(fromWorker && !*fromWorker);
  EXPECT_EQ(fromWorker->error(), "create tray: not on the main thread");

  // A backend failure comes back with its text unchanged, without the "create tray:" prefix of the
  // other errors here. The lookups below show that a failed creation leaves no id behind.
  h.backend->failOperation("createTray", "tray: no session bus: refused");
  auto refused = h.app->createTray(options("second"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "tray: no session bus: refused");
  EXPECT_FALSE(h.app->trayById("second"));
  EXPECT_FALSE(h.app->trayById("worker-tray"));
}

TEST_F(Trays, MenuAndVisibilityChangeAtOnceOnTheMainThreadAndAreQueuedFromOthers) {
  auto tray = h.app->createTray(options());
  ASSERT_TRUE(tray);
  h.backend->clearCalls();

  ASSERT_TRUE(tray->setVisible(false));
  EXPECT_FALSE(h.backend->tray("main-tray")->visible);

  shell::Menu quitOnly{MenuItem{MenuItem::Kind::Action, "quit", "Quit", true, false}};
  std::optional<Result<void>> setFromWorker;
  // The result a worker gets says only that the change was queued: setMenu() succeeds while the
  // backend still holds the old 3 entries. quitOnly can be captured by reference because the
  // worker is joined before it goes out of scope.
  std::thread worker([&, copy = *tray] {
    setFromWorker = copy.setMenu(quitOnly);
    (void)copy.setVisible(true);
  });
  worker.join();
  ASSERT_TRUE(setFromWorker && *setFromWorker);
  EXPECT_EQ(h.backend->tray("main-tray")->spec.menu.size(), 3u);  // not before the main thread runs it
  h.backend->pump();
  EXPECT_EQ(h.backend->tray("main-tray")->spec.menu.size(), 1u);
  EXPECT_TRUE(h.backend->tray("main-tray")->visible);
  EXPECT_THAT(h.backend->calls(), ElementsAre("setTrayVisible false", "setTrayMenu", "setTrayVisible true"));

  h.backend->failOperation("setTrayVisible", "status refused");
  auto refused = tray->setVisible(false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "status refused");
}

TEST_F(Trays, TheApplicationsEndRemovesEveryTrayIconAndLetsGoOfItsHandlers) {
  // While the tray keeps its handler, the captured copy of token holds the count above 1; a count
  // of 1 after the end means that only this local is left. The options are moved into
  // createTray(), since a copy remaining in first would hold a reference too.
  auto token = std::make_shared<int>(0);
  shell::TrayOptions first = options("main-tray");
  first.onMenuItem = [token](shell::App&, const std::string&) {};
  ASSERT_TRUE(h.app->createTray(std::move(first)));
  auto second = h.app->createTray(options("second"));
  ASSERT_TRUE(second);
  h.backend->clearCalls();

  end();
  EXPECT_THAT(h.backend->calls(), ElementsAre("destroyTray", "destroyTray", "quit 0"));
  EXPECT_FALSE(h.backend->tray("main-tray"));
  EXPECT_FALSE(h.backend->tray("second"));
  EXPECT_FALSE(h.app->trayById("main-tray"));
  EXPECT_EQ(token.use_count(), 1);

  // The handle outlives its icon, and using it then gives an error the caller can handle.
  auto gone = second->setVisible(false);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "no such tray icon");
  auto late = h.app->createTray(options("late"));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "create tray: the application has ended");
}

TEST_F(Trays, ACallQueuedFromAnotherThreadFailsOnceTheLoopHasEnded) {
  auto tray = h.app->createTray(options());
  ASSERT_TRUE(tray);
  h.backend->setPostRefused(true);
  std::optional<Result<void>> fromWorker;
  std::thread worker([&, copy = *tray] { fromWorker = copy.setVisible(false); });
  worker.join();
  ASSERT_TRUE(fromWorker && !*fromWorker);
  EXPECT_EQ(fromWorker->error(), "queue: event loop has ended");
  // TearDown ends the application through the loop, so posting has to work again by then.
  h.backend->setPostRefused(false);
}

TEST(DefaultWindowIcon, IsTheConfigurationsIcon) {
  struct Row {
    const char* name;
    std::optional<shell::Icon> icon;
  };
  for (const Row& row : {Row{"with icon", shell::Icon{"png"}}, Row{"without", std::nullopt}}) {
    SCOPED_TRACE(row.name);
    // The harness's configuration sets no icon, so this test builds the application itself.
    // Presence is compared first, and the icon is read only in the row that has one.
    shell::AppConfig config{"Tessaly", "2.0.6", "org.example.test", nullptr, row.icon};
    auto app = shell::Builder().build(std::move(config), std::make_unique<FakeBackend>());
    ASSERT_TRUE(app);
    ASSERT_EQ(app->defaultWindowIcon().has_value(), row.icon.has_value());
    if (row.icon) {
      EXPECT_EQ(app->defaultWindowIcon()->png, "png");
    }
  }
}

}  // namespace
}  // namespace tessaly::testing
