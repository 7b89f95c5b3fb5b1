/*
 * Drives windows through the App and Window handles on the in-memory backend, and checks both
 * directions of the traffic. Calls on a handle go down to the backend and show up in its call log;
 * calls such as requestClose() on the backend come up through the shell to the program's handlers.
 * The fixture starts an application whose handlers record window events and count exit requests,
 * and each test then creates its own windows. Work queued by another thread needs the backend to
 * be pumped before its effect can be checked.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "harness.h"

namespace tessaly::testing {
namespace {

using ::testing::ElementsAre;
using shell::PageLoadEvent;
using shell::WindowEvent;

shell::WindowOptions mainOptions() {
  shell::WindowOptions options;
  options.view.label = "main";
  options.view.url = "index.html";
  options.view.title = "Tessaly";
  options.view.width = 1280;
  options.view.height = 800;
  options.view.visible = false;
  options.view.userAgent = "UA";
  options.view.dataDirectory = "/data/webview";
  options.view.scripts = {{"a()", shell::FrameScope::AllFrames}, {"b()", shell::FrameScope::MainFrameOnly}};
  return options;
}

// The window handler is set on the builder, before any window exists, and records each event as
// the label and the kind's number, such as "main 0". It reads holdClose at the time of the event,
// so a test can set it after creating the window.
class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::Builder builder;
    builder.onWindowEvent([this](shell::Window& window, WindowEvent& event) {
      events.push_back(window.label() + " " + std::to_string(static_cast<int>(event.kind)));
      if (event.kind == WindowEvent::Kind::CloseRequested && holdClose) event.preventClose();
    });
    ASSERT_TRUE(h.build(std::move(builder)));
    ASSERT_TRUE(h.app->start([this](shell::App&, shell::RunEvent& event) {
      if (event.kind == shell::RunEvent::Kind::ExitRequested) exitRequests++;
    }));
    h.backend->pump();
  }

  ShellHarness h;
  std::vector<std::string> events;
  bool holdClose = false;
  int exitRequests = 0;
};

TEST_F(Windows, AreCreatedWithTheirOptionsAndTheFirstPageOnTheAssetScheme) {
  auto window = h.app->createWindow(mainOptions());
  ASSERT_TRUE(window);
  auto view = h.backend->view("main");
  ASSERT_TRUE(view);
  // The options give only "index.html"; the shell completes it to a full address on the asset
  // scheme, the one the backend's setup also names.
  EXPECT_EQ(view->spec.url, "tessaly://localhost/index.html");
  EXPECT_EQ(view->spec.title, "Tessaly");
  EXPECT_EQ(view->spec.width, 1280);
  EXPECT_EQ(view->spec.height, 800);
  EXPECT_FALSE(view->spec.visible);
  EXPECT_EQ(view->spec.userAgent, "UA");
  EXPECT_EQ(view->spec.dataDirectory, std::filesystem::path("/data/webview"));
  ASSERT_EQ(view->spec.scripts.size(), 2u);
  EXPECT_EQ(view->spec.scripts[1].scope, shell::FrameScope::MainFrameOnly);
  EXPECT_EQ(h.backend->setup().assetScheme, "tessaly");
}

TEST_F(Windows, AreFoundByLabelAndListedInCreationOrder) {
  ASSERT_TRUE(h.app->createWindow(mainOptions()));
  auto second = mainOptions();
  second.view.label = "second";
  ASSERT_TRUE(h.app->createWindow(second));
  // A used label is refused, and the list below still has two windows, so the failed attempt added
  // nothing.
  auto again = h.app->createWindow(mainOptions());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "create window: label already used: main");

  ASSERT_TRUE(h.app->window("second"));
  EXPECT_FALSE(h.app->window("other"));
  std::vector<std::string> labels;
  for (const auto& w : h.app->windows()) labels.push_back(w.label());
  EXPECT_THAT(labels, ElementsAre("main", "second"));
}

TEST_F(Windows, ABackendFailureToCreateLeavesNoWindowBehind) {
  h.backend->failOperation("createWebView", "web view: no engine");
  auto window = h.app->createWindow(mainOptions());
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error(), "web view: no engine");
  EXPECT_TRUE(h.app->windows().empty());
}

TEST_F(Windows, OperationsOnTheMainThreadReachTheBackendAtOnce) {
  auto window = *h.app->createWindow(mainOptions());
  h.backend->clearCalls();
  EXPECT_TRUE(window.show());
  EXPECT_TRUE(window.setDecorations(false));
  EXPECT_TRUE(window.setShadow(true));
  EXPECT_TRUE(window.setBackgroundColor({255, 255, 255, 255}));
  EXPECT_TRUE(window.navigate("https://example.test/"));
  EXPECT_TRUE(window.maximize());
  // The answer is a Result<bool>, so comparing it with true checks that the call succeeded as well
  // as what it said. The question itself also appears in the call log.
  EXPECT_EQ(window.isMaximized(), true);
  EXPECT_TRUE(window.beginMoveDrag());
  EXPECT_THAT(h.backend->calls(),
              ElementsAre("show main", "setDecorations main false", "setShadow main true",
                          "setBackgroundColor main 255,255,255,255",
                          "navigate main https://example.test/", "maximize main",
                          "isMaximized main", "beginMoveDrag main"));

  h.backend->failOperation("hide", "hide: refused");
  auto hidden = window.hide();
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error(), "hide: refused");
  h.backend->failOperation("beginMoveDrag", "begin move: the primary button has been released");
  auto moved = window.beginMoveDrag();
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "begin move: the primary button has been released");
}

TEST_F(Windows, OperationsFromAWorkerAreQueuedToTheMainThread) {
  auto window = *h.app->createWindow(mainOptions());
  h.backend->clearCalls();
  Result<void> navigated;
  Result<bool> visible = false;
  std::thread worker([&] {
    navigated = window.navigate("https://example.test/a");
    visible = window.isVisible();  // waits for the main thread's answer
  });
  // The main thread has to pump before it joins: isVisible() blocks the worker until the main
  // thread answers, so joining first would hang. navigate() only queues, and both calls run here
  // in the order the worker made them, which brings the log to 2 entries.
  h.backend->pumpUntil([&] { return h.backend->calls().size() >= 2; });
  worker.join();
  EXPECT_TRUE(navigated);
  EXPECT_EQ(visible, false);
  EXPECT_THAT(h.backend->calls(), ElementsAre("navigate main https://example.test/a", "isVisible main"));

  h.app->exit(0);
  h.backend->pump();
  // After the end a worker's call fails and does not wait for a loop that no longer runs.
  // navigated was true from the first worker, so false can come only from this call.
  std::thread late([&] { navigated = window.navigate("https://example.test/b"); });
  late.join();
  EXPECT_FALSE(navigated);
}

TEST_F(Windows, ReportTheirEventsToTheHandlersInOrder) {
  std::vector<std::string> log;
  auto options = mainOptions();
  options.onPageLoad = [&](shell::Window& w, const std::string& url, PageLoadEvent event) {
    log.push_back(w.label() + (event == PageLoadEvent::Started ? " started " : " finished ") + url);
  };
  options.onNavigation = [&](shell::Window&, const std::string& url) { return url.find("blocked") == std::string::npos; };
  options.onNewWindow = [&](shell::Window&, const shell::NewWindowRequest& request) { log.push_back("new window " + request.url); };
  // The handler answers in two ways: the return value accepts the download, and the destination is
  // written into the event, which the test reads back from its own download object.
  options.onDownload = [&](shell::Window&, shell::DownloadEvent& event) {
    event.destination = "/downloads/x";
    return true;
  };
  ASSERT_TRUE(h.app->createWindow(options));

  h.backend->startLoad("main", "https://a.test/");
  h.backend->finishLoad("main", "https://a.test/");
  h.backend->requestNewWindow("main", "https://b.test/");
  EXPECT_TRUE(h.backend->requestNavigation("main", "https://a.test/ok"));
  EXPECT_FALSE(h.backend->requestNavigation("main", "https://a.test/blocked"));
  shell::DownloadEvent download{shell::DownloadEvent::Kind::Requested, "https://a.test/f", "f", false};
  EXPECT_TRUE(h.backend->requestDownload("main", download));
  EXPECT_EQ(download.destination, std::filesystem::path("/downloads/x"));
  EXPECT_THAT(log, ElementsAre("main started https://a.test/", "main finished https://a.test/",
                               "new window https://b.test/"));
}

TEST_F(Windows, ACloseRequestThatIsHeldBackKeepsTheWindow) {
  ASSERT_TRUE(h.app->createWindow(mainOptions()));
  holdClose = true;
  h.backend->requestClose("main");
  EXPECT_TRUE(h.app->window("main"));
  // Kind 0 is the close request. No further event follows it, since preventClose() stopped the
  // close before the window was destroyed.
  EXPECT_THAT(events, ElementsAre("main 0"));
  EXPECT_EQ(exitRequests, 0);
}

TEST_F(Windows, ClosingTheLastWindowAsksTheApplicationToEnd) {
  ASSERT_TRUE(h.app->createWindow(mainOptions()));
  h.backend->setFocus("main", true);
  h.backend->requestClose("main");
  EXPECT_FALSE(h.app->window("main"));
  // Focus gives 1, the close request 0, and 2 follows only because nothing held the close back.
  // Losing the last window then raises one exit request, which the run handler leaves alone, so
  // the backend has ended by the time requestClose() returns.
  EXPECT_THAT(events, ElementsAre("main 1", "main 0", "main 2"));
  EXPECT_EQ(exitRequests, 1);
  EXPECT_TRUE(h.backend->ended());
}

TEST_F(Windows, AreDestroyedWhenTheApplicationEnds) {
  ASSERT_TRUE(h.app->createWindow(mainOptions()));
  h.app->exit(0);
  h.backend->pump();
  // Looks for one entry among the others, because the log was not cleared and still holds the
  // calls from creating the window.
  EXPECT_THAT(h.backend->calls(), ::testing::Contains("destroy main"));
  EXPECT_TRUE(h.app->windows().empty());
  EXPECT_EQ(exitRequests, 1);  // the window going does not raise another request
}

}  // namespace
}  // namespace tessaly::testing
