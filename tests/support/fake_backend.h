// The in-memory backend for tests. It implements the same interface as the
// GTK backend, records every call it is asked to make, keeps a main-thread
// queue that the test pumps, and lets the test drive page loads,
// navigations, new-window requests, downloads, window events and exit
// requests. Any operation can be told to fail.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/backend.h"
#include "shell/cookie_jar.h"

namespace tessaly::testing {

using shell::WebViewId;

// The fonts the fake desktop names until a test sets others.
inline const shell::DesktopFonts kFakeDesktopFonts{"Fake Sans", "Fake Color Emoji"};

struct FakeWebView {
  shell::WebViewSpec spec;
  shell::WebViewCallbacks callbacks;
  std::string url;
  bool visible = false;
  bool focused = false;
  std::vector<std::string> focusTokens;  // the activation token of each focus request, in order
  bool minimized = false;
  bool maximized = false;
  bool alwaysOnTop = false;
  bool decorations = true;
  bool shadow = true;
  std::optional<shell::Rgba> background;
  std::uint8_t alpha = 255;
  std::vector<std::string> evaluated;  // scripts, in order
  std::vector<shell::ScriptWorld> evaluatedIn;  // the world of each
};

struct FakeTray {
  shell::TraySpec spec;
  shell::TrayCallbacks callbacks;
  bool visible = true;
};

class FakeBackend : public shell::Backend {
 public:
  FakeBackend();
  ~FakeBackend() override;

  // --- the test's side -----------------------------------------------------

  // Runs the ready hook (the first time) and every queued task, including
  // tasks queued while pumping. Returns how many tasks ran.
  int pump();
  // Pumps until `done` holds or `limit` tasks ran; false on the limit.
  bool pumpUntil(const std::function<bool()>& done, int limit = 10000);
  // Blocks (on the test thread) until a task is queued by another thread.
  void waitForTask();

  std::vector<std::string> calls() const;  // "show main", "navigate main <url>" …
  void clearCalls();
  bool ended() const;
  std::optional<int> exitStatus() const;

  // Makes every later call of `operation` ("createWebView", "show", …) fail
  // with `error`; an empty error clears it.
  void failOperation(const std::string& operation, const std::string& error);
  void setKnownFolder(shell::KnownFolder folder, std::optional<std::filesystem::path> path);
  void setPostRefused(bool refused);
  void setDesktopFonts(shell::DesktopFonts fonts);

  // A snapshot of a view by label; nullopt when there is none.
  std::optional<FakeWebView> view(const std::string& label) const;
  std::vector<std::string> labels() const;

  // Events as the web engine would report them, delivered on the calling
  // (test = main) thread.
  void startLoad(const std::string& label, const std::string& url);
  void finishLoad(const std::string& label, const std::string& url);
  // The top frame's load went on to `url`.
  void redirectLoad(const std::string& label, const std::string& url);
  // A script of the program's world in the top frame posts `message`.
  void postHostMessage(const std::string& label, const std::string& message);
  bool requestNavigation(const std::string& label, const std::string& url);
  // By default as a click of the user's asks for it.
  void requestNewWindow(const std::string& label, const std::string& url, bool userGesture = true);
  bool requestDownload(const std::string& label, shell::DownloadEvent& event);
  void requestClose(const std::string& label);
  // The user zoomed the page to `level` (keys, wheel).
  void changeZoom(const std::string& label, double level);
  void setFocus(const std::string& label, bool focused);
  void requestExitFromSystem();

  std::optional<FakeTray> tray(const std::string& id) const;
  void chooseTrayItem(const std::string& trayId, const std::string& itemId);
  void trayIconEvent(const std::string& trayId, const shell::TrayIconEvent& event);
  // Whether a tray host shows the icons (true at start): told to the icons
  // that exist and to every icon made from now on.
  void setTrayHost(bool available);

  // The single-instance answer: true makes this start the primary one.
  void setPrimaryInstance(bool primary);
  // Plays a second start of the program handing over to this one.
  void secondLaunch(std::vector<std::string> args, std::string workingDirectory, std::string activationToken = {});
  bool autostartEnabled() const;
  std::vector<std::string> openedUrls() const;

  // --- shell::Backend --------------------------------------------------------
  Result<void> start(const shell::BackendSetup& setup, shell::LoopHooks hooks) override;
  int runLoop() override;
  void quit(int status) override;
  bool post(std::function<void()> task) override;
  bool isMainThread() const override;

  Result<WebViewId> createWebView(const shell::WebViewSpec& spec,
                                  shell::WebViewCallbacks callbacks) override;
  void destroyWebView(WebViewId id) override;
  Result<void> navigate(WebViewId id, const std::string& url) override;
  Result<void> evaluateScript(WebViewId id, const std::string& script, shell::ScriptWorld world) override;
  Result<void> show(WebViewId id) override;
  Result<void> hide(WebViewId id) override;
  Result<void> focus(WebViewId id, const std::string& activationToken) override;
  Result<void> minimize(WebViewId id) override;
  Result<void> unminimize(WebViewId id) override;
  Result<void> maximize(WebViewId id) override;
  Result<void> unmaximize(WebViewId id) override;
  Result<bool> isMaximized(WebViewId id) override;
  Result<bool> isVisible(WebViewId id) override;
  Result<void> setAlwaysOnTop(WebViewId id, bool on) override;
  Result<void> setDecorations(WebViewId id, bool on) override;
  Result<void> setShadow(WebViewId id, bool on) override;
  Result<void> setBackgroundColor(WebViewId id, shell::Rgba colour) override;
  Result<void> beginMoveDrag(WebViewId id) override;
  Result<void> setWindowAlpha(WebViewId id, std::uint8_t alpha) override;
  std::optional<std::filesystem::path> knownFolder(shell::KnownFolder folder) override;
  Result<shell::TrayId> createTray(const shell::TraySpec& spec, shell::TrayCallbacks callbacks) override;
  Result<void> setTrayMenu(shell::TrayId id, const shell::Menu& menu) override;
  Result<void> setTrayVisible(shell::TrayId id, bool visible) override;
  void destroyTray(shell::TrayId id) override;
  Result<bool> claimSingleInstance(shell::SecondLaunchHandler onSecondLaunch) override;
  Result<void> setAutostart(bool enabled, const std::vector<std::string>& args) override;
  Result<bool> isAutostartEnabled() override;
  Result<void> refreshAutostart(const std::vector<std::string>& args) override;
  Result<void> openUrl(const std::string& url) override;
  shell::DesktopFonts desktopFonts() override;

  shell::BackendSetup setup() const;

  // --- notifications ---------------------------------------------------------
  struct ShownNotification {
    std::string title;
    std::string body;
    bool operator==(const ShownNotification&) const = default;
  };
  Result<void> showNotification(const std::string& title, const std::string& body) override;
  // Every notification shown, in order (a failed one is not shown).
  std::vector<ShownNotification> notifications() const;

  // Clickable notifications: each shown one stays open until the test
  // clicks it, dismisses it, or the program closes it.
  struct ActionableNotification {
    shell::NotificationId id = 0;
    std::string title;
    std::string body;
    shell::NotificationActions actions;
    bool open = true;
  };
  Result<shell::NotificationId> showActionableNotification(const std::string& title, const std::string& body,
                                                           shell::NotificationActions actions) override;
  void closeNotification(shell::NotificationId id) override;
  std::vector<ActionableNotification> actionableNotifications() const;
  // The user clicks (or dismisses) the notification; false when it is not
  // open. Main thread, outside the backend's lock.
  bool clickNotification(shell::NotificationId id, const std::string& activationToken = {});
  bool dismissNotification(shell::NotificationId id);

  // --- permission prompts ----------------------------------------------------
  struct OpenPrompt {
    std::string label;
    shell::PermissionPrompt prompt;
  };
  void askPermission(WebViewId id, const shell::PermissionPrompt& prompt,
                     std::function<void(shell::PromptAnswer)> reply) override;
  std::vector<OpenPrompt> openPrompts() const;
  // Answers the oldest open prompt; false when none is open.
  bool answerPrompt(shell::PromptAnswer answer);
  bool answerPrompt(bool allow) { return answerPrompt(allow ? shell::PromptAnswer::Allow : shell::PromptAnswer::Deny); }

  // A page's requests as the engine would report them (main thread).
  void requestPermission(const std::string& label, const shell::PermissionRequest& request,
                         std::function<void(bool)> reply);
  std::optional<shell::PermissionState> queryPermission(const std::string& label,
                                                        const shell::PermissionQuery& query);
  void showPageNotification(const std::string& label, shell::PageNotification notification);
  // True when the view's handler took the failure over.
  bool failLoad(const std::string& label, const shell::LoadFailure& failure);
  // The desktop's network comes or goes.
  void setNetworkAvailable(bool available);

  // --- update packages --------------------------------------------------------
  struct InstalledPackage {
    std::filesystem::path path;
    std::string bytes;  // the file as the installer found it
  };
  Result<void> installPackage(const std::filesystem::path& package) override;
  // Every package handed over and installed, in order (a failed one is not).
  std::vector<InstalledPackage> installedPackages() const;

  // --- message dialogs -------------------------------------------------------
  struct ShownDialog {
    shell::MessageDialog dialog;
    bool open = true;  // until the test presses OK
    bool operator==(const ShownDialog&) const = default;
  };
  Result<void> showMessageDialog(const shell::MessageDialog& dialog) override;
  // Every dialog shown, in order, open or answered (a failed one, or one
  // asked for off the main thread, is not shown).
  std::vector<ShownDialog> dialogs() const;
  // The dialogs still open, in order.
  std::vector<shell::MessageDialog> openDialogs() const;
  // Presses OK on the `index`-th dialog shown; false when there is none or
  // it is no longer open.
  bool pressOk(std::size_t index);

  // --- cookies ---------------------------------------------------------------
  // Each web view has a jar of its own. The jar's steps, a listing, a
  // deletion and a clearing can be told to fail ("listCookies",
  // "deleteCookie", "clearBrowsingData", "withCookieJar" through
  // failOperation); an added cookie is taken on a later main-thread task,
  // as an engine answers.
  enum class CookieStep { Create, SetExpires, SetHttpOnly, SetSecure, SetSameSite, AddOrUpdate };
  // How the main thread meets withCookieJar: runs the task, keeps it
  // forever without running it (a UI thread that never answers), or drops
  // it unrun.
  enum class JarAnswer { Now, Never, Drop };

  std::vector<shell::WebCookie> cookieJar(const std::string& label) const;
  void setCookieJar(const std::string& label, std::vector<shell::WebCookie> cookies);
  // Makes `step` fail with `error` for the cookie named `cookieName`, or for
  // every cookie when the name is empty; an empty error clears it.
  void failCookieStep(CookieStep step, const std::string& cookieName, const std::string& error);
  // Adding a cookie of this name succeeds, but the jar keeps nothing, as an
  // engine that quietly refuses a cookie.
  void discardAddedCookie(const std::string& cookieName);
  void setJarAnswer(JarAnswer answer);
  std::size_t heldJarTasks() const;
  // Told on the main thread, outside the backend's lock, of each cookie
  // request as it is carried out: "listCookies", "deleteCookie",
  // "clearBrowsingData", "addCookie".
  void setCookieObserver(std::function<void(const std::string& operation)> observer);
  // Whether the jars report their changes to watchCookies' watchers, as
  // WebKitGTK's cookie manager does; off unless a test turns it on, as an
  // engine that does not (watchCookies then fails). A change is an added,
  // deleted or cleared cookie, a new jar from setCookieJar (the page's
  // doing), or reportCookieChange; the watchers hear of it on a later
  // main-thread task.
  void setReportsCookieChanges(bool on);
  void reportCookieChange(const std::string& label);

  void listCookies(WebViewId id, std::function<void(Result<std::vector<shell::WebCookie>>)> done) override;
  void deleteCookie(WebViewId id, const shell::WebCookie& cookie, std::function<void(Result<void>)> done) override;
  void clearBrowsingData(WebViewId id, std::function<void(Result<void>)> done) override;
  void withCookieJar(WebViewId id, shell::CookieJarTask task) override;
  Result<void> watchCookies(WebViewId id, std::function<void()> changed) override;

 private:
  Result<void> failure(const std::string& operation) const;  // mutex held
  void cookiesChanged(WebViewId id);  // mutex not held
  shell::TrayCallbacks trayCallbacksOf(const std::string& id) const;
  Result<void> change(const std::string& operation, WebViewId id,
                      const std::function<void(FakeWebView&)>& apply,
                      const std::string& detail = {});
  WebViewId idOf(const std::string& label) const;
  shell::WebViewCallbacks callbacksOf(const std::string& label) const;

  mutable std::mutex mutex_;
  shell::DesktopFonts desktopFonts_ = kFakeDesktopFonts;
  std::condition_variable queued_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::string> calls_;
  std::map<std::string, std::string> failures_;
  std::map<WebViewId, FakeWebView> views_;
  std::map<shell::KnownFolder, std::optional<std::filesystem::path>> folders_;
  std::map<shell::TrayId, FakeTray> trays_;
  shell::SecondLaunchHandler secondLaunch_;
  std::vector<std::string> opened_;
  bool primary_ = true;
  bool autostart_ = false;
  bool trayHost_ = true;
  shell::BackendSetup setup_;
  shell::LoopHooks hooks_;
  std::thread::id mainThread_;
  WebViewId nextId_ = 1;
  bool started_ = false;
  bool readyFired_ = false;
  bool ended_ = false;
  bool postRefused_ = false;
  std::optional<int> exitStatus_;
  std::vector<ShownNotification> notifications_;
  std::vector<InstalledPackage> installedPackages_;
  std::vector<ShownDialog> dialogs_;
  std::vector<ActionableNotification> actionable_;
  shell::NotificationId nextNotification_ = 1;
  struct PendingPrompt {
    OpenPrompt open;
    std::function<void(shell::PromptAnswer)> reply;
  };
  std::deque<PendingPrompt> prompts_;

  class Jar;
  Result<void> cookieStepFailure(CookieStep step, const std::string& cookieName) const;
  Result<void> addCookie(WebViewId id, const shell::WebCookie& cookie);
  std::map<WebViewId, std::vector<shell::WebCookie>> jars_;
  bool reportsCookieChanges_ = false;
  std::map<WebViewId, std::vector<std::function<void()>>> cookieWatchers_;
  std::map<std::pair<CookieStep, std::string>, std::string> cookieStepFailures_;
  std::set<std::string> discardedCookies_;
  JarAnswer jarAnswer_ = JarAnswer::Now;
  std::vector<shell::CookieJarTask> heldJarTasks_;
  std::function<void(const std::string&)> cookieObserver_;
  void observeCookies(const std::string& operation) const;
};

}  // namespace tessaly::testing
