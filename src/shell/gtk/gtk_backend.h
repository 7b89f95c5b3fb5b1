// The backend that ships on Linux: GTK 3 windows holding WebKitGTK web views,
// driven by the GLib main loop. This header stays free of toolkit types so
// that the program's entry point and the engine tests can include it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/backend.h"

namespace tessaly::shell {

namespace internal {
class GtkBackend;
class WebEngine;
}  // namespace internal

// Where the backend gets its web engine, the first time it makes a web
// view: loadEngineModule in the program, linkedEngine
// (shell/gtk/linked_engine.h) where the engine is linked in (engine tests,
// benchmarks). An error is why no web view can be made.
using EngineSource = Result<internal::WebEngine*> (*)();

// `args` is the process command line, program name first; GTK reads its own
// options (such as --display) from it.
std::unique_ptr<Backend> makeGtkBackend(std::vector<std::string> args, EngineSource engine);

// The web engine module that came with this program: WebKitGTK and the
// backend's code that calls it, kept out of the program so that it starts
// and shows its window without loading the engine's libraries. Looked for
// only where the program's own files are (the private folder of an
// installed program, else beside it as in the build tree), never where
// outside input could choose the code. The error names the file and why it
// cannot be used: missing, not a module of this build.
Result<internal::WebEngine*> loadEngineModule();

// What an engine test can see of a web-view window.
struct GtkWindowState {
  std::string title;
  int width = 0;   // inner size, as the window was last sized
  int height = 0;
  bool decorated = false;        // the window manager draws a title bar and borders
  bool clientDecorated = false;  // GTK draws the frame itself (the undecorated-shadow mode)
  bool visible = false;
  bool keepAbove = false;
  bool placeholderShown = false;  // the placeholder still covers the web view
  bool webViewMade = false;       // the engine's view is in the window
  bool paintedBeforeWebView = false;  // the window had drawn a frame when its web view was made
  bool fullscreen = false;       // the window manager shows it full screen
  std::uint64_t x11Window = 0;   // the X11 window id, 0 when not on X11
  // As the window system last told the window: it has the keyboard focus;
  // maximised; minimised (X11 only: Wayland never tells a window it is
  // minimised).
  bool active = false;
  bool maximized = false;
  bool minimized = false;
  int activations = 0;  // times the window system has made it the active window
  double opacity = 1.0;  // the toplevel's own opacity, as the toolkit holds it
};

// What an engine test can see of a window's find bar.
struct GtkFindBarState {
  bool shown = false;
  bool focused = false;  // its entry has the keyboard focus
  std::string text;      // what is being looked for
  std::string matches;   // the number of matches as the bar shows it
  int x = 0, y = 0, width = 0, height = 0;  // in the web view's pixels
};

// A window onto the GTK backend for engine tests only: evaluate a script and
// read its result, look at a window, ask it to close the way a window
// manager does, and run the loop until something has happened. Not part of
// the backend interface; the program never uses it.
class GtkBackendProbe {
 public:
  // Nothing when `backend` is not the GTK backend.
  static std::optional<GtkBackendProbe> attach(Backend& backend);

  // Runs `script` in the page's main frame, in the page's world or the
  // program's; `done` receives the value as JavaScript's String() gives it,
  // or the script's error.
  void evaluateForResult(WebViewId id, const std::string& script, std::function<void(Result<std::string>)> done,
                         ScriptWorld world = ScriptWorld::Page) const;
  Result<GtkWindowState> windowState(WebViewId id) const;
  // The same request a window manager's close button makes.
  Result<void> requestClose(WebViewId id) const;
  // The colour on screen at (x, y) of the page area; the window must be
  // shown and not covered.
  Result<Rgba> pixel(WebViewId id, int x, int y) const;
  // The colours on screen of a rectangle of the page area, row by row; the
  // same conditions as for pixel.
  Result<std::vector<Rgba>> pixels(WebViewId id, int x, int y, int width, int height) const;
  // The title of the page in the web view.
  Result<std::string> pageTitle(WebViewId id) const;
  // The page zoom of the web view.
  Result<double> zoomLevel(WebViewId id) const;
  // Sends every request of the web view's profile through the HTTP proxy
  // at `proxyUrl`, so that a test's loopback server can answer for any
  // host name.
  Result<void> useProxy(WebViewId id, const std::string& proxyUrl) const;
  // Whether the web view itself has the keyboard focus in its window.
  Result<bool> webViewFocused(WebViewId id) const;
  Result<GtkFindBarState> findBar(WebViewId id) const;
  // The title of the print dialog open over the window, nothing when none
  // is.
  Result<std::optional<std::string>> printDialog(WebViewId id) const;
  // Answers the open print dialog as a user would: with `pdf` as the file,
  // the printer "Print to File" (once the dialog lists it) and Print; or
  // with Cancel.
  Result<void> printDialogToFile(WebViewId id, const std::string& pdf) const;
  Result<void> cancelPrintDialog(WebViewId id) const;
  // The texts of the permission prompts open over the window, oldest first.
  std::vector<std::string> permissionPrompts(WebViewId id) const;
  // Presses the oldest prompt's Allow or Deny button.
  Result<void> answerPermissionPrompt(WebViewId id, bool allow) const;
  // Lets the engine offer its stand-in camera and microphone, for machines
  // without either, in the web views made from now on. Only a view made
  // with it takes it: turned on in a view that is already there, the
  // engine never answers the page's getUserMedia, nor any later script.
  void useMockCaptureDevices() const;
  // The web views made from now on take their spelling languages from these
  // language names of a locale, as g_get_language_names gives them, instead
  // of the environment's.
  void useSpellingLocale(std::vector<std::string> languageNames) const;
  // The languages the engine checks the spelling of the view's pages in;
  // none while checking is off. Also says whether any dictionary is loaded:
  // the engine loads one only for a language it is given.
  Result<std::vector<std::string>> spellingLanguages(WebViewId id) const;
  // Whether a text field's first focus in a view of the view's profile has
  // set up its spell checking (whatever the languages came to).
  Result<bool> spellingStarted(WebViewId id) const;
  // Top-level windows GTK currently has, shown or not; popups (the tooltips
  // a hover brings, menus) left out.
  std::size_t toplevelWindowCount() const;
  // Dispatches loop events until `done` holds or `limit` has passed; reports
  // whether `done` held. Must be called on the main thread outside runLoop.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) const;

 private:
  explicit GtkBackendProbe(internal::GtkBackend& backend) : backend_(&backend) {}
  internal::GtkBackend* backend_;
};

}  // namespace tessaly::shell
