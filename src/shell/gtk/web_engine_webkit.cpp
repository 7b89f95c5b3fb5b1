// The web engine module's engine: WebKitGTK behind the seam of web_engine.h,
// and the entry point the program looks up when it opens the module.
#include <cstring>

#include "shell/gtk/web_engine_impl.h"

namespace tessaly::shell::internal {
namespace {

class WebKitEngine final : public WebEngine {
 public:
  Result<void> makeWebView(GtkView& view, const WebViewSpec& spec) override {
    auto context = view.backend->contextFor(spec.dataDirectory, spec.fontAliases);
    if (!context) return fail(context.error());
    attachWebView(view, spec, *context);
    webkit_web_view_load_uri(view.webView, spec.url.c_str());
    return {};
  }

  void forgetWebView(GtkView& view) override {
    detachWebView(view);
    forgetPlaceholder(view);
    forgetBrowserFeatures(view);
    forgetCookieWatchers(view);
  }

  void navigate(GtkView& view, const std::string& url) override { webkit_web_view_load_uri(view.webView, url.c_str()); }

  void evaluateScript(GtkView& view, const std::string& script, ScriptWorld world) override {
    // The outcome is not wanted, but the engine turns every script's value
    // into a JavaScript value of this process unless the call is cancelled
    // by the time the answer comes: the first one builds a JavaScript
    // engine here, megabytes that then sweep and collect in the idle
    // session. Cancelled from the start, the script still runs in the page
    // and its answer is dropped unread.
    ObjectPtr<GCancellable> unread(g_cancellable_new());
    g_cancellable_cancel(unread.get());
    webkit_web_view_evaluate_javascript(view.webView, script.c_str(), static_cast<gssize>(script.size()),
                                        scriptWorldName(world), nullptr, unread.get(), nullptr, nullptr);
  }

  void setBackgroundColor(GtkView& view, const GdkRGBA& colour) override {
    webkit_web_view_set_background_color(view.webView, &colour);
  }

  Result<void> watchCookies(GtkView& view, std::function<void()> changed) override {
    return internal::watchCookies(view, std::move(changed));
  }
  void listCookies(GtkView& view, std::function<void(Result<std::vector<WebCookie>>)> done) override {
    internal::listCookies(view, std::move(done));
  }
  void deleteCookie(GtkView& view, const WebCookie& cookie, std::function<void(Result<void>)> done) override {
    internal::deleteCookie(view, cookie, std::move(done));
  }
  void clearBrowsingData(GtkView& view, std::function<void(Result<void>)> done) override {
    internal::clearBrowsingData(view, std::move(done));
  }
  void withCookieJar(GtkView& view, CookieJarTask task) override { internal::withCookieJar(view, std::move(task)); }
};

}  // namespace

WebEngine& webKitEngine() {
  static WebKitEngine engine;
  return engine;
}

}  // namespace tessaly::shell::internal

extern "C" __attribute__((visibility("default"))) tessaly::shell::internal::WebEngine* tessaly_web_engine(
    const char* build) {
  using namespace tessaly::shell::internal;
  if (build == nullptr || std::strcmp(build, webEngineBuild().c_str()) != 0) return nullptr;
  return &webKitEngine();
}
