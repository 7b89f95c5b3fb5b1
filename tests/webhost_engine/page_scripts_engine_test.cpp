// The page scripts in real WebKitGTK, in a page served over HTTP with a
// frame: what they draw and hide in which document, that running them again
// adds nothing, that what a page takes away is back after its load and at
// the start of the next, that removed pieces come back by the next animation frame,
// that only changes of the document element's own children reach their
// observers, and that their own style writes never wake them.
#include <gtest/gtest.h>

#include <filesystem>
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
  // The title bar's own state lives in the program's world, out of the
  // page's sight.
  const json onePieceEach = {{"bar", 1}, {"chromeStyle", 1}, {"fontFix", 1}, {"toolbarHide", 1},
                             {"chromeGlobal", false}, {"fontGlobal", true}, {"observer", true}};
  EXPECT_EQ(seen["top"], onePieceEach);
  EXPECT_EQ(evaluate("String(window.__kumuloWinChrome === true && !!window.__kumuloWinChromeObserver)",
                     shell::ScriptWorld::Program),
            "true");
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

// The styles are there before the page's own markup is parsed, so the page
// is styled once; the bar itself comes once the page is there. Running the
// scripts again at the page's load leaves the font style untouched: a write
// of the same text would have the engine restyle the whole page.
TEST(PageScripts, StylesComeBeforeThePageAndAreNotWrittenAgain) {
  ASSERT_TRUE(load("/page.html"));
  EXPECT_EQ(evaluateJson("window.__early"), json({{"chromeStyle", true}, {"fontFix", true}, {"bar", false}}));
  EXPECT_EQ(evaluateJson("window.__fontFixWrites"), 0);
  EXPECT_EQ(evaluateJson("document.querySelectorAll('#kumulo-win-chrome-style').length"), 1);
}

TEST(PageScripts, ToolbarsStayAtFullWidthZeroHighAndInvisibleAndTextUsesTheDesktopFont) {
  ASSERT_TRUE(load("/page.html"));
  const json seen = evaluateJson(R"((() => {
    const look = (d, containerWidth) => {
      const toolbar = d.getElementById('toolbar');
      const style = getComputedStyle(toolbar);
      const rect = toolbar.getBoundingClientRect();
      return {
        inDocument: toolbar.isConnected,
        fullWidth: rect.width === containerWidth && rect.width > 0,
        height: rect.height,
        visibility: style.visibility,
        opacity: style.opacity,
        pointerEvents: style.pointerEvents,
        textFont: getComputedStyle(d.getElementById('text')).fontFamily,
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
  }
}

TEST(PageScripts, RunningThemAgainAddsNoBarObserverOrListener) {
  ASSERT_TRUE(load("/page.html"));
  // The page counts from its first script on, in its own world: the
  // scripts there had set up before it, and the page's load events have
  // run their listeners since then.
  const json counts = {{"listeners", 0}, {"observe", 0}};
  EXPECT_EQ(evaluateJson("window.__counts"), counts);
  ASSERT_TRUE(evaluate("window.__before = [document.getElementById('kumulo-win-chrome'),"
                       " window.__kumuloBaseToolbarObserver]; 'ok'"));
  // The title bar's world counts the same way from here on.
  ASSERT_TRUE(evaluate(R"(
    window.__before = window.__kumuloWinChromeObserver;
    window.__counts = {listeners: 0, observe: 0};
    const addListener = EventTarget.prototype.addEventListener;
    EventTarget.prototype.addEventListener = function (type, ...rest) {
      window.__counts.listeners++;
      return addListener.call(this, type, ...rest);
    };
    const observe = MutationObserver.prototype.observe;
    MutationObserver.prototype.observe = function (...args) {
      window.__counts.observe++;
      return observe.apply(this, args);
    };
    'ok')",
                       shell::ScriptWorld::Program));
  for (int run = 0; run < 3; ++run) {
    for (const shell::UserScript& script : pageScripts()) {
      ASSERT_TRUE(evaluate(script.source + "; 'ok'", script.world));
    }
  }
  // Evaluations run in order: this one comes after the three runs above.
  const json after = evaluateJson(R"(({
    counts: window.__counts,
    bars: document.querySelectorAll('#kumulo-win-chrome').length,
    styles: document.querySelectorAll('style[id^="kumulo-win-"]').length,
    sameBar: document.getElementById('kumulo-win-chrome') === window.__before[0],
    sameObservers: window.__kumuloBaseToolbarObserver === window.__before[1],
  }))");
  EXPECT_EQ(after["counts"], counts);
  EXPECT_EQ(after["bars"], 1);
  EXPECT_EQ(after["styles"], 3);
  EXPECT_EQ(after["sameBar"], true);
  EXPECT_EQ(after["sameObservers"], true);
  auto titleBar = evaluate("JSON.stringify({counts: window.__counts, sameObserver: window.__kumuloWinChromeObserver === "
                           "window.__before})",
                           shell::ScriptWorld::Program);
  ASSERT_TRUE(titleBar) << titleBar.error();
  EXPECT_EQ(json::parse(*titleBar), json({{"counts", counts}, {"sameObserver", true}}));
}

// No observer brings the font fix's style back: what a page takes away of
// it the top document puts back itself, as its page is shown after the
// load, and as a load of the window starts, which leaves the document in
// place when it turns into a download. The program sends the page no
// script for it.
TEST(PageScripts, APageRewrittenAtItsLoadGetsTheFontFixBack) {
  ASSERT_TRUE(load("/rewrites.html"));
  const json seen = evaluateJson(R"(({
    atLoad: window.__styleAtLoad,
    afterRewrite: window.__styleAfterRewrite,
    styles: document.querySelectorAll('#kumulo-win-font-fix').length,
    textFont: getComputedStyle(document.getElementById('text')).fontFamily,
  }))");
  EXPECT_EQ(seen["atLoad"], true);
  EXPECT_EQ(seen["afterRewrite"], false);
  EXPECT_EQ(seen["styles"], 1);
  EXPECT_EQ(seen["textFont"].get<std::string>().rfind("\"Segoe UI\"", 0), 0u) << seen["textFont"];
}

TEST(PageScripts, ALoadThatBecomesADownloadLeavesThePageWithItsFontFix) {
  ASSERT_TRUE(load("/home.html"));
  ASSERT_TRUE(
      evaluate("document.getElementById('kumulo-win-font-fix').remove(); "
               "location.assign('/files/font-fix-kept.txt'); 'ok'"));
  EXPECT_TRUE(waitFor([] { return std::filesystem::exists(harness().downloads / "font-fix-kept.txt"); }, kLimit, true));
  EXPECT_TRUE(waitForPage("document.getElementById('kumulo-win-font-fix')"));
  EXPECT_EQ(evaluateJson("[location.pathname, document.querySelectorAll('#kumulo-win-font-fix').length]"),
            json({"/home.html", 1}));
}

// What the page does, and what of the scripts' it can take away: every
// piece is back, once each and in its place, in the very frame the
// scripts' observers asked for.
struct Removal {
  const char* name;
  const char* change;  // a statement run in the top document
};

constexpr Removal kRemovals[] = {
    {"title bar", "document.getElementById('kumulo-win-chrome').remove()"},
    {"title bar style", "document.getElementById('kumulo-win-chrome-style').remove()"},
    {"toolbar hider style", "document.getElementById('kumulo-win-toolbar-hide').remove()"},
    {"all three at once",
     "['kumulo-win-chrome', 'kumulo-win-chrome-style', 'kumulo-win-toolbar-hide']"
     ".forEach(id => document.getElementById(id).remove())"},
    {"head replaced", "document.documentElement.replaceChild(document.createElement('head'), document.head)"},
    {"head removed", "document.head.remove()"},
    {"body replaced", "document.documentElement.replaceChild(document.createElement('body'), document.body)"},
    {"document element rewritten",
     "document.documentElement.innerHTML = '<head><title>New</title></head><body><p>new</p></body>'"},
};

TEST(PageScripts, RemovedPiecesAreBackByTheNextAnimationFrame) {
  for (const Removal& removal : kRemovals) {
    SCOPED_TRACE(removal.name);
    ASSERT_TRUE(load("/page.html"));
    // The change queues the observers' callbacks before this microtask, so
    // the frame asked for here runs after the frame they ask for.
    ASSERT_TRUE(evaluate(std::string("window.__back = undefined; ") + removal.change + R"(;
      queueMicrotask(() => requestAnimationFrame(() => {
        const count = id => document.querySelectorAll('#' + id).length;
        const bar = document.getElementById('kumulo-win-chrome');
        window.__back = {
          bar: count('kumulo-win-chrome'),
          chromeStyle: count('kumulo-win-chrome-style'),
          toolbarHide: count('kumulo-win-toolbar-hide'),
          barOnDocumentElement: !!bar && bar.parentNode === document.documentElement,
          buttons: bar ? bar.querySelectorAll('button[data-action]').length : 0,
          barHeight: bar ? bar.getBoundingClientRect().height : 0,
        };
      }));
      'changed')"));
    ASSERT_TRUE(waitForPage("window.__back !== undefined"));
    const json back = {{"bar", 1}, {"chromeStyle", 1}, {"toolbarHide", 1}, {"barOnDocumentElement", true},
                       {"buttons", 4}, {"barHeight", 28}};
    EXPECT_EQ(evaluateJson("window.__back"), back);
  }
}

// The scripts watch only the document element's own children: a change
// anywhere deeper makes no mutation record for their observers, so a page
// that changes its document all the time pays nothing for them. A change
// of the document element's children does make one, for each observer.
TEST(PageScripts, OnlyChangesOfTheDocumentElementsChildrenReachTheObservers) {
  struct Case {
    const char* name;
    const char* change;
    int records;  // records each of the two observers holds afterwards
  };
  const Case cases[] = {
      {"an element deep in the page removed", "document.querySelector('#toolbar .toolbar-view').remove()", 0},
      {"an element added to the body and removed again",
       "document.body.appendChild(document.createElement('div')).remove()", 0},
      {"an element added to the head", "document.head.appendChild(document.createElement('meta'))", 0},
      {"text of the page changed", "document.getElementById('text').textContent = 'changed'", 0},
      {"an element added to the document element",
       "document.documentElement.appendChild(document.createElement('div'))", 1},
  };
  ASSERT_TRUE(load("/page.html"));
  // The title bar's observer is in the program's world: an event from the
  // page reaches a listener there at once, which writes what it took into
  // an attribute (neither observer watches attributes).
  ASSERT_TRUE(evaluate("document.addEventListener('kumulo-test-take', () => document.documentElement.setAttribute("
                       "'data-chrome-records', String(window.__kumuloWinChromeObserver.takeRecords().length))); 'ok'",
                       shell::ScriptWorld::Program));
  for (const Case& change : cases) {
    SCOPED_TRACE(change.name);
    // Taken in the same task as the change, before any callback could
    // have run: what the engine queued for each observer.
    const json records = evaluateJson(std::string("(() => { ") + change.change + R"(;
      const toolbar = window.__kumuloBaseToolbarObserver.takeRecords().length;
      document.dispatchEvent(new Event('kumulo-test-take'));
      return [toolbar, Number(document.documentElement.getAttribute('data-chrome-records'))];
    })())");
    EXPECT_EQ(records, json({change.records, change.records}));
  }
}

TEST(PageScripts, OwnStyleWritesNeverWakeTheObservers) {
  ASSERT_TRUE(load("/page.html"));
  // Over a few quiet frames nothing in the document changes; after a change
  // that wakes both scripts' checks, the checks write nothing either: one
  // callback in all, and the style texts are the same nodes as before.
  ASSERT_TRUE(evaluate(R"(
    window.__texts = ['kumulo-win-chrome-style', 'kumulo-win-toolbar-hide']
        .map(id => document.getElementById(id).firstChild);
    window.__callbacks = 0;
    window.__result = undefined;
    new MutationObserver(() => { window.__callbacks++; })
        .observe(document, {childList: true, subtree: true, characterData: true, attributes: true});
    const frames = (count, then) => count ? requestAnimationFrame(() => frames(count - 1, then)) : then();
    frames(3, () => {
      const quiet = window.__callbacks;
      document.documentElement.appendChild(document.createElement('div'));
      frames(3, () => {
        window.__result = {
          quiet,
          afterOneChange: window.__callbacks,
          sameTexts: ['kumulo-win-chrome-style', 'kumulo-win-toolbar-hide']
              .every((id, i) => document.getElementById(id).firstChild === window.__texts[i]),
        };
      });
    });
    'started')"));
  ASSERT_TRUE(waitForPage("window.__result"));
  EXPECT_EQ(evaluateJson("window.__result"), json({{"quiet", 0}, {"afterOneChange", 1}, {"sameTexts", true}}));
}

}  // namespace
}  // namespace tessaly::webhost::enginetest
