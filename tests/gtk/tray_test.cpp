// The tray icon on the session bus, read and clicked by a test panel that
// owns the StatusNotifierWatcher name: registration (also with a panel that
// comes later or restarts), the item's properties and icon, the menu over
// dbusmenu, clicks on the icon and on menu items, menu changes, hiding, and
// the item leaving the bus.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine.h"
#include "panel.h"
#include "shell/gtk/start_work.h"
#include "shell/gtk/tray_sni.h"

namespace tessaly::shell::enginetest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using json = nlohmann::json;

// A PNG of `width` x `height` whose pixels `colour` gives as RGBA.
std::string png(int width, int height, const std::function<Rgba(int, int)>& colour) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Rgba c = colour(x, y);
      guchar* p = pixels + y * stride + x * 4;
      p[0] = c.red;
      p[1] = c.green;
      p[2] = c.blue;
      p[3] = c.alpha;
    }
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

// Red, translucent green, blue, transparent white.
const Rgba kCorners[] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 255}, {255, 255, 255, 0}};
// The same, as ARGB in network byte order.
const std::vector<int> kCornersArgb = {255, 255, 0, 0, 128, 0, 255, 0, 255, 0, 0, 255, 0, 255, 255, 255};

Icon cornersIcon() {
  return Icon{png(2, 2, [](int x, int y) { return kCorners[y * 2 + x]; })};
}

MenuItem action(const char* id, const char* label, bool enabled = true) {
  return MenuItem{MenuItem::Kind::Action, id, label, enabled, false};
}
MenuItem check(const char* id, const char* label, bool checked) {
  return MenuItem{MenuItem::Kind::Check, id, label, true, checked};
}
MenuItem separator() { return MenuItem{MenuItem::Kind::Separator, "", "", true, false}; }

// The menu the program shows, with an underscore in one label.
Menu programMenu(bool startMinimised) {
  return {action("show", "Show Tessaly"),
          separator(),
          check("start-minimised", "Start Minimised", startMinimised),
          separator(),
          action("extra:refresh", "Refresh"),
          action("extra:sign-out", "Sign_Out"),
          separator(),
          action("check-updates", "Check for Updates"),
          action("version", "Version 2.0.6", false),
          action("quit", "Quit")};
}

// What the tray icon told the program.
struct TrayRecord {
  std::vector<std::string> items;
  std::vector<TrayIconEvent> icons;
  std::vector<bool> hosts;  // each report of whether a tray host shows the icon
};

// A tray icon for one test, destroyed at its end.
class TestTray {
 public:
  explicit TestTray(Menu menu = programMenu(true)) : record_(std::make_shared<TrayRecord>()) {
    TraySpec spec{"main-tray", cornersIcon(), "Tessaly", std::move(menu), false};
    auto record = record_;
    TrayCallbacks callbacks{[record](const std::string& id) { record->items.push_back(id); },
                            [record](const TrayIconEvent& event) { record->icons.push_back(event); },
                            [record](bool available) { record->hosts.push_back(available); }};
    auto created = engine().backend->createTray(spec, std::move(callbacks));
    if (!created) throw std::runtime_error("createTray: " + created.error());
    id_ = *created;
  }
  ~TestTray() { engine().backend->destroyTray(id_); }

  TrayId id() const { return id_; }
  TrayRecord& record() { return *record_; }

 private:
  std::shared_ptr<TrayRecord> record_;
  TrayId id_ = 0;
};

// One line per menu entry, as a panel would draw it.
std::vector<std::string> drawn(const json& layout) {
  std::vector<std::string> lines;
  for (const auto& item : layout["items"]) {
    const json& p = item["properties"];
    if (p.value("type", "standard") == "separator") {
      lines.push_back("---");
      continue;
    }
    std::string line;
    if (p.value("toggle-type", "") == "checkmark") line += p.value("toggle-state", 0) == 1 ? "[x] " : "[ ] ";
    line += p.value("label", "");
    if (!p.value("enabled", true)) line += " (disabled)";
    if (!p.value("visible", true)) line += " (hidden)";
    lines.push_back(line);
  }
  return lines;
}

// The protocol id of the menu entry whose label is `label`.
int idOf(const json& layout, const std::string& label) {
  for (const auto& item : layout["items"]) {
    if (item["properties"].value("label", "") == label) return item["id"];
  }
  ADD_FAILURE() << "no entry " << label;
  return -1;
}

int idOfSeparator(const json& layout) {
  for (const auto& item : layout["items"]) {
    if (item["properties"].value("type", "") == "separator") return item["id"];
  }
  return -1;
}

// A panel that owns the watcher name, and a tray icon registered with it.
class Tray : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(panel.request({{"cmd", "own"}})["owned"], true);
    tray = std::make_unique<TestTray>();
    ASSERT_TRUE(panel.waitForEvents(eventNamed("registered")));
  }

  TestPanel panel;
  std::unique_ptr<TestTray> tray;
};

TEST_F(Tray, RegistersWithTheWatcherUnderItsOwnName) {
  const json registered = panel.events(eventNamed("registered")).front();
  EXPECT_THAT(registered["service"].get<std::string>(),
              StartsWith("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-"));
  EXPECT_THAT(registered["sender"].get<std::string>(), StartsWith(":"));
}

TEST_F(Tray, TheItemShowsTheIconTheTooltipAndAnActiveStatus) {
  const json props = panel.request({{"cmd", "properties"}})["properties"];
  EXPECT_EQ(props["Category"], "ApplicationStatus");
  EXPECT_EQ(props["Id"], "org.tessaly.EngineTests");
  EXPECT_EQ(props["Title"], "Tessaly");
  EXPECT_EQ(props["Status"], "Active");
  EXPECT_EQ(props["ToolTip"], json::array({"", json::array(), "Tessaly", ""}));
  // The left button does not open the menu: the panel sends Activate.
  EXPECT_EQ(props["ItemIsMenu"], false);
  EXPECT_EQ(props["Menu"], "/MenuBar");
  EXPECT_EQ(props["IconPixmap"], json::array({json::array({2, 2, kCornersArgb})}));
  EXPECT_EQ(props["IconName"], "");
}

TEST_F(Tray, TheMenuHasTheLabelsSeparatorsCheckMarksAndDisabledItems) {
  const json layout = panel.request({{"cmd", "layout"}});
  EXPECT_EQ(layout["version"], 3);
  EXPECT_EQ(layout["root"]["id"], 0);
  EXPECT_EQ(layout["root"]["properties"]["children-display"], "submenu");
  // A literal underscore is doubled, or the panel would take it for an
  // access key.
  EXPECT_THAT(drawn(layout), ElementsAre("Show Tessaly", "---", "[x] Start Minimised", "---", "Refresh", "Sign__Out",
                                         "---", "Check for Updates", "Version 2.0.6 (disabled)", "Quit"));
  // Only the properties asked for.
  const json labels = panel.request({{"cmd", "layout"}, {"names", {"label"}}});
  EXPECT_EQ(labels["items"][0]["properties"], json({{"label", "Show Tessaly"}}));
  EXPECT_EQ(labels["items"][1]["properties"], json::object());
}

TEST_F(Tray, SinglePropertiesAndGroupsAreReadByTheirIds) {
  const json layout = panel.request({{"cmd", "layout"}});
  const int version = idOf(layout, "Version 2.0.6");
  const json one = panel.request(
      {{"cmd", "menu-call"}, {"method", "GetProperty"}, {"signature", "(is)"}, {"args", {version, "enabled"}}});
  EXPECT_EQ(one["result"], json::array({false}));
  const json group = panel.request({{"cmd", "menu-call"},
                                    {"method", "GetGroupProperties"},
                                    {"signature", "(aias)"},
                                    {"args", {{version, 999}, {"label"}}}});
  EXPECT_EQ(group["result"], json::parse(R"([[[)" + std::to_string(version) + R"(, {"label": "Version 2.0.6"}]]])"));
  const json missing =
      panel.request({{"cmd", "menu-call"}, {"method", "GetProperty"}, {"signature", "(is)"}, {"args", {999, "label"}}});
  EXPECT_TRUE(missing.contains("error"));
  const json shown =
      panel.request({{"cmd", "menu-call"}, {"method", "AboutToShow"}, {"signature", "(i)"}, {"args", {0}}});
  EXPECT_EQ(shown["result"], json::array({false}));
}

TEST_F(Tray, ActivateIsALeftClickReleaseAndOnlyItAndSecondaryActivateReachTheProgram) {
  for (const char* method : {"ContextMenu", "Activate", "Scroll", "SecondaryActivate", "Activate"}) {
    const bool scroll = std::string(method) == "Scroll";
    json call = {{"cmd", "item-call"},
                 {"method", method},
                 {"signature", scroll ? "(is)" : "(ii)"},
                 {"args", scroll ? json::array({120, "vertical"}) : json::array({10, 20})}};
    EXPECT_FALSE(panel.request(call).contains("error")) << method;
  }
  auto& icons = tray->record().icons;
  ASSERT_EQ(icons.size(), 3u);
  const MouseButton buttons[] = {MouseButton::Left, MouseButton::Middle, MouseButton::Left};
  for (std::size_t i = 0; i < icons.size(); ++i) {
    EXPECT_EQ(icons[i].kind, TrayIconEvent::Kind::Click);
    EXPECT_EQ(icons[i].button, buttons[i]);
    EXPECT_TRUE(icons[i].buttonUp);
  }
  EXPECT_TRUE(tray->record().items.empty());
}

// A Wayland panel hands over the click's activation token just before
// Activate; the click carries it, and the next click without one carries
// none.
TEST_F(Tray, TheActivationTokenAPanelProvidesTravelsWithTheNextClick) {
  const json token = {{"cmd", "item-call"},
                      {"method", "ProvideXdgActivationToken"},
                      {"signature", "(s)"},
                      {"args", json::array({"panel-token-7"})}};
  const json activate = {
      {"cmd", "item-call"}, {"method", "Activate"}, {"signature", "(ii)"}, {"args", json::array({10, 20})}};
  EXPECT_FALSE(panel.request(token).contains("error"));
  EXPECT_FALSE(panel.request(activate).contains("error"));
  EXPECT_FALSE(panel.request(activate).contains("error"));
  auto& icons = tray->record().icons;
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[0].activationToken, "panel-token-7");
  EXPECT_EQ(icons[1].activationToken, "");
}

TEST_F(Tray, AClickedItemReachesTheProgramWithItsIdButADisabledItemOrSeparatorDoesNothing) {
  const json layout = panel.request({{"cmd", "layout"}});
  for (const char* label : {"Version 2.0.6", "Refresh", "Start Minimised", "Sign__Out", "Quit"}) {
    EXPECT_FALSE(panel.request({{"cmd", "click"}, {"id", idOf(layout, label)}}).contains("error")) << label;
  }
  EXPECT_FALSE(panel.request({{"cmd", "click"}, {"id", idOfSeparator(layout)}}).contains("error"));
  EXPECT_THAT(tray->record().items, ElementsAre("extra:refresh", "start-minimised", "extra:sign-out", "quit"));

  // An item that does not exist is an error; events other than clicks do
  // nothing.
  EXPECT_TRUE(panel.request({{"cmd", "click"}, {"id", 999}}).contains("error"));
  tray->record().items.clear();
  const int refresh = idOf(layout, "Refresh");
  const json group =
      panel.request({{"cmd", "event-group"},
                     {"events", {{refresh, "hovered"}, {idOf(layout, "Show Tessaly"), "clicked"}, {998, "clicked"}}}});
  EXPECT_EQ(group["result"], json::array({json::array({998})}));
  EXPECT_THAT(tray->record().items, ElementsAre("show"));
}

TEST_F(Tray, ANewMenuIsAnnouncedWithANewRevisionAndItemsKeepTheirIds) {
  const json before = panel.request({{"cmd", "layout"}});
  const int startMinimised = idOf(before, "Start Minimised");
  ASSERT_TRUE(engine().backend->setTrayMenu(tray->id(), programMenu(false)));
  ASSERT_TRUE(panel.waitForEvents(signalNamed("LayoutUpdated")));

  const json announced = panel.events(signalNamed("LayoutUpdated")).front();
  EXPECT_EQ(announced["args"], json::array({before["revision"].get<int>() + 1, 0}));
  const json changed = panel.events(signalNamed("ItemsPropertiesUpdated"));
  ASSERT_EQ(changed.size(), 1u);
  ASSERT_EQ(changed[0]["args"][0].size(), 1u);
  EXPECT_EQ(changed[0]["args"][0][0][0], startMinimised);
  EXPECT_EQ(changed[0]["args"][0][0][1]["toggle-state"], 0);

  const json after = panel.request({{"cmd", "layout"}});
  EXPECT_EQ(after["revision"], announced["args"][0]);
  EXPECT_EQ(drawn(after)[2], "[ ] Start Minimised");
  EXPECT_EQ(idOf(after, "Start Minimised"), startMinimised);
  // A click on it means the same item after the change.
  panel.request({{"cmd", "click"}, {"id", startMinimised}});
  EXPECT_THAT(tray->record().items, ElementsAre("start-minimised"));

  // A shorter menu: the items that went are gone for the panel too.
  ASSERT_TRUE(engine().backend->setTrayMenu(tray->id(), {action("quit", "Quit")}));
  ASSERT_TRUE(panel.waitForEvents(signalNamed("LayoutUpdated"), 2));
  EXPECT_THAT(drawn(panel.request({{"cmd", "layout"}})), ElementsAre("Quit"));
  EXPECT_TRUE(panel.request({{"cmd", "click"}, {"id", startMinimised}}).contains("error"));
}

TEST_F(Tray, HidingMakesTheItemPassiveAndShowingActiveAgain) {
  ASSERT_TRUE(engine().backend->setTrayVisible(tray->id(), false));
  ASSERT_TRUE(panel.waitForEvents(signalNamed("NewStatus")));
  EXPECT_EQ(panel.events(signalNamed("NewStatus")).back()["args"], json::array({"Passive"}));
  EXPECT_EQ(panel.request({{"cmd", "properties"}})["properties"]["Status"], "Passive");
  ASSERT_TRUE(engine().backend->setTrayVisible(tray->id(), true));
  ASSERT_TRUE(panel.waitForEvents(signalNamed("NewStatus"), 2));
  EXPECT_EQ(panel.events(signalNamed("NewStatus")).back()["args"], json::array({"Active"}));
}

TEST_F(Tray, DestroyingTheTrayTakesTheItemOffTheBus) {
  const std::string name = panel.events(eventNamed("registered")).front()["service"];
  ASSERT_EQ(panel.request({{"cmd", "has-owner"}, {"name", name}})["has_owner"], true);
  tray.reset();
  ASSERT_TRUE(panel.waitForEvents(eventNamed("vanished")));
  EXPECT_EQ(panel.events(eventNamed("vanished")).front()["name"], name);
  EXPECT_EQ(panel.request({{"cmd", "has-owner"}, {"name", name}})["has_owner"], false);
}

TEST(TrayWithoutPanel, RegistersWhenAWatcherAppearsAndAgainWhenItComesBack) {
  TestPanel panel;
  TestTray tray;
  // No watcher yet: the icon exists and waits.
  ASSERT_EQ(panel.request({{"cmd", "own"}})["owned"], true);
  ASSERT_TRUE(panel.waitForEvents(eventNamed("registered")));
  ASSERT_EQ(panel.request({{"cmd", "release"}}).contains("error"), false);
  ASSERT_EQ(panel.request({{"cmd", "own"}})["owned"], true);
  ASSERT_TRUE(panel.waitForEvents(eventNamed("registered"), 2));
  const auto registrations = panel.events(eventNamed("registered"));
  EXPECT_EQ(registrations[0]["service"], registrations[1]["service"]);
}

// Whether a tray host shows the icon, as the program learns it: known when
// the icon has been made, and followed as watchers and hosts come and go.
TEST(TrayWithoutPanel, TellsWhetherATrayHostShowsTheIcon) {
  TestPanel panel;
  TestTray tray;
  auto& hosts = tray.record().hosts;
  // No watcher at all.
  EXPECT_THAT(hosts, ElementsAre(false));
  // A watcher with no host (a desktop without a notification area): the
  // item registers, but nothing shows it.
  ASSERT_EQ(panel.request({{"cmd", "own"}, {"host", false}})["owned"], true);
  ASSERT_TRUE(panel.waitForEvents(eventNamed("registered")));
  ASSERT_EQ(panel.request({{"cmd", "has-owner"}, {"name", "org.kde.StatusNotifierWatcher"}})["has_owner"], true);
  EXPECT_THAT(hosts, ElementsAre(false));
  // A host registers with that watcher.
  ASSERT_EQ(panel.request({{"cmd", "register-host"}}).contains("error"), false);
  EXPECT_TRUE(waitFor([&] { return hosts.size() == 2; }));
  EXPECT_THAT(hosts, ElementsAre(false, true));
  // The watcher goes, and a panel with its host comes back.
  ASSERT_EQ(panel.request({{"cmd", "release"}}).contains("error"), false);
  EXPECT_TRUE(waitFor([&] { return hosts.size() == 3; }));
  ASSERT_EQ(panel.request({{"cmd", "own"}})["owned"], true);
  EXPECT_TRUE(waitFor([&] { return hosts.size() == 4; }));
  EXPECT_THAT(hosts, ElementsAre(false, true, false, true));
}

TEST(TrayWithoutPanel, AnIconMadeUnderAPanelWithAHostKnowsItAtOnce) {
  TestPanel panel;
  ASSERT_EQ(panel.request({{"cmd", "own"}})["owned"], true);
  TestTray tray;
  EXPECT_THAT(tray.record().hosts, ElementsAre(true));
}

TEST(TrayIcon, IsOfferedAtItsOwnSizeAndAtSmallerPanelSizes) {
  auto pixmaps = internal::iconPixmaps(Icon{png(100, 50, [](int, int) { return Rgba{10, 20, 30, 40}; })});
  ASSERT_TRUE(pixmaps) << pixmaps.error();
  std::vector<std::pair<int, int>> sizes;
  for (const auto& pixmap : *pixmaps) {
    sizes.emplace_back(pixmap.width, pixmap.height);
    ASSERT_EQ(pixmap.argb.size(), static_cast<std::size_t>(pixmap.width * pixmap.height * 4));
    EXPECT_EQ(pixmap.argb.substr(0, 4), std::string("\x28\x0a\x14\x1e", 4));
  }
  EXPECT_THAT(sizes, ElementsAre(std::pair{100, 50}, std::pair{64, 32}, std::pair{48, 24}, std::pair{32, 16},
                                 std::pair{24, 12}, std::pair{22, 11}, std::pair{16, 8}));
  // Very large images are cut down to a size a panel can use.
  auto large = internal::iconPixmaps(Icon{png(600, 600, [](int, int) { return Rgba{}; })});
  ASSERT_TRUE(large);
  EXPECT_EQ(large->front().width, 256);
}

// The product icon is made ready while GTK starts: the windows' sizes, and
// for a tray icon of the same picture the images one made on its own has.
TEST(TrayIcon, TheProductIconIsMadeReadyForTheWindowsAndTheTray) {
  struct Case {
    const char* name;
    int size;
    std::vector<int> windowSizes;
  };
  const Case cases[] = {
      {"larger than every window size", 256, {16, 24, 32, 48, 64, 128}},
      {"between window sizes", 40, {16, 24, 32}},
      {"one of the window sizes", 24, {16, 24}},
      {"smaller than every window size", 2, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = png(c.size, c.size, [](int x, int y) { return kCorners[(x + y) % 4]; });
    internal::PreparedIcon prepared = internal::prepareIcon(bytes);
    ASSERT_TRUE(prepared.picture);
    EXPECT_EQ(gdk_pixbuf_get_width(prepared.picture.get()), c.size);
    std::vector<int> windowSizes;
    for (const auto& size : prepared.windowSizes) {
      EXPECT_EQ(gdk_pixbuf_get_height(size.get()), gdk_pixbuf_get_width(size.get()));
      windowSizes.push_back(gdk_pixbuf_get_width(size.get()));
    }
    EXPECT_EQ(windowSizes, c.windowSizes);

    auto alone = internal::iconPixmaps(Icon{bytes});
    ASSERT_TRUE(alone) << alone.error();
    auto tray = internal::prepareTrayPixmaps(prepared.picture.get(), bytes);
    ASSERT_TRUE(tray) << tray.error();
    ASSERT_EQ(tray->size(), alone->size());
    for (std::size_t i = 0; i < alone->size(); ++i) {
      EXPECT_EQ((*tray)[i].width, (*alone)[i].width);
      EXPECT_EQ((*tray)[i].height, (*alone)[i].height);
      EXPECT_EQ((*tray)[i].argb, (*alone)[i].argb);
    }
  }
  // Bytes that are no PNG give no picture, and the tray's reason to refuse.
  internal::PreparedIcon none = internal::prepareIcon("not a png");
  EXPECT_FALSE(none.picture);
  EXPECT_TRUE(none.windowSizes.empty());
  auto refused = internal::prepareTrayPixmaps(none.picture.get(), "not a png");
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), StartsWith("icon: "));
}

TEST(TrayIcon, AnIconThatIsNoPngIsRefused) {
  TraySpec spec{"main-tray", Icon{"not a png"}, "Tessaly", {}, false};
  auto created = engine().backend->createTray(spec, {});
  ASSERT_FALSE(created);
  EXPECT_THAT(created.error(), StartsWith("tray icon: "));
}

// In a process of its own: the session bus address is replaced before
// anything in the process has used the bus.
TEST(TrayNoBus, CreationFailsWithAClearError) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessaly-bus", 1);
  TraySpec spec{"main-tray", cornersIcon(), "Tessaly", programMenu(false), false};
  auto created = engine().backend->createTray(spec, {});
  ASSERT_FALSE(created);
  EXPECT_THAT(created.error(), StartsWith("tray: no session bus: "));
}

}  // namespace
}  // namespace tessaly::shell::enginetest
