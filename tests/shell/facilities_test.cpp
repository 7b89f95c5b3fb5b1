// The opener, single-instance and autostart facilities on the in-memory
// backend.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "harness.h"
#include "shell/facilities/autostart.h"
#include "shell/facilities/opener.h"
#include "shell/facilities/single_instance.h"

namespace tessaly::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Ends the application, so that state holding its handle is let go.
void end(ShellHarness& h) {
  // The pump lets the loop carry out the exit, rather than leaving the request waiting.
  h.app->exit(0);
  h.backend->pump();
}

std::vector<std::string> webSchemes() { return {"mailto", "tel", "http", "https"}; }

// Each row sets either opened or error and leaves the other null; the test branches on opened.
struct OpenRow {
  const char* url;
  const char* opened;  // what the desktop gets; nullptr when refused
  const char* error;
};

TEST(Opener, HandsOnlyAllowedSchemesToTheDesktopInTheirParsedForm) {
  const OpenRow rows[] = {
      {"https://example.com/a b?q=1#top", "https://example.com/a%20b?q=1#top", nullptr},
      {"HTTPS://Example.COM", "https://example.com/", nullptr},
      {"http://example.com:80/x", "http://example.com/x", nullptr},
      {"  https://example.com/\n", "https://example.com/", nullptr},
      {"mailto:someone@example.com?subject=Hi", "mailto:someone@example.com?subject=Hi", nullptr},
      {"tel:+1-555-0100", "tel:+1-555-0100", nullptr},
      {"file:///etc/passwd", nullptr, "scheme not allowed: file"},
      {"javascript:alert(1)", nullptr, "scheme not allowed: javascript"},
      {"ftp://example.com/", nullptr, "scheme not allowed: ftp"},
      {"Tessaly://localhost/index.html", nullptr, "scheme not allowed: tessaly"},
      {"smb://host/share", nullptr, "scheme not allowed: smb"},
      {"/relative/path", nullptr, "invalid url: missing scheme"},
      {"", nullptr, "invalid url: missing scheme"},
      {"https://", nullptr, "invalid url: missing host"},
  };
  for (const OpenRow& row : rows) {
    SCOPED_TRACE(row.url);
    shell::Builder builder;
    builder.facility(std::make_unique<shell::OpenerFacility>(webSchemes()));
    // A new harness for each row keeps the list of opened URLs down to that row's own.
    ShellHarness h;
    ASSERT_TRUE(h.build(std::move(builder)));
    // The facility makes its Opener available as application state during the build, so it is
    // looked up by type afterwards.
    auto opener = h.app->tryState<shell::Opener>();
    ASSERT_NE(opener, nullptr);
    auto opened = opener->open(row.url);
    if (row.opened != nullptr) {
      EXPECT_TRUE(opened) << opened.error();
      // The URL is there without a pump, because a call from the main thread goes straight
      // through.
      EXPECT_THAT(h.backend->openedUrls(), ElementsAre(row.opened));
    } else {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), row.error);
      EXPECT_THAT(h.backend->openedUrls(), IsEmpty());
    }
    end(h);
  }
}

// The configured "HTTPS" matches the parsed "https". The given list is the whole list: http is
// refused because it was not named.
TEST(Opener, ComparesTheAllowedSchemesWithoutRegardToCaseAndAllowsNothingElse) {
  shell::Builder builder;
  builder.facility(std::make_unique<shell::OpenerFacility>(std::vector<std::string>{"HTTPS"}));
  ShellHarness h;
  ASSERT_TRUE(h.build(std::move(builder)));
  auto opener = h.app->tryState<shell::Opener>();
  ASSERT_NE(opener, nullptr);
  EXPECT_TRUE(opener->open("https://example.com/"));
  auto refused = opener->open("http://example.com/");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "scheme not allowed: http");
  EXPECT_THAT(h.backend->openedUrls(), ElementsAre("https://example.com/"));
  end(h);
}

// The scheme is checked on the calling thread, so a refusal comes back at once. For an allowed
// URL, success means only that the request was queued; the desktop sees it at the next pump.
TEST(Opener, FromAnotherThreadTheRequestIsQueuedToTheMainThread) {
  shell::Builder builder;
  builder.facility(std::make_unique<shell::OpenerFacility>(webSchemes()));
  ShellHarness h;
  ASSERT_TRUE(h.build(std::move(builder)));
  auto opener = h.app->tryState<shell::Opener>();
  ASSERT_NE(opener, nullptr);
  // The outer optional tells whether the worker stored an answer, the inner Result what the answer
  // was, hence the two-step checks after the join.
  std::optional<Result<void>> allowed;
  std::optional<Result<void>> refused;
  std::thread worker([&] {
    allowed = opener->open("https://example.com/help");
    refused = opener->open("file:///etc/passwd");
  });
  worker.join();
  ASSERT_TRUE(allowed && *allowed);
  ASSERT_TRUE(refused && !*refused);
  EXPECT_EQ(refused->error(), "scheme not allowed: file");
  EXPECT_THAT(h.backend->openedUrls(), IsEmpty());
  h.backend->pump();
  EXPECT_THAT(h.backend->openedUrls(), ElementsAre("https://example.com/help"));
  end(h);
}

TEST(Opener, ReportsTheDesktopsError) {
  shell::Builder builder;
  builder.facility(std::make_unique<shell::OpenerFacility>(webSchemes()));
  ShellHarness h;
  ASSERT_TRUE(h.build(std::move(builder)));
  // The failure is set by the backend operation's name. Its text reaches the caller unchanged,
  // without the facility name that a failed init puts in front.
  h.backend->failOperation("openUrl", "no handler for https");
  auto opened = h.app->tryState<shell::Opener>()->open("https://example.com/");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "no handler for https");
  end(h);
}

// Records what a facility after the single-instance one saw, to tell
// whether the build went on.
class LaterFacility : public shell::Facility {
 public:
  // The flag belongs to the fixture and is held by reference, so it can still be read when the
  // build fails.
  explicit LaterFacility(bool& initialised) : initialised_(initialised) {}
  std::string_view name() const override { return "later"; }
  Result<void> init(shell::App&) override {
    initialised_ = true;
    return {};
  }

 private:
  bool& initialised_;
};

// One hand-over as the callback received it. sameApp records whether the application passed in
// carries the identifier used for the build.
struct Launch {
  std::vector<std::string> args;
  std::string cwd;
  bool sameApp = false;
  std::string activationToken;
};

// Replaces the facility's two callbacks with recorders, so that a second start can be tested
// without ending the test process.
class SingleInstance : public ::testing::Test {
 protected:
  // Builds the application with the single-instance facility first and a
  // recording one after it; `primary` is the backend's answer.
  Result<void> build(bool primary, const std::string& claimError = {}) {
    auto fake = std::make_unique<FakeBackend>();
    // Ownership moves into the build below, so this plain pointer is kept for steering the
    // backend. After a failed build nothing here keeps its target alive, and the tests then leave
    // it alone.
    backend = fake.get();
    // Both answers must be in place before the build, since the claim is made while the facility
    // is initialised.
    backend->setPrimaryInstance(primary);
    if (!claimError.empty()) backend->failOperation("claimSingleInstance", claimError);
    shell::Builder builder;
    builder
        .facility(std::make_unique<shell::SingleInstanceFacility>(
            [this](shell::App& running, std::vector<std::string> args, std::string cwd, std::string token) {
              launches.push_back(Launch{std::move(args), std::move(cwd),
                                        running.config().identifier == "org.example.test", std::move(token)});
            },
            [this](int status) { endedWith.push_back(status); }))
        .facility(std::make_unique<LaterFacility>(laterInitialised))
        .setup([this](shell::App&) -> Result<void> {
          setupRan = true;
          return {};
        });
    shell::AppConfig config{"Tessaly", "2.0.6", "org.example.test", nullptr};
    auto built = builder.build(std::move(config), std::move(fake));
    // On failure the error is passed on and app stays empty, so a test must check the result
    // before using app.
    if (!built) return fail(built.error());
    app = *built;
    return {};
  }

  FakeBackend* backend = nullptr;
  std::optional<shell::App> app;
  std::vector<Launch> launches;
  // A list rather than a single number, so that "not called" differs from "called with 0" and a
  // second call would show.
  std::vector<int> endedWith;
  bool laterInitialised = false;
  bool setupRan = false;
};

TEST_F(SingleInstance, TheRunningInstanceIsToldOfASecondStartWithItsArgumentsAndFolder) {
  ASSERT_TRUE(build(true));
  EXPECT_THAT(endedWith, IsEmpty());
  EXPECT_TRUE(laterInitialised);

  // The callback runs within this call; no pump is needed before looking at launches.
  backend->secondLaunch({"/usr/bin/tessaly", "--start-minimised"}, "/home/user", "launcher-token");
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_THAT(launches[0].args, ElementsAre("/usr/bin/tessaly", "--start-minimised"));
  EXPECT_EQ(launches[0].cwd, "/home/user");
  EXPECT_TRUE(launches[0].sameApp);
  EXPECT_EQ(launches[0].activationToken, "launcher-token");

  // Once the application has ended, a late hand-over reaches nobody.
  app->exit(0);
  backend->pump();
  backend->secondLaunch({"/usr/bin/tessaly"}, "/");
  EXPECT_EQ(launches.size(), 1u);
}

// The recorder returns where a real process would end, so the build carries on far enough to be
// observed. The facility also reports an error, which stops the build before the later facility
// and the setup step.
TEST_F(SingleInstance, ASecondStartEndsWithStatusZeroBeforeAnythingElseIsBuilt) {
  auto built = build(false);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "single-instance: another instance is running and has been handed this start");
  EXPECT_THAT(endedWith, ElementsAre(0));
  EXPECT_FALSE(laterInitialised);
  EXPECT_FALSE(setupRan);
  EXPECT_THAT(launches, IsEmpty());
}

// A claim that fails is kept apart from a claim that finds another instance: both stop the build,
// but here no exit status is reported.
TEST_F(SingleInstance, AFailedClaimFailsTheBuildWithoutEndingTheProcess) {
  auto built = build(true, "no runtime folder");
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "single-instance: no runtime folder");
  EXPECT_THAT(endedWith, IsEmpty());
  EXPECT_FALSE(laterInitialised);
}

// Neither enable nor disable takes arguments. Those given to the facility's constructor are passed
// to the backend in both directions, as the second row shows.
TEST(Autostart, EnablesAndDisablesWithTheLaunchArgumentsFixedAtAssembly) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* enableCall;
    const char* disableCall;
  };
  const Row rows[] = {
      {"no arguments", {}, "setAutostart true", "setAutostart false"},
      {"with arguments", {"--start-minimised", "x"}, "setAutostart true --start-minimised x",
       "setAutostart false --start-minimised x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    shell::Builder builder;
    builder.facility(std::make_unique<shell::AutostartFacility>(row.args));
    ShellHarness h;
    ASSERT_TRUE(h.build(std::move(builder)));
    auto autostart = h.app->tryState<shell::Autostart>();
    ASSERT_NE(autostart, nullptr);
    // Drops whatever the build recorded, so the exact list below covers only the calls made from
    // here on.
    h.backend->clearCalls();

    // Compared with a value rather than negated, because the result may also hold an error.
    EXPECT_EQ(autostart->isEnabled(), false);
    ASSERT_TRUE(autostart->enable());
    EXPECT_EQ(autostart->isEnabled(), true);
    ASSERT_TRUE(autostart->disable());
    EXPECT_EQ(autostart->isEnabled(), false);
    // Only the two changes are listed: the three isEnabled queries leave no entry.
    EXPECT_THAT(h.backend->calls(), ElementsAre(row.enableCall, row.disableCall));
    end(h);
  }
}

// Both backend messages come back unchanged. A failed query is an error and not a plain
// "disabled", and the failed enable leaves the backend's autostart off.
TEST(Autostart, ReportsTheBackendsErrors) {
  shell::Builder builder;
  builder.facility(std::make_unique<shell::AutostartFacility>());
  ShellHarness h;
  ASSERT_TRUE(h.build(std::move(builder)));
  auto autostart = h.app->tryState<shell::Autostart>();
  h.backend->failOperation("setAutostart", "write tmp: read-only file system");
  h.backend->failOperation("isAutostartEnabled", "stat: permission denied");
  auto enabled = autostart->enable();
  ASSERT_FALSE(enabled);
  EXPECT_EQ(enabled.error(), "write tmp: read-only file system");
  auto asked = autostart->isEnabled();
  ASSERT_FALSE(asked);
  EXPECT_EQ(asked.error(), "stat: permission denied");
  EXPECT_FALSE(h.backend->autostartEnabled());
  end(h);
}

}  // namespace
}  // namespace tessaly::testing
