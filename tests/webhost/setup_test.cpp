// The setup step on the in-memory backend: its steps, their order, the main
// window it builds, and what a failing step does to start-up.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "trayshell/quitting.h"
#include "webhost/main_window.h"
#include "webhost/page_scripts.h"
#include "webhost/run_event.h"

namespace tessaly::webhost {
namespace {

using nlohmann::json;
using testing::MemorySettings;
using testing::WebHostHarness;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

const std::string kMainUrl(buildsettings::provider::kMainUrl);
const std::string kGlobal(buildsettings::provider::kGlobalAppHost);
const std::string kChina(buildsettings::provider::kChinaAppHost);

class Setup : public ::testing::Test {
 protected:
  Result<void> start() { return harness_.start(makeRunEventHandler(exitIntercepted_, nullptr)); }
  testing::FakeBackend& backend() { return *harness_.backend; }
  shell::App& app() { return *harness_.app; }
  std::vector<std::string> callsSince(std::size_t from) {
    auto calls = backend().calls();
    return {calls.begin() + static_cast<std::ptrdiff_t>(std::min(from, calls.size())), calls.end()};
  }

  WebHostHarness harness_;
  std::atomic<bool> exitIntercepted_{false};
};

TEST_F(Setup, StepsRunInTheirOrder) {
  // The stored preference is written in its normalised form during setup;
  // the write shows how far the backend had got by then.
  harness_.settings = std::make_shared<MemorySettings>(ExtraKeys{{"kumuloHost", json("WWW." + kChina.substr(4))}});
  std::vector<std::string> callsAtWrite;
  harness_.settings->onWrite = [&](const ExtraKeys&) { callsAtWrite = backend().calls(); };
  ASSERT_TRUE(start());

  // Quitting flag, then the home URL (its preference saved before any
  // window exists), then the data folder, then the main window.
  auto flag = app().tryState<trayshell::QuittingFlag>();
  ASSERT_TRUE(flag);
  EXPECT_FALSE(flag->value.load());
  EXPECT_EQ(callsAtWrite, std::vector<std::string>{"start"});
  EXPECT_EQ(harness_.settings->keys().at("kumuloHost"), json(kChina));
  EXPECT_TRUE(std::filesystem::is_directory(harness_.appDataDir() / "webview"));
  EXPECT_EQ(backend().calls(), (std::vector<std::string>{
                                   "start",
                                   // the main window, made borderless on white
                                   "createWebView main",
                                   "setDecorations main false",
                                   "setShadow main true",
                                   "setBackgroundColor main 255,255,255,255",
                                   // borderless once more
                                   "setDecorations main false",
                                   "setShadow main true",
                               }));

  // Last, the tray's "refresh" item is listened for: it loads the home page,
  // which the stored preference moved to the China host.
  const std::size_t before = backend().calls().size();
  app().emit("tray:action", "refresh");
  backend().pump();
  EXPECT_EQ(callsSince(before), std::vector<std::string>{"navigate main https://" + kChina + "/"});
  EXPECT_FALSE(backend().ended());
}

TEST_F(Setup, MainWindowParameters) {
  ASSERT_TRUE(start());
  auto view = backend().view("main");
  ASSERT_TRUE(view);
  const shell::WebViewSpec& spec = view->spec;
  EXPECT_EQ(spec.label, "main");
  EXPECT_EQ(spec.url, shell::assetUrl("index.html"));
  EXPECT_EQ(spec.title, "Tessaly");
  EXPECT_EQ(spec.width, 1280);
  EXPECT_EQ(spec.height, 800);
  EXPECT_TRUE(spec.resizable);
  EXPECT_FALSE(spec.visible);
  EXPECT_TRUE(spec.decorations) << "created with the system frame";
  EXPECT_TRUE(spec.shadow);
  EXPECT_EQ(spec.userAgent, buildsettings::provider::kUserAgent);
  EXPECT_EQ(spec.dataDirectory, harness_.appDataDir() / "webview");
  ASSERT_EQ(spec.scripts.size(), 3u);
  EXPECT_EQ(spec.scripts[0].source, fontFixScript());
  EXPECT_EQ(spec.scripts[0].scope, shell::FrameScope::AllFrames);
  EXPECT_EQ(spec.scripts[1].source, toolbarHiderScript());
  EXPECT_EQ(spec.scripts[1].scope, shell::FrameScope::AllFrames);
  EXPECT_EQ(spec.scripts[2].source, windowChromeScript());
  EXPECT_EQ(spec.scripts[2].scope, shell::FrameScope::MainFrameOnly);
  EXPECT_TRUE(spec.autoplayWithoutGesture);

  // After setup: borderless with a shadow, on white, still hidden and still
  // on the start page.
  EXPECT_FALSE(view->decorations);
  EXPECT_TRUE(view->shadow);
  ASSERT_TRUE(view->background);
  EXPECT_EQ(view->background->red, 255);
  EXPECT_EQ(view->background->green, 255);
  EXPECT_EQ(view->background->blue, 255);
  EXPECT_EQ(view->background->alpha, 255);
  EXPECT_FALSE(view->visible);
  EXPECT_EQ(view->url, shell::assetUrl("index.html"));
}

TEST_F(Setup, WithoutAnApplicationDataFolderTheWebViewDataLivesInTheCurrentFolder) {
  harness_.knownFolder = std::nullopt;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(harness_.roaming);
  const auto started = start();
  std::filesystem::current_path(previous);
  ASSERT_TRUE(started);

  auto view = backend().view("main");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->spec.dataDirectory, std::filesystem::path(".") / "webview");
  EXPECT_TRUE(std::filesystem::is_directory(harness_.roaming / "webview"));
}

TEST_F(Setup, StoredPreferenceThatIsNoApplicationHostLeavesTheMainUrl) {
  for (const json& stored : {json(3), json("www.example.test"), json(true)}) {
    WebHostHarness harness;
    harness.settings = std::make_shared<MemorySettings>(ExtraKeys{{"kumuloHost", stored}});
    std::atomic<bool> intercepted{false};
    ASSERT_TRUE(harness.start(makeRunEventHandler(intercepted, nullptr)));
    const std::size_t before = harness.backend->calls().size();
    harness.app->emit("tray:action", "refresh");
    EXPECT_EQ(harness.backend->calls().at(before), "navigate main " + kMainUrl + "/")
        << stored.dump();
    EXPECT_EQ(harness.settings->writes(), 0) << stored.dump();
    EXPECT_EQ(harness.settings->keys().at("kumuloHost"), stored);
  }
}

TEST_F(Setup, TrayActionsOtherThanRefreshDoNothing) {
  ASSERT_TRUE(start());
  const std::size_t before = backend().calls().size();
  for (const char* id : {"sign-out", "quit", "", "Refresh"}) app().emit("tray:action", id);
  app().emit("tray:action", json{{"id", "refresh"}});
  app().emit("other:event", "refresh");
  backend().pump();
  EXPECT_EQ(callsSince(before), std::vector<std::string>{});
}

TEST_F(Setup, AMainWindowThatCannotBeBuiltEndsStartUp) {
  harness_.prepareBackend = [](testing::FakeBackend& fake) {
    fake.failOperation("createWebView", "no display available");
  };
  CaptureStderr();
  ASSERT_TRUE(start());
  const std::string err = GetCapturedStderr();

  EXPECT_NE(err.find("main window: no display available"), std::string::npos) << err;
  EXPECT_TRUE(backend().ended());
  EXPECT_NE(backend().exitStatus(), std::optional<int>(0));
  // Steps before it had run; no step after it did.
  EXPECT_TRUE(std::filesystem::is_directory(harness_.appDataDir() / "webview"));
  EXPECT_EQ(backend().calls(),
            (std::vector<std::string>{"start", "createWebView main",
                                      "quit " + std::to_string(*backend().exitStatus())}));
  app().emit("tray:action", "refresh");
  EXPECT_EQ(backend().calls().size(), 3u);
}

TEST_F(Setup, AMainUrlThatDoesNotParseEndsStartUpBeforeAnyWindow) {
  harness_.params.mainUrl = "[not a url";
  CaptureStderr();
  ASSERT_TRUE(start());
  const std::string err = GetCapturedStderr();

  EXPECT_NE(err.find("home URL: main URL: "), std::string::npos) << err;
  EXPECT_TRUE(backend().ended());
  EXPECT_TRUE(backend().labels().empty());
  EXPECT_FALSE(std::filesystem::exists(harness_.appDataDir() / "webview"));
}

}  // namespace
}  // namespace tessaly::webhost
