// The pages' permission requests and notifications in real WebKitGTK: the
// native prompt, the remembered answers after a restart of the engine, the
// Permissions API's answers, a third-party frame, and a notification shown
// by the session's notification server whose click brings the window back
// and reaches the page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "harness.h"
#include "shell/gtk/gtk_backend.h"
#include "webhost/main_window.h"
#include "webhost/site_permissions.h"

namespace tessaly::webhost::enginetest {
namespace {

using json = nlohmann::json;

std::string origin() { return "http://127.0.0.1:" + std::to_string(harness().port); }

std::vector<std::string> prompts() {
  Harness& h = harness();
  return h.probe->permissionPrompts(h.viewId());
}

bool promptOpens() {
  return waitFor([] { return !prompts().empty(); }, kLimit, true);
}

// Runs `script`, which sets window.__answer once the page has its answer,
// and returns that answer.
std::string pageAnswer(const std::string& script) {
  (void)evaluate("window.__answer = undefined; " + script + "; 'ok'");
  if (!waitForPage("window.__answer !== undefined")) return "(no answer)";
  return evaluate("String(window.__answer)").value_or("(no answer)");
}

std::string queryState(const std::string& name) {
  return pageAnswer("navigator.permissions.query({name: '" + name +
                    "'}).then(s => window.__answer = s.state, e => window.__answer = e.name)");
}

// The notifications the server was asked to show, and the ids it was asked
// to close.
std::vector<json> shown() {
  std::vector<json> found;
  for (const auto& line : lines(harness().notificationLog)) {
    auto entry = json::parse(line);
    if (entry.contains("summary")) found.push_back(entry);
  }
  return found;
}
bool closedOnServer(int id) {
  for (const auto& line : lines(harness().notificationLog)) {
    auto entry = json::parse(line);
    if (entry.contains("closed") && entry["closed"] == id) return true;
  }
  return false;
}

std::optional<json> waitForShown(const std::string& summary) {
  std::optional<json> found;
  waitFor(
      [&] {
        for (const auto& entry : shown()) {
          if (entry["summary"] == summary) found = entry;
        }
        return found.has_value();
      },
      kLimit, true);
  return found;
}

// The engine started anew, as at the program's next start: a fresh web
// context and web process for the main window, and the record read back
// from its file.
void restartEngine(const std::filesystem::path& dataDirectory) {
  Harness& h = harness();
  shell::App app = *h.app;
  // Another window keeps the application from ending while the main window
  // is gone.
  shell::WindowOptions keeper;
  keeper.view.label = "keeper";
  keeper.view.url = "index.html";
  keeper.view.visible = false;
  ASSERT_TRUE(app.createWindow(keeper));
  ASSERT_TRUE(h.window().destroy());
  ASSERT_TRUE(waitFor([&] { return !app.window(kMainWindowLabel).has_value(); }));
  shell::WindowOptions options = mainWindowOptions(app, "Tessaly", h.home, lifecycleTasks());
  options.view.dataDirectory = dataDirectory;
  ASSERT_TRUE(app.createWindow(std::move(options)));
  ASSERT_TRUE(app.window("keeper")->destroy());
  ASSERT_TRUE(showWindow());
}

bool loadAskPage(const std::string& query = "") {
  Harness& h = harness();
  if (!showWindow()) return false;
  (void)h.window().navigate(h.url("/ask.html" + query));
  return waitForPage("document.readyState === 'complete' && document.getElementById('text') && "
                     "location.pathname === '/ask.html' && location.search === '" + query + "'");
}

TEST(SitePermissions, AllowedNotificationsShowWithTheAppNameAndSurviveARestart) {
  Harness& h = harness();
  ASSERT_TRUE(loadAskPage());
  EXPECT_EQ(queryState("notifications"), "prompt");

  (void)evaluate("window.__answer = undefined; Notification.requestPermission().then(r => window.__answer = r); 'ok'");
  ASSERT_TRUE(promptOpens());
  ASSERT_EQ(prompts().size(), 1u);
  EXPECT_EQ(prompts()[0].rfind("127.0.0.1:" + std::to_string(h.port) + " wants to show notifications.", 0), 0u)
      << prompts()[0];
  ASSERT_TRUE(h.probe->answerPermissionPrompt(h.viewId(), true));
  ASSERT_TRUE(waitForPage("window.__answer === 'granted'"));
  EXPECT_TRUE(prompts().empty());
  EXPECT_EQ(queryState("notifications"), "granted");

  (void)evaluate("new Notification('Build finished', {body: 'All <b>green</b> & done'}); 'ok'");
  auto entry = waitForShown("Build finished");
  ASSERT_TRUE(entry);
  EXPECT_EQ((*entry)["app"], "Tessaly");
  // The program's icon as a download notice shows it.
  EXPECT_EQ((*entry)["icon"], productIconInstalled() ? "org.tessalyproject.tessaly" : "");
  EXPECT_EQ((*entry)["imageWidth"], productIconInstalled() ? 0 : 256);
  EXPECT_EQ((*entry)["body"], "All &lt;b&gt;green&lt;/b&gt; &amp; done");
  EXPECT_EQ((*entry)["actions"], json::array({"default", "Open"}));

  // The answer is in the private file.
  auto record = SitePermissions::load(h.permissionsFile)->record();
  EXPECT_EQ(record.answer(origin(), shell::PermissionKind::Notifications), true);

  // A new engine on a fresh profile knows the grant from the start.
  restartEngine(h.downloads.parent_path() / "profile-after-restart");
  ASSERT_TRUE(loadAskPage());
  EXPECT_EQ(evaluate("Notification.permission").value_or(""), "granted");
  EXPECT_EQ(queryState("notifications"), "granted");
  EXPECT_EQ(pageAnswer("Notification.requestPermission().then(r => window.__answer = r)"), "granted");
  EXPECT_TRUE(prompts().empty());
}

TEST(SitePermissions, ClickingANotificationShowsTheWindowAndTellsThePage) {
  Harness& h = harness();
  ASSERT_TRUE(loadAskPage());
  if (evaluate("Notification.permission").value_or("") != "granted") {
    (void)evaluate("Notification.requestPermission(); 'ok'");
    ASSERT_TRUE(promptOpens());
    ASSERT_TRUE(h.probe->answerPermissionPrompt(h.viewId(), true));
    ASSERT_TRUE(waitForPage("Notification.permission === 'granted'"));
  }
  (void)evaluate(
      "window.__clicked = false; window.__closed = false;"
      "window.__n = new Notification('You have a meeting', {body: 'Now'});"
      "window.__n.onclick = () => window.__clicked = true; 'ok'");
  auto entry = waitForShown("You have a meeting");
  ASSERT_TRUE(entry);
  const int id = (*entry)["id"];

  ASSERT_TRUE(h.window().hide());
  ASSERT_TRUE(waitFor([&] { return !h.probe->windowState(h.viewId())->visible; }, kLimit, true));
  const std::string call =
      "gdbus call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications "
      "--method org.tessaly.TestNotifications.Invoke " +
      std::to_string(id) + " default";
  commandOutput(call);
  ASSERT_TRUE(waitFor([&] { return h.probe->windowState(h.viewId())->visible; }, kLimit, true));
  EXPECT_TRUE(waitForPage("window.__clicked === true"));
  // The window came forward with the server's token for the click, which
  // reaches the window manager as the window's startup id.
  const std::string startupId =
      "xprop -id " + std::to_string(h.probe->windowState(h.viewId())->x11Window) + " _NET_STARTUP_ID 2>&1";
  const std::string token = "\"notification-token-" + std::to_string(id) + "\"";
  EXPECT_TRUE(waitFor([&] { return commandOutput(startupId).find(token) != std::string::npos; }, kLimit, true))
      << commandOutput(startupId);

  // A notification the page closes goes from the desktop as well.
  (void)evaluate("window.__m = new Notification('Reminder', {body: 'Soon'}); 'ok'");
  auto reminder = waitForShown("Reminder");
  ASSERT_TRUE(reminder);
  (void)evaluate("window.__m.close(); 'ok'");
  const int reminderId = (*reminder)["id"];
  EXPECT_TRUE(waitFor([&] { return closedOnServer(reminderId); }, kLimit, true));
}

TEST(SitePermissions, CameraDenialReachesThePageAndIsRemembered) {
  Harness& h = harness();
  ASSERT_TRUE(loadAskPage());
  const std::string askCamera =
      "navigator.mediaDevices.getUserMedia({video: true, audio: true})"
      ".then(() => window.__answer = 'granted', e => window.__answer = e.name)";
  (void)evaluate("window.__answer = undefined; " + askCamera + "; 'ok'");
  ASSERT_TRUE(promptOpens());
  EXPECT_NE(prompts()[0].find("wants to use your camera and microphone."), std::string::npos) << prompts()[0];
  ASSERT_TRUE(h.probe->answerPermissionPrompt(h.viewId(), false));
  ASSERT_TRUE(waitForPage("window.__answer !== undefined"));
  EXPECT_EQ(evaluate("window.__answer").value_or(""), "NotAllowedError");

  // Asked again: no prompt, the same error; the query agrees.
  EXPECT_EQ(pageAnswer(askCamera), "NotAllowedError");
  EXPECT_TRUE(prompts().empty());
  EXPECT_EQ(queryState("camera"), "denied");
  EXPECT_EQ(SitePermissions::load(h.permissionsFile)->record().answer(origin(), shell::PermissionKind::Camera), false);
}

TEST(SitePermissions, AThirdPartyFrameIsDeniedWithoutAPrompt) {
  ASSERT_TRUE(loadAskPage("?frame=notifications"));
  ASSERT_TRUE(waitForPage("window.__frameAnswers.length > 0"));
  EXPECT_EQ(evaluate("window.__frameAnswers[0]").value_or(""), "notifications:denied");
  EXPECT_TRUE(prompts().empty());

  ASSERT_TRUE(loadAskPage("?frame=camera"));
  ASSERT_TRUE(waitForPage("window.__frameAnswers.length > 0"));
  EXPECT_EQ(evaluate("window.__frameAnswers[0]").value_or(""), "camera:NotAllowedError");
  EXPECT_TRUE(prompts().empty());
}

}  // namespace
}  // namespace tessaly::webhost::enginetest
