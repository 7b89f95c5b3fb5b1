#include "harness.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "child.h"
#include "shell/facilities/notifier.h"
#include "shell/facilities/opener.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/linked_engine.h"
#include "webhost/main_window.h"
#include "webhost/navigation.h"
#include "webhost/offline.h"
#include "webhost/site_permissions.h"

namespace tessaly::webhost::enginetest {
namespace {

namespace fs = std::filesystem;
using shell::enginetest::Child;

// The loop's probe, set as soon as the backend exists.
shell::GtkBackendProbe* gProbe = nullptr;

fs::path envPath(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') throw std::runtime_error(std::string(name) + " is not set");
  return value;
}

// The private session's Downloads folder (with a space, as many are) and a
// default handler for web and mail addresses that writes each address it is
// given to `opened`. Written before GLib or GIO read the session's settings.
void prepareSession(Harness& h) {
  const fs::path home = envPath("HOME");
  const fs::path config = envPath("XDG_CONFIG_HOME");
  const fs::path data = envPath("XDG_DATA_HOME");
  h.downloads = home / "Test Downloads";
  fs::create_directories(config);
  std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Test Downloads\"\n";

  h.openedLog = home / "opened.txt";
  const fs::path recorder = home / "record-url";
  std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << h.openedLog.string() << "'\n";
  fs::permissions(recorder, fs::perms::owner_all);
  fs::create_directories(data / "applications");
  std::ofstream(data / "applications" / "tessaly-test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" << recorder.string()
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n";
  std::ofstream(config / "mimeapps.list") << "[Default Applications]\n"
                                             "x-scheme-handler/http=tessaly-test-browser.desktop\n"
                                             "x-scheme-handler/https=tessaly-test-browser.desktop\n"
                                             "x-scheme-handler/mailto=tessaly-test-browser.desktop\n";
  h.requestLog = home / "requests.txt";
  h.notificationLog = home / "notifications.jsonl";
  h.permissionsFile = home / "state" / "permissions.json";
}

std::unique_ptr<Child> startServer(const std::string& script, const fs::path& log, std::string& firstLine,
                                   const std::vector<std::string>& options = {}) {
  std::vector<std::string> command{"/usr/bin/python3", script, log.string()};
  command.insert(command.end(), options.begin(), options.end());
  auto child = std::make_unique<Child>(Child::Options{command, {}, {}, {}});
  auto line = child->readLine(kLimit);
  if (!line) throw std::runtime_error(script + " did not start: " + child->errors());
  firstLine = *line;
  return child;
}

constexpr std::string_view kStartPageMarkup =
    "<!doctype html><html><head><style></style></head><body>Loading Tessaly\xE2\x80\xA6</body></html>";

std::optional<shell::Asset> startPage(std::string_view path) {
  if (path == "/" + std::string(kOfflinePage)) return shell::Asset{"text/html", offlinePageHtml(kStartPageMarkup).value()};
  if (path != "/index.html") return std::nullopt;
  return shell::Asset{"text/html", std::string(kStartPageMarkup)};
}

void build(Harness& h) {
  h.home = std::make_shared<HomeUrl>(*Url::parse(h.url("/home.html")));
  shell::Builder builder;
  builder.facility(std::make_unique<shell::OpenerFacility>(std::vector<std::string>{"http", "https", "mailto", "tel"}));
  builder.facility(std::make_unique<shell::NotificationFacility>());
  builder.setup([&h](shell::App& app) -> Result<void> {
    // The main window as the program builds it, with each handler recorded
    // on its way in.
    app.manage(SitePermissions::load(h.permissionsFile, [](std::string_view host) { return host == "127.0.0.1"; }));
    shell::WindowOptions options = mainWindowOptions(app, "Tessaly", h.home, lifecycleTasks());
    options.onNavigation = [next = options.onNavigation, &h](shell::Window& window, const std::string& url) {
      h.record.navigations.push_back(url);
      return next(window, url);
    };
    options.onHostMessage = [next = options.onHostMessage, &h](shell::Window& window, const std::string& message) {
      h.record.messages.push_back(message);
      if (!h.record.countActionsOnly) next(window, message);
    };
    options.onNewWindow = [next = options.onNewWindow, &h](shell::Window& window,
                                                           const shell::NewWindowRequest& request) {
      h.record.newWindows.push_back(request.url);
      next(window, request);
    };
    options.onPageLoad = [next = options.onPageLoad, &h](shell::Window& window, const std::string& url,
                                                         shell::PageLoadEvent event) {
      h.record.loads.emplace_back(event, url);
      next(window, url, event);
    };
    auto window = app.createWindow(std::move(options));
    if (!window) return fail(window.error());
    makeBorderless(*window);
    (void)window->setBackgroundColor(kOpaqueWhite);
    return {};
  });
  builder.args({"webhost_engine_tests"});
  shell::AppConfig config{"Tessaly", "2.0.6", "org.tessalyproject.tessaly", startPage};
  std::ifstream icon(TESSALY_ICON_SOURCE, std::ios::binary);
  config.defaultWindowIcon = shell::Icon{std::string(std::istreambuf_iterator<char>(icon), {})};
  auto app = builder.build(std::move(config), shell::makeGtkBackend({"webhost_engine_tests"}, shell::linkedEngine));
  if (!app) throw std::runtime_error("build: " + app.error());
  h.app = *app;
  h.probe = shell::GtkBackendProbe::attach(h.app->backend());
  if (!h.probe) throw std::runtime_error("not the GTK backend");
  gProbe = &*h.probe;
  // The engine's stand-in camera and microphone: the machine has neither,
  // and the engine takes them only in a web view made with them.
  h.probe->useMockCaptureDevices();
  if (auto started = h.app->start([](shell::App&, shell::RunEvent&) {}); !started) {
    throw std::runtime_error("start: " + started.error());
  }
  if (!waitFor([&h] { return h.app->window(kMainWindowLabel).has_value(); })) {
    throw std::runtime_error("no main window");
  }
}

}  // namespace

int Record::actions(std::string_view name) const {
  int count = 0;
  for (const auto& message : messages) {
    if (message == name) ++count;
  }
  return count;
}

bool Record::finished(const std::string& url) const {
  for (const auto& [event, loaded] : loads) {
    if (event == shell::PageLoadEvent::Finished && loaded == url) return true;
  }
  return false;
}

std::string Harness::url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

shell::Window Harness::window() const { return *app->window(kMainWindowLabel); }

shell::WebViewId Harness::viewId() const {
  // The backend numbers its views from 1; the main window is the only one.
  for (shell::WebViewId id = 1; id < 64; ++id) {
    if (probe->windowState(id)) return id;
  }
  throw std::runtime_error("no web view");
}

std::uint64_t Harness::x11Window() const {
  auto state = probe->windowState(viewId());
  return state ? state->x11Window : 0;
}

Harness& harness() {
  static Harness* instance = [] {
    auto* h = new Harness;
    prepareSession(*h);
    std::string line;
    // A service that reads markup in the body, as most desktops' do.
    static auto notifications = startServer(TESSALY_NOTIFICATION_SERVER, h->notificationLog, line, {"--markup"});
    if (line != "ready") throw std::runtime_error("notification server: " + line);
    static auto pages = startServer(TESSALY_PAGES_SERVER, h->requestLog, line);
    h->port = std::stoi(line);
    build(*h);
    return h;
  }();
  return *instance;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit, bool poll) {
  if (gProbe == nullptr) harness();
  shell::GtkBackendProbe* probe = gProbe;
  if (!poll) return probe->runUntil(done, limit);
  // A ticker wakes the loop so that `done` is looked at again.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    probe->runUntil([] { return false; }, 10ms);
  }
  return true;
}

Result<std::string> evaluate(const std::string& script, shell::ScriptWorld world) {
  Harness& h = harness();
  std::optional<Result<std::string>> result;
  h.probe->evaluateForResult(
      h.viewId(), script, [&result](Result<std::string> value) { result = std::move(value); }, world);
  if (!waitFor([&] { return result.has_value(); })) return fail("evaluate: no answer in time");
  return *result;
}

bool waitForPage(const std::string& expression, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto value = evaluate("String(!!(" + expression + "))");
    if (value && *value == "true") return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    waitFor([] { return false; }, 10ms);
  }
}

bool showWindow() {
  Harness& h = harness();
  (void)h.window().show();
  const bool mapped = waitFor(
      [&] {
        auto state = h.probe->windowState(h.viewId());
        return state && state->visible && state->x11Window != 0;
      },
      kLimit, true);
  return mapped && waitForPage("document.visibilityState === 'visible'");
}

bool load(const std::string& path) {
  Harness& h = harness();
  if (!showWindow()) return false;
  const std::string url = h.url(path);
  h.record.loads.clear();
  (void)h.window().navigate(url);
  if (!waitFor([&] { return h.record.finished(url); })) return false;
  if (!waitForPage("document.getElementById('kumulo-win-chrome')")) return false;
  if (path == "/page.html") {
    return waitForPage(
        "document.getElementById('frame').contentDocument.readyState === 'complete' && "
        "document.getElementById('frame').contentDocument.getElementById('kumulo-win-toolbar-hide')");
  }
  return true;
}

// Runs a command while the loop goes on, so that the window gets the input
// it makes as it comes, not in one burst afterwards.
bool runWhileLooping(const std::string& command) {
  Child child(Child::Options{{"/bin/sh", "-c", command}, {}, {}, {}});
  std::optional<int> status;
  waitFor([&] { return (status = child.waitExit(0ms)).has_value(); }, kLimit, true);
  return status == 0;
}

// Waits until the window manager has stopped moving the window (it may
// still place a window that was just shown or restored).
bool windowAtRest(const std::string& window);

bool windowAtRest() { return windowAtRest(std::to_string(harness().x11Window())); }

bool windowAtRest(const std::string& window) {
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  std::string last = commandOutput("xdotool getwindowgeometry " + window);
  for (;;) {
    waitFor([] { return false; }, 150ms);
    std::string now = commandOutput("xdotool getwindowgeometry " + window);
    if (now == last && !now.empty()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    last = std::move(now);
  }
}

namespace {

// The point of the X window at the centre of the element `selector` of the
// top document, once the window has stopped moving. Installs the page's
// event record and empties it.
std::optional<std::pair<int, int>> elementPoint(const std::string& window, const std::string& selector) {
  if (!windowAtRest(window)) return std::nullopt;
  // What the page received, recorded ahead of every other listener; the
  // secondary button's menu is kept from opening so it cannot grab the
  // pointer.
  auto installed = evaluate(
      "if (!window.__events) {"
      "  window.__events = [];"
      "  for (const type of ['pointermove', 'pointerdown', 'pointerup', 'click', 'auxclick']) {"
      "    window.addEventListener(type, e => {"
      "      if (type === 'pointermove') window.__pointer = [e.clientX, e.clientY];"
      "      else {"
      "        const control = e.target.closest ? e.target.closest('[data-action]') : null;"
      "        window.__events.push(type + ':' + e.button + ':' + (control ? control.dataset.action : e.target.nodeName) +"
      "                             '@' + e.clientX + ',' + e.clientY);"
      "      }"
      "    }, true);"
      "  }"
      "  window.addEventListener('contextmenu', e => e.preventDefault(), true);"
      "}"
      "window.__pointer = null; 'ok'");
  if (!installed) return std::nullopt;
  // Where the page is inside the X window: the pointer is moved to known
  // points and the page says where it saw them. A motion the toolkit
  // delivers late (after a tooltip or a window state change) can answer
  // for the wrong point, so the offset counts only once two points agree.
  int offsetX = 0;
  int offsetY = 0;
  bool agreed = false;
  for (int attempt = 0; attempt < 5 && !agreed; ++attempt) {
    std::vector<std::pair<int, int>> offsets;
    for (const auto& [x, y] : {std::pair{300, 400}, std::pair{320, 420}}) {
      (void)evaluate("window.__pointer = null");
      if (!runWhileLooping("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
                           std::to_string(y))) {
        return std::nullopt;
      }
      if (!waitForPage("window.__pointer")) return std::nullopt;
      auto seen = evaluate("window.__pointer[0] + ',' + window.__pointer[1]");
      if (!seen) return std::nullopt;
      const auto comma = seen->find(',');
      offsets.emplace_back(x - std::stoi(seen->substr(0, comma)), y - std::stoi(seen->substr(comma + 1)));
    }
    agreed = offsets[0] == offsets[1];
    std::tie(offsetX, offsetY) = offsets[1];
  }
  if (!agreed) return std::nullopt;
  auto centre = evaluate("(() => { const r = document.querySelector('" + selector +
                         "').getBoundingClientRect(); return Math.round(r.left + r.width / 2) + ',' + "
                         "Math.round(r.top + r.height / 2); })()");
  if (!centre) return std::nullopt;
  const auto comma = centre->find(',');
  const int x = std::stoi(centre->substr(0, comma)) + offsetX;
  const int y = std::stoi(centre->substr(comma + 1)) + offsetY;
  (void)evaluate("window.__events = []");
  return std::pair{x, y};
}

}  // namespace

bool clickElement(const std::string& selector, int button, int times, int gapMs) {
  Harness& h = harness();
  const std::string window = std::to_string(h.x11Window());
  const auto point = elementPoint(window, selector);
  if (!point) return false;
  const auto [x, y] = *point;
  if (!runWhileLooping("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
                       " click --repeat " + std::to_string(times) + " --delay " + std::to_string(gapMs) + " " +
                       std::to_string(button))) {
    return false;
  }
  // Every press has reached the page once its release has. A document
  // without the recorder is the next page already, which a press (refresh)
  // can load before this looks.
  return waitForPage("!window.__events || window.__events.filter(e => e.startsWith('pointerup')).length >= " +
                     std::to_string(times));
}

bool pressOnElement(const std::string& selector) {
  Harness& h = harness();
  const std::string window = std::to_string(h.x11Window());
  const auto point = elementPoint(window, selector);
  if (!point) return false;
  if (!runWhileLooping("xdotool mousemove --window " + window + " " + std::to_string(point->first) + " " +
                       std::to_string(point->second) + " mousedown 1")) {
    return false;
  }
  return waitForPage("window.__events.some(e => e.startsWith('pointerdown:0:'))");
}

bool pointerCommand(const std::string& arguments) { return runWhileLooping("xdotool " + arguments); }

std::optional<std::pair<int, int>> windowPosition() {
  // "Position: 12,34 (screen: 0)", in root coordinates.
  const std::string text = commandOutput("xdotool getwindowgeometry " + std::to_string(harness().x11Window()));
  const auto at = text.find("Position: ");
  if (at == std::string::npos) return std::nullopt;
  int x = 0;
  int y = 0;
  if (std::sscanf(text.c_str() + at, "Position: %d,%d", &x, &y) != 2) return std::nullopt;
  return std::pair{x, y};
}

std::vector<std::string> lines(const std::filesystem::path& file) {
  std::vector<std::string> all;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

bool productIconInstalled() {
  return gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), "org.tessalyproject.tessaly") != FALSE;
}

}  // namespace tessaly::webhost::enginetest
