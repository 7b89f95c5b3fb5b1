// A window's placeholder in real GTK and WebKitGTK: on the screen while the
// page is not there yet, gone once the page has painted (also when the page
// never finishes loading), and gone from a hidden window whose page loaded,
// so that showing it later shows the page.
#include <libsoup/soup.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine.h"
#include "shell/cookie.h"

namespace tessaly::shell::enginetest {
namespace {


constexpr Rgba kPlaceholderColour{245, 245, 247, 255};
constexpr Rgba kPageColour{0, 128, 255, 255};

// A web server whose "/held" page is answered only when the test says so,
// and then never finishes loading (its image is never answered); every other
// page is answered at once and complete.
class SlowSite {
 public:
  SlowSite() : server_(soup_server_new(nullptr, nullptr)) {
    soup_server_add_handler(server_, nullptr, &SlowSite::handle, this, nullptr);
    base_ = listenOnLoopback(server_);
  }
  ~SlowSite() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  SlowSite(const SlowSite&) = delete;
  SlowSite& operator=(const SlowSite&) = delete;

  std::string url(const std::string& path) const { return base_ + path; }
  bool asked(const std::string& path) const {
    for (const std::string& seen : paths_) {
      if (seen == path) return true;
    }
    return false;
  }
  // Answers the held page.
  void release() {
    for (SoupServerMessage* message : held_) {
      answerWithPage(message, true);
      soup_server_message_unpause(message);
    }
    held_.clear();
  }

 private:
  // The page, with or without an image that never comes.
  static void answerWithPage(SoupServerMessage* message, bool endless) {
    std::string body = std::string("<!doctype html><html style=\"background: rgb(0,128,255)\"><body>page") +
                       (endless ? "<img src=\"/never.png\">" : "") + "</body></html>";
    soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, body.data(), body.size());
    soup_server_message_set_status(message, 200, nullptr);
  }

  static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<SlowSite*>(data);
    self->paths_.emplace_back(path);
    if (g_strcmp0(path, "/held") == 0) {
      soup_server_message_pause(message);
      self->held_.push_back(message);
    } else if (g_strcmp0(path, "/never.png") == 0) {
      soup_server_message_pause(message);
    } else {
      answerWithPage(message, false);
    }
  }

  SoupServer* server_;
  std::string base_;
  std::vector<std::string> paths_;
  std::vector<SoupServerMessage*> held_;
};

bool sameColour(const Result<Rgba>& seen, Rgba wanted) {
  return seen && seen->red == wanted.red && seen->green == wanted.green && seen->blue == wanted.blue;
}

bool placeholderShown(WebViewId id) {
  auto state = engine().probe.windowState(id);
  return state && state->placeholderShown;
}

WebViewSpec placeholderSpec(const std::string& url, bool visible) {
  WebViewSpec spec = pageSpec("/plain.html");
  spec.url = url;
  spec.visible = visible;
  spec.decorations = false;
  spec.shadow = false;
  spec.placeholder = Placeholder{"Waiting for the page", kPlaceholderColour, Rgba{29, 29, 31, 255}};
  return spec;
}

// A corner of the page area, away from the placeholder's centred text and
// the page's own at the top left.
Result<Rgba> corner(WebViewId id) { return engine().probe.pixel(id, 600, 440); }

TEST(Placeholder, CoversTheWindowUntilThePageHasPainted) {
  SlowSite site;
  TestView view(placeholderSpec(site.url("/held"), true), false);
  ASSERT_TRUE(waitFor([&] { return site.asked("/held"); }));
  EXPECT_TRUE(placeholderShown(view.id()));
  EXPECT_TRUE(pollFor([&] { return sameColour(corner(view.id()), kPlaceholderColour); }));

  site.release();
  // The page never finishes loading (its image is never answered), so it is
  // the page's paint that takes the placeholder away.
  ASSERT_TRUE(pollFor([&] { return sameColour(corner(view.id()), kPageColour); }));
  EXPECT_FALSE(placeholderShown(view.id()));
  EXPECT_FALSE(view.record().finished(site.url("/held")));
  // What the page sees is its own document, without the placeholder's script.
  EXPECT_EQ(view.evaluate("String(window.webkit && window.webkit.messageHandlers.firstPaint)").value_or("?"),
            "undefined");
}

TEST(Placeholder, AHiddenWindowWhosePageLoadedShowsThePageWhenShown) {
  SlowSite site;
  TestView view(placeholderSpec(site.url("/page"), false));
  ASSERT_TRUE(engine().backend->show(view.id()));
  EXPECT_TRUE(pollFor([&] { return sameColour(corner(view.id()), kPageColour); }));
}

TEST(Placeholder, AWindowWithoutOneShowsItsWebViewFromTheStart) {
  TestView view(pageSpec("/plain.html"));
  EXPECT_FALSE(placeholderShown(view.id()));
  EXPECT_FALSE(engine().probe.windowState(view.id())->paintedBeforeWebView);
}

Result<GtkWindowState> stateOf(WebViewId id) { return engine().probe.windowState(id); }

// The window is on the screen before the engine's view is made; what was
// asked of the view meanwhile is done in its order once it is.
TEST(Placeholder, AShownWindowPaintsBeforeItsWebViewIsMadeWhichThenDoesWhatWasAskedInOrder) {
  SlowSite site;
  TestView view(placeholderSpec(site.url("/first"), true), false);
  ASSERT_FALSE(stateOf(view.id())->webViewMade);
  Backend& backend = *engine().backend;
  std::optional<Result<std::vector<WebCookie>>> listed;
  backend.listCookies(view.id(), [&](Result<std::vector<WebCookie>> cookies) { listed = std::move(cookies); });
  ASSERT_TRUE(backend.navigate(view.id(), site.url("/second")));
  EXPECT_FALSE(listed);

  auto loads = [&] {
    std::string seen;
    for (const auto& [event, url] : view.record().loads) seen += std::to_string(static_cast<int>(event)) + " " + url + "; ";
    return seen;
  };
  ASSERT_TRUE(waitFor([&] { return view.record().finished(site.url("/second")); })) << loads();
  EXPECT_TRUE(stateOf(view.id())->paintedBeforeWebView);
  ASSERT_TRUE(listed.has_value());
  EXPECT_TRUE(listed->has_value());
  // The last navigation asked for is the one that stays.
  ASSERT_TRUE(pollFor([&] { return sameColour(corner(view.id()), kPageColour); }));
  EXPECT_EQ(view.evaluate("location.pathname").value_or("?"), "/second");
}

TEST(Placeholder, AHiddenWindowsWebViewIsMadeWithoutWaitingForAPaint) {
  SlowSite site;
  TestView view(placeholderSpec(site.url("/page"), false));
  EXPECT_TRUE(stateOf(view.id())->webViewMade);
  EXPECT_FALSE(stateOf(view.id())->paintedBeforeWebView);
}

// A window closed before its web view was made answers what waited for it.
TEST(Placeholder, WhatWaitedForAWebViewThatNeverCameIsAnswered) {
  SlowSite site;
  auto recorder = std::make_shared<Recorder>();
  Backend& backend = *engine().backend;
  auto id = backend.createWebView(placeholderSpec(site.url("/page"), true), recorder->callbacks());
  ASSERT_TRUE(id);
  std::optional<Result<void>> cleared;
  backend.clearBrowsingData(*id, [&](Result<void> done) { cleared = std::move(done); });
  backend.destroyWebView(*id);
  ASSERT_TRUE(waitFor([&] { return cleared.has_value(); }));
  EXPECT_FALSE(cleared->has_value());
  EXPECT_FALSE(site.asked("/page"));
}

}  // namespace
}  // namespace tessaly::shell::enginetest
