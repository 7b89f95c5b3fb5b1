// The main window's handlers on the in-memory backend: what each page-load,
// navigation, new-window, title bar and download event makes the program
// do, with the lifecycle's task starters recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "buildsettings/build_settings.h"
#include "shell/facilities/notifier.h"
#include "shell/facilities/opener.h"
#include "support/fake_backend.h"
#include "support/temp_dir.h"
#include "trayshell/tray.h"
#include "webhost/main_window.h"

namespace tessaly::webhost {
namespace {

using namespace std::chrono_literals;
using testing::FakeBackend;

// The hosts come from the build settings, so the addresses below follow the provider of the build.
// The two must differ for the region tests to show a change.
const std::string kGlobal(buildsettings::provider::kGlobalAppHost);
const std::string kChina(buildsettings::provider::kChinaAppHost);
// Built from kGlobal and so defined after it: constants of one file are initialised from top to
// bottom. Its path lies below the root, which keeps the home page distinct from the root page that
// starts a return home.
const std::string kHomeBelowRoot = "https://" + kGlobal + "/app/notes";

// Assembles an application with the real main window on FakeBackend. A test calls start(), feeds
// events to backend_ and then looks at the backend's records, at started_ and at home_, which the
// window's handlers share with the test. Work that a handler queues runs at pump(), so checks
// before and after a pump tell immediate effects from queued ones.
class Handlers : public ::testing::Test {
 protected:
  // Returns void because the ASSERT macros need that. It ends with the main view made and the call
  // log empty, so a test sees just the calls it causes itself. The address must parse, as the
  // result is dereferenced unchecked.
  void start(const std::string& homeUrl = kHomeBelowRoot, bool withNotifications = true) {
    home_ = std::make_shared<HomeUrl>(*Url::parse(homeUrl));
    auto fake = std::make_unique<FakeBackend>();
    // Reads downloads_ now, so a test that wants another folder has to change the member before
    // calling start().
    fake->setKnownFolder(shell::KnownFolder::Downloads, downloads_);
    // Taken before the backend is moved into the builder, which leaves `fake` empty. The pointer
    // does not own the backend.
    backend_ = fake.get();
    shell::Builder builder;
    builder.facility(std::make_unique<shell::OpenerFacility>(std::vector<std::string>{"http", "https", "mailto", "tel"}));
    if (withNotifications) builder.facility(std::make_unique<shell::NotificationFacility>());
    // Runs once the loop reports ready, not here. An error returned for the window or the tray
    // icon makes the setup step fail.
    builder.setup([this](shell::App& app) -> Result<void> {
      auto window = buildMainWindow(app, "Tessaly", home_, recordingTasks());
      if (!window) return fail(window.error());
      // The tray icon, which the in-memory desktop's tray host shows: the
      // page's Close hides the window to it.
      shell::TrayOptions tray;
      tray.id = std::string(trayshell::kTrayId);
      tray.icon = shell::Icon{"png"};
      if (auto made = app.createTray(std::move(tray)); !made) return fail(made.error());
      return {};
    });
    builder.clock(clockShared_);
    auto built = builder.build(shell::AppConfig{"Tessaly", "2.0.6", "org.tessalyproject.tessaly", nullptr},
                               std::move(fake));
    ASSERT_TRUE(built) << built.error();
    app_ = *built;
    ASSERT_TRUE(app_->start([](shell::App&, shell::RunEvent&) {}));
    // Lets the loop report ready, which runs the setup step; before this there is no "main" view
    // to check for.
    backend_->pump();
    ASSERT_TRUE(backend_->view("main"));
    backend_->clearCalls();
  }

  // Ends the application while the fixture's members still exist, since the recording tasks write
  // to started_ through `this`. backend_ is null when start() did not get as far as making one.
  void TearDown() override {
    if (backend_ && !backend_->ended()) backend_->requestExitFromSystem();
  }

  // Each starter adds one line, its name and its argument, instead of starting work. Tests can so
  // compare both which tasks were started and in what order, for example "return-home" followed by
  // the home address at that moment.
  LifecycleTasks recordingTasks() {
    LifecycleTasks tasks;
    tasks.signInNavigation = [this](const shell::App&, const std::string& url) { started_.push_back("sign-in " + url); };
    tasks.returnHome = [this](const shell::App&, const Url& home) { started_.push_back("return-home " + home.href()); };
    tasks.saveCookies = [this](const shell::App&, const shell::Window& window) {
      started_.push_back("save-cookies " + window.label());
    };
    return tasks;
  }

  // Runs the main-thread queue until `done` holds; work from other threads
  // is waited for up to five seconds.
  bool pumpUntil(const std::function<bool()>& done) {
    // Measured on the real clock, because clock_ moves only when a test advances it and would
    // never reach a deadline while a worker thread is busy.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
      // The deadline is looked at after a pass that found nothing to run. A pass that ran
      // something goes straight back to `done`, and the short sleep leaves the worker time to
      // queue its result.
      if (backend_->pump() == 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
      }
    }
    return true;
  }

  // Matches the whole text of a call, arguments included, anywhere in the log; calls made before
  // the last clearCalls() no longer count.
  bool called(const std::string& call) {
    for (const auto& made : backend_->calls()) {
      if (made == call) return true;
    }
    return false;
  }

  testing::TempDir dir_;
  // Built from dir_, and clock_ from clockShared_, so each must stay declared after the member it
  // uses: members are initialised in the order of declaration.
  std::filesystem::path downloads_ = dir_.path() / "Downloads";
  std::shared_ptr<VirtualClock> clockShared_ = std::make_shared<VirtualClock>();
  VirtualClock& clock_ = *clockShared_;
  std::shared_ptr<HomeUrl> home_;
  FakeBackend* backend_ = nullptr;
  std::optional<shell::App> app_;
  std::vector<std::string> started_;  // on the main thread only
};

// The page scripts put back what a page takes away by themselves, from
// inside the page: a load event sends the page no script.
TEST_F(Handlers, LoadEventsSendThePageNoScript) {
  start();
  backend_->startLoad("main", "https://elsewhere.test/");
  backend_->finishLoad("main", "https://elsewhere.test/");
  backend_->redirectLoad("main", "https://elsewhere.test/moved");
  backend_->finishLoad("main", "https://elsewhere.test/moved");
  EXPECT_TRUE(backend_->view("main")->evaluated.empty());
  // An outside page is not the provider's: no save, no region.
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(home_->get().href(), kHomeBelowRoot);
}

TEST_F(Handlers, FinishedProviderPageFollowsItsRegionAndSavesTheCookies) {
  start();
  backend_->startLoad("main", "https://" + kChina + "/app");
  EXPECT_TRUE(started_.empty()) << "nothing but the scripts when a load starts";
  backend_->finishLoad("main", "https://" + kChina + "/app");
  EXPECT_EQ(started_, std::vector<std::string>{"save-cookies main"});
  // Just the host follows the page. The home keeps its own path, /app/notes, although the finished
  // page was /app.
  EXPECT_EQ(home_->get().href(), "https://" + kChina + "/app/notes");
}

// The engine asks about the navigations of every frame of the page alike:
// they go ahead and change nothing, whatever host they are for.
TEST_F(Handlers, NavigationsProceedAndChangeNothing) {
  start();
  // As loads of the top frame, some of these would move the home to the other region or start a
  // return home. As navigation requests, which may come from an inner frame, they must do neither.
  const std::vector<std::string> targets = {"https://elsewhere.test/page", "https://signin.veltra.test/login",
                                            "https://" + kGlobal + "/app/other", "https://" + kChina + "/",
                                            "https://" + kGlobal + "/"};
  for (const std::string& target : targets) {
    EXPECT_TRUE(backend_->requestNavigation("main", target)) << target;
  }
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(home_->get().href(), kHomeBelowRoot);
  // Runs anything a handler might have queued, so that an empty log means nothing was asked for at
  // all.
  backend_->pump();
  EXPECT_TRUE(backend_->calls().empty());
}

TEST_F(Handlers, TheTopFramesLoadsFollowTheRegion) {
  start();
  backend_->startLoad("main", "https://elsewhere.test/page");
  backend_->startLoad("main", "https://" + kGlobal + "/app/other");
  EXPECT_EQ(home_->get().href(), kHomeBelowRoot);
  backend_->startLoad("main", "https://signin.veltra.test/login");
  // A redirect counts like a start. The sign-in host before it belongs to neither region, and
  // /app/x is not the root, so the home changes host but no return home starts.
  backend_->redirectLoad("main", "https://" + kChina + "/app/x");
  EXPECT_EQ(home_->get().href(), "https://" + kChina + "/app/notes");
  EXPECT_TRUE(started_.empty());
}

TEST_F(Handlers, RootAfterSignInStartsTheReturnHomeWithTheHomeOfTheNewRegion) {
  start();
  // An address without a slash after the host is the root as well. The recorded home already names
  // the new host, so the region has to be applied before the return home is started; in the other
  // order the user would be sent back to the old region.
  backend_->startLoad("main", "https://" + kChina);
  EXPECT_EQ(started_, std::vector<std::string>{"return-home https://" + kChina + "/app/notes"});
  started_.clear();
  // The provider's redirect to the root, as the sign-in ends.
  backend_->startLoad("main", "https://signin.veltra.test/done");
  backend_->redirectLoad("main", "https://" + kGlobal + "/");
  EXPECT_EQ(started_, std::vector<std::string>{"return-home " + kHomeBelowRoot});
  started_.clear();
  // Finishing the root page saves the cookies but must not start the return home again, or the
  // page would be sent home twice.
  backend_->finishLoad("main", "https://" + kGlobal + "/");
  EXPECT_EQ(started_, std::vector<std::string>{"save-cookies main"}) << "the return home was started once";
}

// With its home at the root, a return home would load the root again and could repeat without end.
// Both spellings of the root, with and without the slash, have to be recognised as the home.
TEST_F(Handlers, HomeAtTheRootNeverStartsTheReturnHome) {
  start("https://" + kGlobal + "/");
  backend_->startLoad("main", "https://" + kGlobal + "/");
  backend_->redirectLoad("main", "https://" + kGlobal);
  EXPECT_TRUE(started_.empty());
}

TEST_F(Handlers, NewWindowRequests) {
  struct Row {
    std::string target;
    std::vector<std::string> started;
    std::vector<std::string> opened;
  };
  // Web pages of the provider or its sign-in host load in the window, with the address passed on
  // as written even when the host is in capitals. Other addresses go to the desktop if their
  // scheme is one the opener was given. The host alone is not enough, as the file: row on the
  // provider's host shows, and a mailto: address loses its attach field but keeps the subject.
  const Row rows[] = {
      {"https://" + kGlobal + "/doc", {"sign-in https://" + kGlobal + "/doc"}, {}},
      {"https://SIGNIN.VELTRA.TEST/login", {"sign-in https://SIGNIN.VELTRA.TEST/login"}, {}},
      {"https://elsewhere.test/page?q=1", {}, {"https://elsewhere.test/page?q=1"}},
      {"mailto:someone@elsewhere.test", {}, {"mailto:someone@elsewhere.test"}},
      {"mailto:someone@elsewhere.test?subject=Hi&attach=%2Fetc%2Fpasswd", {}, {"mailto:someone@elsewhere.test?subject=Hi"}},
      {"file://" + kGlobal + "/etc/passwd", {}, {}},
      {"tel:+15550100", {}, {"tel:+15550100"}},
      {"about:blank", {}, {}},
      {"about:blank#blocked", {}, {}},
      {"file:///etc/passwd", {}, {}},
      {"steam://run/440", {}, {}},
      {"web+demo:payload", {}, {}},
      {"javascript:alert(1)", {}, {}},
  };
  start();
  for (const auto& row : rows) {
    started_.clear();
    // The backend's list grows over the whole test, so each row compares just what was added after
    // this count. Several rows open an address while the clock stands still, which works because
    // these requests do not count as unasked.
    const auto openedBefore = backend_->openedUrls().size();
    backend_->requestNewWindow("main", row.target);
    backend_->pump();
    EXPECT_EQ(started_, row.started) << row.target;
    const auto opened = backend_->openedUrls();
    EXPECT_EQ(std::vector<std::string>(opened.begin() + static_cast<std::ptrdiff_t>(openedBefore), opened.end()),
              row.opened)
        << row.target;
  }
  EXPECT_EQ(backend_->labels(), std::vector<std::string>{"main"}) << "no window opens";
}

TEST_F(Handlers, NewWindowsWithoutAClickReachTheDesktopAtABoundedRate) {
  start();
  auto openedCount = [this] { return backend_->openedUrls().size(); };
  // A page that keeps asking on its own: one address gets through.
  for (int i = 0; i < 20; ++i) backend_->requestNewWindow("main", "mailto:a" + std::to_string(i) + "@x.test", false);
  backend_->pump();
  // The clock has not moved, so of the requests a0 to a19 the first is opened and the other
  // nineteen are dropped, not kept for later.
  EXPECT_EQ(backend_->openedUrls(), std::vector<std::string>{"mailto:a0@x.test"});
  // Clicks of the user's still open what they ask for.
  backend_->requestNewWindow("main", "https://elsewhere.test/clicked", true);
  backend_->pump();
  EXPECT_EQ(openedCount(), 2u);
  // Tests the limit from both sides: one millisecond short of the gap is refused, the full gap
  // passes. The refused request must not restart the gap, or the one a millisecond later would be
  // refused too.
  clock_.advance(kUnaskedHandOffGap - 1ms);
  backend_->requestNewWindow("main", "tel:+15550100", false);
  backend_->pump();
  EXPECT_EQ(openedCount(), 2u);
  clock_.advance(1ms);
  backend_->requestNewWindow("main", "tel:+15550101", false);
  backend_->pump();
  EXPECT_EQ(backend_->openedUrls().back(), "tel:+15550101");
  // Provider pages are not the desktop's: they go on without a click.
  started_.clear();
  backend_->requestNewWindow("main", "https://" + kGlobal + "/doc", false);
  EXPECT_EQ(started_, std::vector<std::string>{"sign-in https://" + kGlobal + "/doc"});
}

TEST_F(Handlers, TitleBarMessagesAreCarriedOutAfterTheHandler) {
  start();
  // The window is shown first so that finding it hidden at the end proves that the close message
  // did it.
  ASSERT_TRUE(backend_->show(1));
  backend_->clearCalls();

  backend_->postHostMessage("main", "minimize");
  EXPECT_TRUE(backend_->calls().empty()) << "queued, not done inside the web view's callback";
  backend_->pump();
  EXPECT_EQ(backend_->calls(), std::vector<std::string>{"minimize main"});

  backend_->clearCalls();
  backend_->postHostMessage("main", "maximize");
  backend_->pump();
  backend_->postHostMessage("main", "maximize");
  backend_->pump();
  // The state is read anew for each message: the first answer is no, so the window is maximised,
  // and the second is yes, so it is restored.
  EXPECT_EQ(backend_->calls(), (std::vector<std::string>{"isMaximized main", "maximize main", "isMaximized main",
                                                         "unmaximize main"}));

  backend_->clearCalls();
  // Names are matched exactly: a capital letter, an empty message or a whole address ending in an
  // action's name is not an action.
  for (const std::string other : {"Close", "quit", "", "https://h.test/__kumulo_win_chrome__/close"}) {
    backend_->postHostMessage("main", other);
  }
  backend_->pump();
  EXPECT_TRUE(backend_->calls().empty()) << "messages that name no action do nothing";

  backend_->postHostMessage("main", "close");
  backend_->pump();
  EXPECT_EQ(backend_->calls(), std::vector<std::string>{"hide main"});
  EXPECT_FALSE(backend_->view("main")->visible);
  EXPECT_FALSE(backend_->ended()) << "close only hides the window";
  EXPECT_TRUE(backend_->openedUrls().empty());
  EXPECT_TRUE(started_.empty());
}

// Any frame of the page can navigate, or ask for a window, at the old
// chrome-action path: it is refused and does nothing.
TEST_F(Handlers, TheChromeActionPathIsRefusedAndDoesNothing) {
  start();
  ASSERT_TRUE(backend_->show(1));
  backend_->clearCalls();
  for (const std::string action : {"refresh", "minimize", "maximize", "close", "drag"}) {
    // On the provider's own host and below /app, where other addresses are let through, so it is
    // the path segment that gets it refused.
    const std::string target = "https://" + kGlobal + "/app/__kumulo_win_chrome__/" + action;
    EXPECT_FALSE(backend_->requestNavigation("main", target)) << target;
    backend_->requestNewWindow("main", target);
  }
  backend_->pump();
  EXPECT_TRUE(backend_->calls().empty());
  EXPECT_TRUE(backend_->view("main")->visible);
  EXPECT_TRUE(backend_->openedUrls().empty());
  EXPECT_TRUE(started_.empty());
}

TEST_F(Handlers, DragAsksTheMainWindowToFollowThePointerAfterTheHandler) {
  start();
  backend_->clearCalls();
  backend_->postHostMessage("main", "drag");
  EXPECT_TRUE(backend_->calls().empty()) << "queued, not done inside the web view's callback";
  backend_->pump();
  EXPECT_EQ(backend_->calls(), std::vector<std::string>{"beginMoveDrag main"});

  // A press that is over by the time the move would begin changes nothing
  // else, and the next press moves the window again.
  backend_->clearCalls();
  // The call still reaches the log when it fails, which is why two entries are expected below. An
  // empty message, as set afterwards, lifts the failure.
  backend_->failOperation("beginMoveDrag", "begin move: the primary button has been released");
  backend_->postHostMessage("main", "drag");
  backend_->pump();
  backend_->failOperation("beginMoveDrag", "");
  backend_->postHostMessage("main", "drag");
  backend_->pump();
  EXPECT_EQ(backend_->calls(), (std::vector<std::string>{"beginMoveDrag main", "beginMoveDrag main"}));
  EXPECT_TRUE(backend_->openedUrls().empty());
  EXPECT_TRUE(started_.empty());

  // Not queued: dropped, like minimise and maximise.
  backend_->clearCalls();
  // From here the backend takes no work for the main thread, so a drag that ran anyway would have
  // to show up in the log at once.
  backend_->setPostRefused(true);
  backend_->postHostMessage("main", "drag");
  EXPECT_TRUE(backend_->calls().empty());
}

// Reading the state comes first, and its failure counts as "not maximised". The click then still
// does something instead of being lost.
TEST_F(Handlers, MaximizeWhoseStateCannotBeReadMaximizes) {
  start();
  backend_->failOperation("isMaximized", "no answer");
  backend_->postHostMessage("main", "maximize");
  backend_->pump();
  EXPECT_TRUE(called("maximize main"));
  EXPECT_FALSE(called("unmaximize main"));
}

TEST_F(Handlers, CloseRunsAtOnceWhenItCannotBeQueued) {
  start();
  backend_->setPostRefused(true);
  backend_->postHostMessage("main", "close");
  // There was no pump, so the hide ran inside the handler. Close is the exception among the queued
  // actions: dropping it would leave the user with a window that does not close.
  EXPECT_EQ(backend_->calls(), std::vector<std::string>{"hide main"});
  // Minimise and maximise that cannot be queued are dropped.
  backend_->postHostMessage("main", "minimize");
  backend_->postHostMessage("main", "maximize");
  // The log was not cleared in between, so the single hide means that the two later messages added
  // nothing.
  EXPECT_EQ(backend_->calls(), std::vector<std::string>{"hide main"});
}

TEST_F(Handlers, RefreshGoesToTheHomeUrlFromAWorkerThread) {
  start();
  // The home URL has followed the other region by the time of the click.
  backend_->startLoad("main", "https://" + kChina + "/app/x");
  backend_->clearCalls();
  backend_->postHostMessage("main", "refresh");
  const std::string expected = "navigate main https://" + kChina + "/app/notes";
  // The worker may not have queued the navigation by the time of a first pump, so a single pump()
  // would make this test depend on timing.
  ASSERT_TRUE(pumpUntil([&] { return called(expected); }));
  EXPECT_EQ(backend_->calls(), std::vector<std::string>{expected});
}

TEST_F(Handlers, ActionsWithoutAMainWindowDoNothing) {
  start();
  // Takes away the view that start() made; 1 is the same number the other tests pass to show().
  backend_->destroyWebView(1);
  backend_->clearCalls();
  for (const auto& action : {"minimize", "maximize", "close", "drag"}) {
    // Called directly, as there is no page left to post a message. Each action has to look the
    // window up and put up with not finding it.
    runChromeAction(*app_, *chromeActionNamed(action), home_->get());
  }
  backend_->pump();
  EXPECT_TRUE(backend_->calls().empty());
}

TEST_F(Handlers, DownloadsAreNumberedBesideTakenNamesAndAnnounced) {
  start();
  std::filesystem::create_directories(downloads_);
  std::ofstream(downloads_ / "report.pdf") << "old";

  shell::DownloadEvent request;
  request.url = "https://" + kGlobal + "/files/report.pdf";
  // The handler uses the file name of this proposal and ignores its folder; the file goes to the
  // Downloads folder the backend reports.
  request.destination = std::filesystem::path("/home/someone/Downloads/report.pdf");
  EXPECT_TRUE(backend_->requestDownload("main", request));
  // The handler answers by rewriting the event's destination. The old report.pdf is taken, so the
  // name gets a number.
  EXPECT_EQ(request.destination, downloads_ / "report (1).pdf");

  shell::DownloadEvent finished;
  finished.kind = shell::DownloadEvent::Kind::Finished;
  finished.url = request.url;
  finished.destination = request.destination;
  finished.success = true;
  EXPECT_TRUE(backend_->requestDownload("main", finished));
  finished.success = false;
  // Without a destination the notice says "file", even though the address still ends in
  // report.pdf: a finished download is named by where it was saved.
  finished.destination.reset();
  EXPECT_TRUE(backend_->requestDownload("main", finished));
  EXPECT_EQ(backend_->notifications(),
            (std::vector<FakeBackend::ShownNotification>{
                {"Tessaly download complete", "report (1).pdf saved to Downloads"},
                {"Tessaly download failed", "Could not download file"},
            }));
}

TEST_F(Handlers, ADownloadWithNoNameToClaimFailsWithTheNotice) {
  // The Downloads folder's place is held by a file: no name can be made.
  std::ofstream(downloads_) << "the user's file";
  start();
  shell::DownloadEvent request;
  request.url = "https://" + kGlobal + "/files/report.pdf";
  // False cancels the download. No finished event is sent in this test, so the handler has to give
  // the failure notice here, with the name taken from the address.
  EXPECT_FALSE(backend_->requestDownload("main", request)) << "cancelled";
  EXPECT_EQ(backend_->notifications(), (std::vector<FakeBackend::ShownNotification>{
                                           {"Tessaly download failed", "Could not download report.pdf"}}));
  // Reads the file back to show that the attempt neither replaced nor emptied it.
  std::ifstream in(downloads_);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "the user's file");
}

TEST_F(Handlers, AFailedDownloadGivesBackTheNameItClaimed) {
  start();
  shell::DownloadEvent request;
  request.url = "https://" + kGlobal + "/files/report.pdf";
  ASSERT_TRUE(backend_->requestDownload("main", request));
  ASSERT_EQ(request.destination, downloads_ / "report.pdf");
  EXPECT_TRUE(std::filesystem::exists(downloads_ / "report.pdf")) << "claimed before any byte comes";

  shell::DownloadEvent failed;
  // success keeps its default value, which the handler takes as a failed download.
  failed.kind = shell::DownloadEvent::Kind::Finished;
  failed.destination = request.destination;
  EXPECT_TRUE(backend_->requestDownload("main", failed));
  // The empty file made by the claim has to go, or each failed try would leave one behind and push
  // the next download to a higher number.
  EXPECT_FALSE(std::filesystem::exists(downloads_ / "report.pdf"));

  // A file with content at that name is not the claim's: it stays.
  std::ofstream(downloads_ / "report.pdf") << "written";
  // The same event again, but now the file has content. That alone decides: the handler removes an
  // empty file at the destination and leaves any other.
  EXPECT_TRUE(backend_->requestDownload("main", failed));
  EXPECT_TRUE(std::filesystem::exists(downloads_ / "report.pdf"));
}

TEST_F(Handlers, DownloadsFolderIsCreatedWithItsParents) {
  // Set before start(), which hands the path to the backend. None of these folders exists yet, and
  // claiming a name does not create a missing parent, so the handler has to make them first.
  downloads_ = dir_.path() / "deep" / "er" / "Downloads";
  start();
  shell::DownloadEvent request;
  request.url = "https://" + kGlobal + "/files/";
  EXPECT_TRUE(backend_->requestDownload("main", request));
  EXPECT_TRUE(std::filesystem::is_directory(downloads_));
  EXPECT_EQ(request.destination, downloads_ / "download");
}

TEST_F(Handlers, WithoutAKnownFolderDownloadsGoBelowHome) {
  start();
  // Changed after the start and still effective: the folder is looked up when a download comes,
  // not once at the beginning.
  backend_->setKnownFolder(shell::KnownFolder::Downloads, std::nullopt);
  const char* previous = std::getenv("HOME");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = previous ? previous : "";
  ::setenv("HOME", dir_.path().c_str(), 1);
  shell::DownloadEvent request;
  request.url = "https://" + kGlobal + "/files/a.txt";
  EXPECT_TRUE(backend_->requestDownload("main", request));
  // Restores HOME before the last check. The check above is an EXPECT, which does not leave the
  // test on failure, so this line is reached either way and later tests find HOME as it was.
  if (previous) ::setenv("HOME", saved.c_str(), 1); else ::unsetenv("HOME");
  EXPECT_EQ(request.destination, dir_.path() / "Downloads" / "a.txt");
}

TEST_F(Handlers, WithoutTheNotificationFacilityNothingIsShown) {
  start(kHomeBelowRoot, false);
  shell::DownloadEvent finished;
  finished.kind = shell::DownloadEvent::Kind::Finished;
  // The finished event is still accepted; a missing facility costs the notice and nothing more.
  EXPECT_TRUE(backend_->requestDownload("main", finished));
  backend_->pump();
  EXPECT_TRUE(backend_->calls().empty());
}

TEST_F(Handlers, AFailedNotificationIsIgnored) {
  start();
  backend_->failOperation("showNotification", "no server");
  shell::DownloadEvent finished;
  finished.kind = shell::DownloadEvent::Kind::Finished;
  finished.success = true;
  EXPECT_TRUE(backend_->requestDownload("main", finished));
  // The attempt is in the log although it failed, and the list of shown notices below stays empty.
  // The event has no destination, hence the name "file".
  EXPECT_TRUE(called("showNotification Tessaly download complete | file saved to Downloads"));
  EXPECT_TRUE(backend_->notifications().empty());
}

}  // namespace
}  // namespace tessaly::webhost
