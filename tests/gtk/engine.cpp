/*
 * Starts one GTK backend on first use and lets the tests drive it through real web views. Requests
 * under the test scheme are answered from a table of pages held in memory. A TestView creates its
 * view on the shared backend, and a Recorder collects what the view's callbacks report. Nothing
 * arrives unless the loop runs, so page loads, script results and window state are all awaited
 * through waitFor, which drives the loop through the backend's probe.
 */
#include "engine.h"

#include <glib.h>
#include <libsoup/soup.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>

#include <gtest/gtest.h>

namespace tessaly::shell::enginetest {
namespace {

// One second of silence, 8 kHz mono 16-bit PCM: enough for a media element
// to have a sound track.
std::string silenceWav() {
  // Lowest byte first, as RIFF wants, whatever the byte order of the host: le(8000, 4) gives 40 1F
  // 00 00 in hex.
  auto le = [](std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    return out;
  };
  const std::uint32_t rate = 8000;
  const std::uint32_t dataBytes = rate * 2;
  // The 36 counts the header bytes after the RIFF size field: 4 for "WAVE", 8 + 16 for the format
  // chunk, 8 for the head of the data chunk. With 8000 samples of 2 bytes the data is 16000 bytes,
  // the size field 16036 and the whole file 16044. A change of sample width or channel count must
  // also reach the byte rate, the block size of 2 and the 16 bits.
  return "RIFF" + le(36 + dataBytes, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(rate, 4) +
         le(rate * 2, 4) + le(2, 2) + le(16, 2) + "data" + le(dataBytes, 4) + std::string(dataBytes, '\0');
}

// The pages the test backend serves under its asset scheme.
const std::map<std::string, Asset, std::less<>>& pages() {
  // The transparent comparator std::less<> lets lookup search with a string_view without building
  // a string first.
  static const std::map<std::string, Asset, std::less<>> table = {
      {"/index.html",
       {"text/html", "<!doctype html><html><head><meta charset=\"utf-8\"><title>Index</title></head>"
                     "<body>Loading Tessaly\xE2\x80\xA6</body></html>"}},
      {"/plain.html", {"text/html", "<!doctype html><html><body>plain</body></html>"}},
      {"/transparent.html",
       {"text/html", "<!doctype html><html style=\"background: transparent\"><body></body></html>"}},
      {"/frames.html",
       {"text/html", "<!doctype html><html><body><iframe id=\"inner\" src=\"/inner.html\"></iframe></body></html>"}},
      {"/inner.html", {"text/html", "<!doctype html><html><body>inner</body></html>"}},
      // Fields of every kind, in the page, in a frame and in a shadow root;
      // the text areas large enough to see what the engine draws in them.
      {"/fields.html",
       {"text/html",
        "<!doctype html><html><body style=\"margin: 0; background: white\">"
        "<button id=\"button\">button</button><input id=\"secret\" type=\"password\">"
        "<input id=\"off\" type=\"text\" spellcheck=\"false\"><input id=\"line\" type=\"text\">"
        "<div id=\"editable\" contenteditable=\"true\">editable</div><div id=\"host\"></div><br>"
        "<textarea id=\"area\" style=\"font: 24px sans-serif; width: 300px; height: 80px\"></textarea>"
        "<iframe id=\"inner\" style=\"width: 320px; height: 100px; border: 0\" srcdoc=\""
        "<body style='margin: 0; background: white'><textarea id='field' "
        "style='font: 24px sans-serif; width: 300px; height: 80px'></textarea></body>\"></iframe>"
        "<script>document.getElementById('host').attachShadow({mode: 'open'}).innerHTML = "
        "'<input id=\"shadowed\" type=\"search\">';</script>"
        "</body></html>"}},
      {"/links.html",
       {"text/html",
        "<!doctype html><html><body>"
        "<a id=\"same\" href=\"/target.html\">same window</a>"
        "<a id=\"blank\" href=\"tessaly://localhost/target.html\" target=\"_blank\">new window</a>"
        "</body></html>"}},
      {"/target.html", {"text/html", "<!doctype html><html><body>target</body></html>"}},
      {"/data.json", {"application/json", "{\"answer\":42}"}},
      {"/silence.wav", {"audio/wav", silenceWav()}},
      // Starts playing by itself and tells how that went through a new-window
      // request, which the test can wait for.
      {"/autoplay.html",
       {"text/html",
        "<!doctype html><html><body><script>"
        "new Audio('/silence.wav').play().then(() => window.open('/played'),"
        " error => window.open('/refused/' + error.name));"
        "</script></body></html>"}},
  };
  return table;
}

// Matches the whole path exactly, leading slash included; a path outside the table, such as
// "/played", gives nullopt.
std::optional<Asset> lookup(std::string_view path) {
  auto found = pages().find(path);
  if (found == pages().end()) return std::nullopt;
  return found->second;
}

}  // namespace

// The path must bring its own leading slash: "data.json" would run into the host name as
// "localhostdata.json".
std::string assetUrl(const std::string& path) { return std::string(kScheme) + "://localhost" + path; }

Engine& engine() {
  // Initialised once, at the first call. If a step throws, the static stays unset and the next
  // call tries again. The Engine is never deleted, so the backend's destructor does not run at
  // process exit.
  static Engine* instance = [] {
    auto backend = makeGtkBackend({"gtk_engine_tests"}, linkedEngine);
    auto probe = GtkBackendProbe::attach(*backend);
    if (!probe) throw std::runtime_error("makeGtkBackend gave no GTK backend");
    auto* made = new Engine{std::move(backend), *probe};
    BackendSetup setup{"org.tessaly.EngineTests", kScheme, lookup, "Tessaly Engine Tests"};
    // The hooks capture the pointer instead of calling engine(): a hook that ran during start
    // would otherwise re-enter the initialisation of the same static, which is undefined
    // behaviour.
    LoopHooks hooks{[made] { made->readyCalls++; }, [made] { made->exitRequests++; }, {}};
    auto started = made->backend->start(setup, hooks);
    if (!started) throw std::runtime_error("start: " + started.error());
    return made;
  }();
  return *instance;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return engine().probe.runUntil(done, limit);
}

bool pollFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  // The timer's callback does nothing; its purpose is to wake the loop every 20 ms so that `done`
  // is checked even when no event comes. It keeps itself installed, so its id is still valid for
  // the removal below.
  guint ticker = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = waitFor(done, limit);
  g_source_remove(ticker);
  return held;
}

Result<std::string> evaluate(WebViewId id, const std::string& script) {
  // The outer optional tells "no answer yet" from an answer that is itself an error, which ends
  // the wait as well.
  std::optional<Result<std::string>> result;
  engine().probe.evaluateForResult(id, script, [&result](Result<std::string> value) { result = std::move(value); });
  if (!waitFor([&] { return result.has_value(); })) return fail("evaluate: no answer in time");
  return *result;
}

WebViewCallbacks Recorder::callbacks() {
  // Filled by position, so the entries must stay in the order of WebViewCallbacks' members. The
  // lambdas capture a plain `this` and read allowNavigation, onDownload and preventClose at each
  // call, so a test can change these after its view exists.
  return WebViewCallbacks{
      [this](PageLoadEvent event, const std::string& url) { loads.emplace_back(event, url); },
      [this](const std::string& url) {
        // Recorded before the decision, so refused navigations are listed too.
        navigations.push_back(url);
        return allowNavigation(url);
      },
      [this](const std::string& message) { hostMessages.push_back(message); },
      [this](const NewWindowRequest& request) { newWindows.push_back(request.url); },
      [this](DownloadEvent& event) {
        // The handler runs first because it may alter the event; the recorded copy then holds its
        // changes.
        bool go = onDownload(event);
        downloads.push_back(event);
        return go;
      },
      [this](WindowEvent& event) {
        if (event.kind == WindowEvent::Kind::CloseRequested && preventClose) event.preventClose();
        windowEvents.push_back(event);
      },
      [this](double level) { zoomChanges.push_back(level); },
      {},
      {},
      {},
      {},
      {},
  };
}

// Compares the address as exact text: a redirect that finishes at another address does not count.
bool Recorder::finished(const std::string& url) const {
  for (const auto& [event, loaded] : loads) {
    if (event == PageLoadEvent::Finished && loaded == url) return true;
  }
  return false;
}

bool Recorder::hasWindowEvent(WindowEvent::Kind kind) const {
  for (const auto& event : windowEvents) {
    if (event.kind == kind) return true;
  }
  return false;
}

TestView::TestView(WebViewSpec spec, bool waitForLoad) : recorder_(std::make_shared<Recorder>()) {
  std::string url = spec.url;
  auto recorder = recorder_;
  WebViewCallbacks callbacks = recorder_->callbacks();
  // Each callback holds a reference to the recorder: a window reports its
  // destruction after the test has let go of it.
  auto hold = [recorder](auto function) {
    // Arguments are forwarded as references, so what a handler changes in a DownloadEvent or
    // WindowEvent reaches the backend's own object.
    return [recorder, function](auto&&... args) { return function(std::forward<decltype(args)>(args)...); };
  };
  callbacks.pageLoad = hold(callbacks.pageLoad);
  callbacks.navigation = hold(callbacks.navigation);
  callbacks.newWindow = hold(callbacks.newWindow);
  callbacks.download = hold(callbacks.download);
  callbacks.windowEvent = hold(callbacks.windowEvent);
  callbacks.zoomChanged = hold(callbacks.zoomChanged);
  auto created = engine().backend->createWebView(spec, std::move(callbacks));
  // Throwing here means the destructor never runs, so no destroy is asked for a view that was not
  // created.
  if (!created) throw std::runtime_error("createWebView: " + created.error());
  id_ = *created;
  // A missing load marks the test as failed but does not stop it; the constructor returns and the
  // test body goes on.
  if (waitForLoad && !waitFor([&] { return recorder_->finished(url); })) {
    ADD_FAILURE() << "no finished load of " << url;
  }
}

TestView::~TestView() { engine().backend->destroyWebView(id_); }

WebViewSpec pageSpec(const std::string& path) {
  WebViewSpec spec;
  spec.label = "test";
  spec.url = assetUrl(path);
  spec.title = "Engine test";
  spec.width = 640;
  spec.height = 480;
  spec.visible = false;
  return spec;
}

std::string listenOnLoopback(SoupServer* soup) {
  GError* error = nullptr;
  // Port 0 lets the system pick a free port, which is why the address has to be read back from the
  // server afterwards.
  if (!soup_server_listen_local(soup, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("listen: " + message);
  }
  GSList* uris = soup_server_get_uris(soup);
  char* text = g_uri_to_string(static_cast<GUri*>(uris->data));
  std::string base = text;
  g_free(text);
  // Frees the list and the URIs in it, possible only now that the text has been copied out.
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  // Callers append paths that start with "/", so a slash kept here would double: base + "/set"
  // would become "//set".
  if (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace tessaly::shell::enginetest
