// The seam between the GTK backend and its web engine. The backend's windows,
// tray, loop and dialogs need GTK only; what makes and drives WebKitGTK's web
// views lives in the web engine module (tessaly-engine.so), which the program
// opens when it makes its first web view, after its window has been painted.
// Loading WebKitGTK, JavaScriptCore and libsoup takes the dynamic loader a
// tenth of a second; the window is on the screen first.
//
// The module calls the backend's own functions directly (the program exports
// its symbols to it); the backend reaches the engine only through this class.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/backend.h"
#include "shell/gtk/gtk_backend_impl.h"

namespace tessaly::shell::internal {

class WebEngine {
 public:
  // Makes `view`'s web view from `spec`, on the web context of its data
  // directory, puts it in the window and starts loading the page.
  virtual Result<void> makeWebView(GtkView& view, const WebViewSpec& spec) = 0;
  // `view`, whose web view is made, is going: what the engine's side holds
  // for it is dropped and its signals disconnected.
  virtual void forgetWebView(GtkView& view) = 0;

  virtual void navigate(GtkView& view, const std::string& url) = 0;
  virtual void evaluateScript(GtkView& view, const std::string& script, ScriptWorld world) = 0;
  // The colour the web view shows where the page draws nothing.
  virtual void setBackgroundColor(GtkView& view, const GdkRGBA& colour) = 0;

  // The view's cookies and site data, as the backend's operations of the
  // same names promise.
  virtual Result<void> watchCookies(GtkView& view, std::function<void()> changed) = 0;
  virtual void listCookies(GtkView& view, std::function<void(Result<std::vector<WebCookie>>)> done) = 0;
  virtual void deleteCookie(GtkView& view, const WebCookie& cookie, std::function<void(Result<void>)> done) = 0;
  virtual void clearBrowsingData(GtkView& view, std::function<void(Result<void>)> done) = 0;
  virtual void withCookieJar(GtkView& view, CookieJarTask task) = 0;

 protected:
  // The engine is one object for the process's whole life.
  ~WebEngine() = default;
};

// The module's one entry point, looked up by this name: given the build of
// the program that opens it, the engine, or null when the module is of
// another build (the two share the backend's records, so only the same
// build can work together).
inline constexpr const char* kWebEngineEntry = "tessaly_web_engine";
using WebEngineEntry = WebEngine* (*)(const char* build);

// What the program and the module compare: the version and the size of
// the records they share.
inline std::string webEngineBuild() {
  return std::string(TESSALY_ENGINE_VERSION) + " view " + std::to_string(sizeof(GtkView)) + " backend " +
         std::to_string(sizeof(GtkBackend));
}

}  // namespace tessaly::shell::internal
