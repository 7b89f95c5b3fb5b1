// Shared pieces of the GTK engine tests: one started backend per test
// process, the built-in pages it serves, a recorder of what a web view
// reports, and waits on real events with an upper bound.
#pragma once

#include <atomic>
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
#include "shell/backend.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/linked_engine.h"

typedef struct _SoupServer SoupServer;

namespace tessaly::shell::enginetest {

using namespace std::chrono_literals;

inline constexpr const char* kScheme = "tessaly";
inline constexpr auto kLimit = 30s;  // generous: the first page starts WebKit's processes

std::string assetUrl(const std::string& path);  // "/index.html" -> "tessaly://localhost/index.html"

// Starts `server` listening on a free IPv4 loopback port and
// returns its base URL without the trailing "/" ("http://127.0.0.1:PORT").
// Throws when it cannot listen.
std::string listenOnLoopback(SoupServer* server);

// The backend every test of the process shares (GTK initialises once per
// process), started with the test pages; its exit requests are counted.
struct Engine {
  std::unique_ptr<Backend> backend;
  GtkBackendProbe probe;
  std::atomic<int> readyCalls{0};
  std::atomic<int> exitRequests{0};
};
Engine& engine();

// Runs the loop until `done` holds; false when `limit` passed first.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = kLimit);
// The same, for state outside the loop's events (the window manager's view
// of a window): `done` is also checked every few milliseconds.
bool pollFor(const std::function<bool()>& done, std::chrono::milliseconds limit = kLimit);
// Evaluates `script` in the main frame and waits for its value as text.
Result<std::string> evaluate(WebViewId id, const std::string& script);

// Everything one web view reported, in order.
struct Recorder {
  std::vector<std::pair<PageLoadEvent, std::string>> loads;
  std::vector<std::string> navigations;
  std::vector<std::string> hostMessages;  // posted by the program's scripts
  std::vector<std::string> newWindows;
  std::vector<DownloadEvent> downloads;
  std::vector<WindowEvent> windowEvents;
  std::vector<double> zoomChanges;  // as the user changed the zoom

  std::function<bool(const std::string&)> allowNavigation = [](const std::string&) { return true; };
  std::function<bool(DownloadEvent&)> onDownload = [](DownloadEvent&) { return true; };
  bool preventClose = false;

  WebViewCallbacks callbacks();
  bool finished(const std::string& url) const;  // a Finished load of `url` was reported
  bool hasWindowEvent(WindowEvent::Kind kind) const;
};

// A web view that lives as long as the test needs it.
class TestView {
 public:
  // Creates the view and, unless `waitForLoad` is false, waits for the first
  // page to finish loading.
  TestView(WebViewSpec spec, bool waitForLoad = true);
  ~TestView();
  TestView(const TestView&) = delete;
  TestView& operator=(const TestView&) = delete;

  WebViewId id() const { return id_; }
  Recorder& record() { return *recorder_; }
  Result<std::string> evaluate(const std::string& script) const { return enginetest::evaluate(id_, script); }

 private:
  std::shared_ptr<Recorder> recorder_;
  WebViewId id_ = 0;
};

// A hidden window on a built-in page, the starting point of most tests.
WebViewSpec pageSpec(const std::string& path);

}  // namespace tessaly::shell::enginetest
