// The page scripts in real WebKitGTK, in a page served over HTTP with a
// frame: what they draw and hide in which document, that running them again
// adds nothing, that removed pieces come back by the next animation frame,
// and that their own style writes never wake their observers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "harness.h"
#include "webhost/page_scripts.h"

namespace tessaly::webhost::enginetest {
namespace {

using nlohmann::json;

json evaluateJson(const std::string& expression) {
  auto text = evaluate("JSON.stringify(" + expression + ")");
  if (!text) {
    ADD_FAILURE() << text.error();
    return json();
  }
  return json::parse(*text);
}

TEST(PageScripts, OneBarInTheTopDocumentNoneInTheFrame) {
  ASSERT_TRUE(load("/page.html"));
  const json seen = evaluateJson(R"((() => {
    const frame = document.getElementById('frame').contentDocument;
    const count = (d, selector) => d.querySelectorAll(selector).length;
    const pieces = d => ({
      bar: count(d, '#kumulo-win-chrome'),
      chromeStyle: count(d, '#kumulo-win-chrome-style'),
      fontFix: count(d, '#kumulo-win-font-fix'),
      toolbarHide: count(d, '#kumulo-win-toolbar-hide'),
      chromeGlobal: d.defaultView.__kumuloWinChrome === true,
      fontGlobal: d.defaultView.__kumuloWinFontFix === true,
      observer: !!d.defaultView.__kumuloBaseToolbarObserver,
    });
    const bar = document.getElementById('kumulo-win-chrome');
    const rect = bar.getBoundingClientRect();
    return {
      top: pieces(document),
      frame: pieces(frame),
      barParent: bar.parentNode === document.documentElement,
      role: bar.getAttribute('role') + '/' + bar.getAttribute('aria-label'),
      buttons: [...bar.querySelectorAll('button')].map(b => b.dataset.action + ':' + b.title + ':' + b.type),
      rect: [rect.left, rect.top, rect.width, rect.height],
      viewportWidth: document.documentElement.clientWidth,
      position: getComputedStyle(bar).position,
      zIndex: getComputedStyle(bar).zIndex,
      barHeightProperty: getComputedStyle(document.documentElement).getPropertyValue('--kumulo-win-chrome-h').trim(),
      bodyBorderTop: getComputedStyle(document.body).borderTopWidth,
      bodyTransform: getComputedStyle(document.body).transform,
    };
  })())");
  const json onePieceEach = {{"bar", 1}, {"chromeStyle", 1}, {"fontFix", 1}, {"toolbarHide", 1},
                             {"chromeGlobal", true}, {"fontGlobal", true}, {"observer", true}};
  EXPECT_EQ(seen["top"], onePieceEach);
  const json frameHasNoBar = {{"bar", 0}, {"chromeStyle", 0}, {"fontFix", 1}, {"toolbarHide", 1},
                              {"chromeGlobal", false}, {"fontGlobal", true}, {"observer", true}};
  EXPECT_EQ(seen["frame"], frameHasNoBar);
  EXPECT_EQ(seen["barParent"], true);
  EXPECT_EQ(seen["role"], "banner/Window");
  EXPECT_EQ(seen["buttons"], json({"refresh:Refresh:button", "minimize:Minimize:button", "maximize:Maximize:button",
                                   "close:Close:button"}));
  EXPECT_EQ(seen["rect"], json({0, 0, seen["viewportWidth"], 28}));
  EXPECT_EQ(seen["position"], "fixed");
  EXPECT_EQ(seen["zIndex"], "2147483646");
  EXPECT_EQ(seen["barHeightProperty"], "28px");
  EXPECT_EQ(seen["bodyBorderTop"], "28px");
  EXPECT_NE(seen["bodyTransform"], "none");
}

TEST(PageScripts, ToolbarsStayAtFullWidthZeroHighAndInvisibleAndTextUsesTheDesktopFont) {
  ASSERT_TRUE(load("/page.html"));
  const json seen = evaluateJson(R"((() => {
    const look = (d, containerWidth) => {
      const toolbar = d.getElementById('toolbar');
      const style = getComputedStyle(toolbar);
      const rect = toolbar.getBoundingClientRect();
      const fontRules = [...d.getElementById('kumulo-win-font-fix').sheet.cssRules];
      return {
        inDocument: toolbar.isConnected,
        fullWidth: rect.width === containerWidth && rect.width > 0,
        height: rect.height,
        visibility: style.visibility,
        opacity: style.opacity,
        pointerEvents: style.pointerEvents,
        textFont: getComputedStyle(d.getElementById('text')).fontFamily,
        fontFaces: fontRules.filter(r => r.type === CSSRule.FONT_FACE_RULE).map(r => r.style.getPropertyValue('font-family')),
      };
    };
    const frame = document.getElementById('frame').contentDocument;
    // The top document's body is the toolbar's containing block (it is
    // transformed); the frame's is its viewport.
    return {top: look(document, document.body.clientWidth), frame: look(frame, frame.documentElement.clientWidth)};
  })())");
  for (const char* document : {"top", "frame"}) {
    SCOPED_TRACE(document);
    const json& look = seen[document];
    EXPECT_EQ(look["inDocument"], true);
    EXPECT_EQ(look["fullWidth"], true);
    EXPECT_EQ(look["height"], 0);
    EXPECT_EQ(look["visibility"], "hidden");
    EXPECT_EQ(look["opacity"], "0");
    EXPECT_EQ(look["pointerEvents"], "none");
    EXPECT_EQ(look["textFont"].get<std::string>().rfind("\"Segoe UI\"", 0), 0u) << look["textFont"];
    ASSERT_EQ(look["fontFaces"].size(), 11u);
    EXPECT_NE(look["fontFaces"][0].get<std::string>().find("-veltra-system"), std::string::npos);
    EXPECT_NE(look["fontFaces"][10].get<std::string>().find("Veltra Color Emoji"), std::string::npos);
  }
}

TEST(PageScripts, RunningThemAgainAddsNoBarObserverOrListener) {
  ASSERT_TRUE(load("/page.html"));
  // The page counts from its first script on: the title bar's observer,
  // made once the document was parsed, is the one it saw. The page-load
  // handler has already run the three scripts again since then.
  const json counts = {{"domContentLoaded", 0}, {"observe", 1}};
  EXPECT_EQ(evaluateJson("window.__counts"), counts);
  ASSERT_TRUE(evaluate("window.__before = [document.getElementById('kumulo-win-chrome'),"
                       " window.__kumuloBaseToolbarObserver, window.__kumuloWinChromeObserver]; 'ok'"));
  for (int run = 0; run < 3; ++run) evaluatePageScripts(harness().window());
  // Evaluations run in order: this one comes after the three runs above.
  const json after = evaluateJson(R"(({
    counts: window.__counts,
    bars: document.querySelectorAll('#kumulo-win-chrome').length,
    styles: document.querySelectorAll('style[id^="kumulo-win-"]').length,
    sameBar: document.getElementById('kumulo-win-chrome') === window.__before[0],
    sameObservers: window.__kumuloBaseToolbarObserver === window.__before[1] &&
                   window.__kumuloWinChromeObserver === window.__before[2],
  }))");
  EXPECT_EQ(after["counts"], counts);
  EXPECT_EQ(after["bars"], 1);
  EXPECT_EQ(after["styles"], 3);
  EXPECT_EQ(after["sameBar"], true);
  EXPECT_EQ(after["sameObservers"], true);
}

TEST(PageScripts, RemovedPiecesAreBackByTheNextAnimationFrame) {
  ASSERT_TRUE(load("/page.html"));
  for (const std::string selector : {"#kumulo-win-chrome", "#kumulo-win-chrome-style", "#kumulo-win-toolbar-hide"}) {
    SCOPED_TRACE(selector);
    // Observers are told in the order they were made, so this one's frame
    // callback runs after the scripts' own in the same frame.
    ASSERT_TRUE(evaluate("window.__back = undefined; {"
                         "const probe = new MutationObserver(() => {"
                         "  probe.disconnect();"
                         "  requestAnimationFrame(() => {"
                         "    window.__back = document.querySelectorAll('" + selector + "').length;"
                         "  });"
                         "});"
                         "probe.observe(document.documentElement, {childList: true, subtree: true});"
                         "document.querySelector('" + selector + "').remove(); } 'removed'"));
    ASSERT_TRUE(waitForPage("window.__back !== undefined"));
    EXPECT_EQ(evaluate("String(window.__back)"), "1");
  }
  EXPECT_TRUE(waitForPage("document.querySelectorAll('#kumulo-win-chrome button').length === 4"));
}

TEST(PageScripts, OwnStyleWritesNeverWakeTheObservers) {
  ASSERT_TRUE(load("/page.html"));
  // Over a quiet second nothing in the document changes; after one change
  // of the page's own, the scripts' checks write nothing either: one
  // callback in all, and the style texts are the same nodes as before.
  ASSERT_TRUE(evaluate(R"(
    window.__texts = ['kumulo-win-chrome-style', 'kumulo-win-toolbar-hide']
        .map(id => document.getElementById(id).firstChild);
    window.__callbacks = 0;
    window.__result = undefined;
    new MutationObserver(() => { window.__callbacks++; })
        .observe(document.documentElement, {childList: true, subtree: true, characterData: true});
    setTimeout(() => {
      const quiet = window.__callbacks;
      document.body.appendChild(document.createElement('div'));
      setTimeout(() => {
        window.__result = {
          quiet,
          afterOneChange: window.__callbacks,
          sameTexts: ['kumulo-win-chrome-style', 'kumulo-win-toolbar-hide']
              .every((id, i) => document.getElementById(id).firstChild === window.__texts[i]),
        };
      }, 1000);
    }, 1000);
    'started')"));
  ASSERT_TRUE(waitForPage("window.__result"));
  EXPECT_EQ(evaluateJson("window.__result"), json({{"quiet", 0}, {"afterOneChange", 1}, {"sameTexts", true}}));
}

}  // namespace
}  // namespace tessaly::webhost::enginetest
