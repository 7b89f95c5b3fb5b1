// The cookie poll on the real GTK backend: a cookie the provider's page sets
// is in cookies.json half a second (on the application's clock) after
// WebKit reports it, not at the poll's next regular turn. A loopback server
// answers as the provider's application host, through the web view's proxy
// setting; the clock is virtual, so nothing here waits for time to pass.
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "base/clock.h"
#include "shell/app.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/linked_engine.h"
#include "signin/cookie_changes.h"
#include "signin/cookie_store.h"
#include "signin/tasks.h"
#include "support/temp_dir.h"
#include "trayshell/quitting.h"

namespace tessaly::signin {
namespace {

using namespace std::chrono_literals;

constexpr auto kLimit = 30s;  // real time, for WebKit's processes to start under load
const std::string kSession = "X-VELTRA-DS-WEB-SESSION-TOKEN";

// The provider's application host: "/set" sets the session cookie on the
// cloud domain, as the sign-in's last step does.
void answer(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer) {
  if (g_strcmp0(path, "/set") == 0) {
    soup_message_headers_append(
        soup_server_message_get_response_headers(message), "Set-Cookie",
        (kSession + "=page-set; Domain=veltracloud.test; Path=/; Max-Age=3600; HttpOnly").c_str());
  }
  static const char kBody[] = "<!doctype html><html><body>provider</body></html>";
  soup_server_message_set_response(message, "text/html", SOUP_MEMORY_STATIC, kBody, sizeof kBody - 1);
  soup_server_message_set_status(message, 200, nullptr);
}

std::string proxyOnLoopback(SoupServer* server) {
  GError* error = nullptr;
  if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("listen: " + message);
  }
  GSList* uris = soup_server_get_uris(server);
  const int port = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return "http://127.0.0.1:" + std::to_string(port);
}

bool storeHolds(const std::filesystem::path& path, const std::string& name, const std::string& value) {
  auto stored = loadStoredCookies(path);
  if (!stored) return false;
  for (const auto& cookie : *stored) {
    if (cookie.name == name && cookie.value == value && cookie.domain == ".veltracloud.test") return true;
  }
  return false;
}

TEST(CookieSaveEngine, ACookieThePageSetsIsSavedHalfASecondAfterWebKitReportsIt) {
  testing::TempDir dir;
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  SoupServer* server = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(server, nullptr, answer, nullptr, nullptr);
  const std::string proxy = proxyOnLoopback(server);

  auto shared = std::make_shared<VirtualClock>();
  VirtualClock& clock = *shared;
  shell::Builder builder;
  builder.clock(shared);
  builder.setup([&dir](shell::App& app) -> Result<void> {
    app.manage(std::make_shared<trayshell::QuittingFlag>());
    shell::WindowOptions options;
    options.view.label = "main";
    options.view.url = "index.html";
    options.view.visible = false;
    options.view.dataDirectory = dir.path() / "webview";
    auto window = app.createWindow(std::move(options));
    if (!window) return fail(window.error());
    return {};
  });
  auto assets = [](std::string_view) -> std::optional<shell::Asset> {
    return shell::Asset{"text/html", "<!doctype html><html><body>start</body></html>"};
  };
  auto app = builder.build(shell::AppConfig{"Tessaly", "2.0.6", "org.tessalyproject.tessaly", assets},
                           shell::makeGtkBackend({"signin_engine_tests"}, shell::linkedEngine));
  ASSERT_TRUE(app) << app.error();
  ASSERT_TRUE(app->start([](shell::App&, shell::RunEvent&) {}));
  auto probe = shell::GtkBackendProbe::attach(app->backend());
  ASSERT_TRUE(probe);
  ASSERT_TRUE(probe->runUntil([&] { return app->window("main").has_value(); }, kLimit));
  const shell::Window main = *app->window("main");
  std::optional<shell::WebViewId> id;
  for (shell::WebViewId candidate = 1; candidate < 64 && !id; ++candidate) {
    if (probe->windowState(candidate)) id = candidate;
  }
  ASSERT_TRUE(id);
  ASSERT_TRUE(probe->useProxy(*id, proxy));

  std::thread poll([&] { cookiePollTask(app->weak(), main.label()); });
  // The poll has its watcher in place once it waits for its first turn;
  // the test's own, added after it, hears of a change after the poll has.
  ASSERT_TRUE(probe->runUntil([&] { return clock.sleepers() >= 1; }, kLimit));
  bool reported = false;
  ASSERT_TRUE(app->backend().watchCookies(*id, [&reported] { reported = true; }));
  const Clock::TimePoint start = clock.now();

  ASSERT_TRUE(main.navigate("http://www.veltracloud.test/set"));
  ASSERT_TRUE(probe->runUntil([&] { return reported; }, kLimit)) << "WebKit reported no change";
  clock.waitForSleeperUntil(start + kChangeSaveDelay);
  const std::filesystem::path store = dir.path() / "org.tessalyproject.tessaly" / "cookies.json";
  EXPECT_FALSE(std::filesystem::exists(store));
  clock.advance(kChangeSaveDelay);
  // The early turn lists the cookies through the loop and writes the file.
  EXPECT_TRUE(probe->runUntil([&] { return storeHolds(store, kSession, "page-set"); }, kLimit));
  EXPECT_LT(clock.now() - start, kPollInterval);

  trayshell::setQuitting(*app, true);
  ASSERT_TRUE(main.destroy());
  ASSERT_TRUE(probe->runUntil([&] { return !app->window("main").has_value(); }, kLimit));
  // The poll looks once more when its turn comes, finds the window gone and
  // ends.
  while (clock.sleepers() > 0 || poll.joinable()) {
    clock.advance(kPollInterval);
    if (probe->runUntil([&] { return clock.sleepers() == 0; }, 100ms)) break;
  }
  poll.join();
  soup_server_disconnect(server);
  g_object_unref(server);
}

}  // namespace
}  // namespace tessaly::signin
