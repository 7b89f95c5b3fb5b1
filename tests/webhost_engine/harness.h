// The web host on the real GTK backend, once per test process: the main
// window with its page scripts and handlers, a local web server, a desktop
// notification server and a recording default handler for web addresses in
// the private desktop session, and helpers that evaluate scripts in the
// page, click with the real pointer and wait for real events with an upper
// bound.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "child.h"
#include "shell/app.h"
#include "shell/gtk/gtk_backend.h"
#include "webhost/home_url.h"

namespace tessaly::webhost::enginetest {

using namespace std::chrono_literals;

inline constexpr auto kLimit = 30s;

// What the main window's handlers were asked, in order. Main thread only.
struct Record {
  std::vector<std::string> navigations;  // every navigation asked about
  std::vector<std::string> messages;     // the title bar's messages
  std::vector<std::string> newWindows;
  std::vector<std::pair<shell::PageLoadEvent, std::string>> loads;
  // While set, chrome actions are counted but not carried out, so that the
  // window stays as it is between clicks.
  bool countActionsOnly = false;

  int actions(std::string_view name) const;  // title bar messages asking for `name`
  bool finished(const std::string& url) const;
};

struct Harness {
  std::optional<shell::App> app;
  std::optional<shell::GtkBackendProbe> probe;
  std::shared_ptr<HomeUrl> home;
  Record record;
  int port = 0;
  std::filesystem::path requestLog;
  std::filesystem::path notificationLog;
  std::filesystem::path openedLog;
  std::filesystem::path downloads;
  // The remembered permission answers; the local server's 127.0.0.1 counts
  // as the provider's site, localhost as another site.
  std::filesystem::path permissionsFile;

  std::string url(const std::string& path) const;  // "http://127.0.0.1:<port>" + path
  shell::Window window() const;
  shell::WebViewId viewId() const;
  std::uint64_t x11Window() const;
};

// Started on first use.
Harness& harness();

// Runs the loop until `done` holds; false when `limit` passed first. With
// `poll`, `done` is also checked every few milliseconds (for state outside
// the loop's events).
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = kLimit, bool poll = false);
// Evaluates `script` in the main frame, in the page's world or the
// program's; its value as String() gives it.
Result<std::string> evaluate(const std::string& script, shell::ScriptWorld world = shell::ScriptWorld::Page);
// Waits until `expression` evaluates to true in the page.
bool waitForPage(const std::string& expression, std::chrono::milliseconds limit = kLimit);
// Loads `path` from the local server and waits for the finished load and
// the title bar.
bool load(const std::string& path);
// Shows the window and waits until it is mapped and its page paints.
bool showWindow();
// Moves the real pointer onto the centre of the element `selector` of the
// top document (or onto page point (x, y)) and presses `button` (1 primary,
// 2 middle, 3 secondary) `times` times, `gapMs` apart.
bool clickElement(const std::string& selector, int button = 1, int times = 1, int gapMs = 0);
// Moves the real pointer onto the centre of `selector` and presses the
// primary button without releasing it; true once the page has seen the
// press.
bool pressOnElement(const std::string& selector);
// Runs "xdotool <arguments>" while the loop goes on.
bool pointerCommand(const std::string& arguments);
// Waits until the window manager has stopped moving the main window.
bool windowAtRest();
// Where the main window is on the screen, as the X server has it.
std::optional<std::pair<int, int>> windowPosition();
// Lines of a file, none when it does not exist.
std::vector<std::string> lines(const std::filesystem::path& file);
// Whether the icon theme has the program's icon by its identifier, as it
// does once the program is installed: then the program's notifications name
// it as their application icon, and before that they name none and carry
// the product icon's own picture.
bool productIconInstalled();
using shell::enginetest::commandOutput;

}  // namespace tessaly::webhost::enginetest
