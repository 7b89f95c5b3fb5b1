// What the main window adds to the page in real WebKitGTK, driven with real
// key presses and mouse buttons: zoom by keys and wheel, stored in the
// settings file; the find bar below the title bar; the print dialog and a
// PDF printed through it; element and window fullscreen; back and forward;
// the provider's fonts drawn in the desktop's own; and the page keeping every key
// it takes for itself.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "harness.h"
#include "trayshell/tray_state.h"
#include "webhost/page_scripts.h"
#include "webhost/page_zoom.h"
#include "webhost/setup.h"

namespace tessaly::webhost::enginetest {
namespace {

using nlohmann::json;

std::string value(const std::string& expression) {
  auto text = evaluate("String(" + expression + ")");
  return text ? *text : "error: " + text.error();
}

bool press(const std::string& keys) { return pointerCommand("key --clearmodifiers " + keys); }

shell::GtkFindBarState findBar() {
  auto state = harness().probe->findBar(harness().viewId());
  EXPECT_TRUE(state) << state.error();
  return state.value_or(shell::GtkFindBarState{});
}

double zoom() { return harness().probe->zoomLevel(harness().viewId()).value_or(-1); }

bool fullscreen() {
  auto state = harness().probe->windowState(harness().viewId());
  return state && state->fullscreen;
}

// The settings file of the tray shell, made once in this process so that
// the main window's zoom has somewhere to go.
json storedSettings() {
  Harness& h = harness();
  static const bool ready = [&h] {
    auto done = trayshell::initTrayShell(*h.app, trayBaseConfig("Tessaly"));
    EXPECT_TRUE(done) << (done ? "" : done.error());
    return done.has_value();
  }();
  if (!ready) return json();
  std::ifstream in(*h.app->appDataDir() / "settings.json");
  return in ? json::parse(in, nullptr, false) : json();
}

// Each press or wheel step moves the page zoom one step of the ladder; the
// page is laid out at that zoom, and the level the user left is in the
// settings file (none at the page's own size). Keys the page is typed,
// Ctrl's zoom keys among them without Ctrl, stay the page's.
TEST(BrowserFeatures, ZoomKeysAndTheWheelStepTheZoomAndStoreTheLevel) {
  ASSERT_FALSE(storedSettings().is_null());
  ASSERT_TRUE(load("/features.html"));
  ASSERT_TRUE(clickElement("#text"));
  const double width = std::stod(value("innerWidth"));
  struct Step {
    const char* input;  // xdotool arguments
    double level;
  };
  const Step steps[] = {
      {"key --clearmodifiers ctrl+plus", 1.1},  {"key --clearmodifiers ctrl+equal", 1.2},
      {"key --clearmodifiers ctrl+minus", 1.1}, {"key --clearmodifiers ctrl+KP_Add", 1.2},
      {"key --clearmodifiers ctrl+0", 1.0},     {"key --clearmodifiers ctrl+minus", 0.9},
      {"keydown ctrl click 4 keyup ctrl", 1.0}, {"keydown ctrl click 4 keyup ctrl", 1.1},
      {"keydown ctrl click 5 keyup ctrl", 1.0}, {"keydown ctrl click 5 keyup ctrl", 0.9},
      {"key --clearmodifiers ctrl+0", 1.0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.input);
    ASSERT_TRUE(pointerCommand(step.input));
    EXPECT_TRUE(waitFor([&] { return std::abs(zoom() - step.level) < 1e-6; })) << zoom();
    EXPECT_TRUE(waitForPage("Math.abs(innerWidth - " + std::to_string(width / step.level) + ") <= 1"))
        << value("innerWidth");
    const json stored = storedSettings();
    if (step.level == 1.0) {
      EXPECT_FALSE(stored.contains(std::string(kZoomPreferenceKey))) << stored;
    } else {
      EXPECT_EQ(stored.value(std::string(kZoomPreferenceKey), 0.0), step.level) << stored;
    }
  }
  // Typed into a text field, the same characters are the page's text.
  ASSERT_TRUE(clickElement("#field"));
  ASSERT_TRUE(pointerCommand("type --delay 20 'a+b=c-0'"));
  EXPECT_TRUE(waitForPage("document.getElementById('field').value === 'a+b=c-0'"))
      << value("document.getElementById('field').value");
  EXPECT_EQ(zoom(), 1.0);
}

// A CSS-pixel box of the page in the web view's pixels at the zoom level.
struct Box {
  double left, top, right, bottom;
};

bool overlaps(const Box& a, const shell::GtkFindBarState& bar) {
  return a.left < bar.x + bar.width && bar.x < a.right && a.top < bar.y + bar.height && bar.y < a.bottom;
}

std::vector<Box> titleBarButtons(double level) {
  auto text = evaluate(
      "JSON.stringify([...document.querySelectorAll('#kumulo-win-chrome button')].map(b => {"
      " const r = b.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; }))");
  std::vector<Box> boxes;
  if (!text) return boxes;
  for (const auto& r : json::parse(*text)) {
    boxes.push_back({r[0].get<double>() * level, r[1].get<double>() * level, r[2].get<double>() * level,
                     r[3].get<double>() * level});
  }
  return boxes;
}

std::string selectedSpan() { return value("getSelection().anchorNode && getSelection().anchorNode.parentElement.id"); }

TEST(BrowserFeatures, FindBarCountsStepsAndClosesBelowTheTitleBar) {
  ASSERT_TRUE(load("/features.html"));
  ASSERT_TRUE(clickElement("#text"));
  ASSERT_TRUE(press("ctrl+f"));
  ASSERT_TRUE(waitFor([] { return findBar().shown && findBar().focused; }));
  ASSERT_TRUE(pointerCommand("type --delay 20 apple"));
  EXPECT_TRUE(waitFor([] { return findBar().matches == "3 matches"; })) << findBar().matches;
  EXPECT_EQ(findBar().text, "apple");
  EXPECT_TRUE(waitFor([] { return selectedSpan() == "a1"; })) << selectedSpan();
  struct Move {
    const char* keys;
    const char* span;
  };
  const Move moves[] = {{"Return", "a2"}, {"Return", "a3"}, {"Return", "a1"},
                        {"shift+Return", "a3"}, {"shift+Return", "a2"}};
  for (const Move& move : moves) {
    SCOPED_TRACE(move.keys);
    ASSERT_TRUE(press(move.keys));
    EXPECT_TRUE(waitFor([&] { return selectedSpan() == move.span; })) << selectedSpan();
  }
  ASSERT_TRUE(press("ctrl+a x y z"));
  EXPECT_TRUE(waitFor([] { return findBar().matches == "No matches"; })) << findBar().matches;

  // Below the title bar, clear of its buttons, at the page's own size and
  // zoomed (the title bar grows with the page), the zoom keys working from
  // the find bar too.
  const double levels[] = {1.0, 1.1, 1.2, 1.33, 1.5};
  for (double level : levels) {
    SCOPED_TRACE(level);
    if (level != 1.0) {
      ASSERT_TRUE(press("ctrl+plus"));
    }
    ASSERT_TRUE(waitFor([&] { return std::abs(zoom() - level) < 1e-6 && findBar().y >= 28 * level; }))
        << zoom() << " " << findBar().y;
    const auto buttons = titleBarButtons(level);
    ASSERT_EQ(buttons.size(), 4u);
    for (const Box& button : buttons) EXPECT_FALSE(overlaps(button, findBar())) << button.left << "," << button.top;
  }
  EXPECT_TRUE(findBar().focused);
  ASSERT_TRUE(press("ctrl+0"));
  ASSERT_TRUE(waitFor([] { return zoom() == 1.0; }));

  ASSERT_TRUE(press("Escape"));
  EXPECT_TRUE(waitFor([] { return !findBar().shown; }));
  EXPECT_EQ(harness().probe->webViewFocused(harness().viewId()).value_or(false), true);

  // A page with a find of its own keeps Ctrl+F.
  ASSERT_TRUE(evaluate("window.__claim = ['f']; window.__keys = []; 'ok'"));
  ASSERT_TRUE(press("ctrl+f"));
  EXPECT_TRUE(waitForPage("window.__keys.includes('ctrl+f')"));
  // The page answers its keys in order: once the zoom key that follows has
  // come back, so has Ctrl+F.
  ASSERT_TRUE(press("ctrl+plus"));
  ASSERT_TRUE(waitFor([] { return std::abs(zoom() - 1.1) < 1e-6; }));
  EXPECT_FALSE(findBar().shown);
  ASSERT_TRUE(press("ctrl+0"));
  ASSERT_TRUE(waitFor([] { return zoom() == 1.0; }));
}

std::string pdfText(const std::filesystem::path& pdf) {
  return commandOutput("pdftotext '" + pdf.string() + "' - 2>&1");
}

TEST(BrowserFeatures, PrintKeyAndThePagesPrintOpenTheDialogThatPrintsToPdf) {
  Harness& h = harness();
  ASSERT_TRUE(load("/features.html"));
  ASSERT_TRUE(clickElement("#text"));
  auto dialog = [&h] { return h.probe->printDialog(h.viewId()).value_or(std::nullopt); };
  ASSERT_TRUE(press("ctrl+p"));
  ASSERT_TRUE(waitFor([&] { return dialog().has_value(); }, kLimit, true));
  ASSERT_TRUE(h.probe->cancelPrintDialog(h.viewId()));
  ASSERT_TRUE(waitFor([&] { return !dialog().has_value(); }));

  ASSERT_TRUE(clickElement("#print"));
  ASSERT_TRUE(waitFor([&] { return dialog().has_value(); }, kLimit, true));
  const std::filesystem::path pdf = h.downloads.parent_path() / "printed page.pdf";
  auto printed = h.probe->printDialogToFile(h.viewId(), pdf.string());
  ASSERT_TRUE(printed) << printed.error();
  EXPECT_TRUE(waitFor([&] { return pdfText(pdf).find("Tessaly print check") != std::string::npos; }, kLimit, true))
      << pdfText(pdf);
  EXPECT_FALSE(dialog().has_value());
  // The page is itself again, not left in print mode: it takes the pointer.
  EXPECT_TRUE(waitForPage("!matchMedia('print').matches"));
  EXPECT_TRUE(clickElement("#text"));
}

TEST(BrowserFeatures, ElementFullscreenFillsTheScreenAndEscapeLeavesItF11TogglesTheWindow) {
  ASSERT_TRUE(load("/features.html"));
  // A key the page answers by asking for fullscreen: a key press is the
  // user's activation that the request needs.
  ASSERT_TRUE(clickElement("#text"));
  ASSERT_TRUE(press("s"));
  EXPECT_TRUE(waitForPage("document.fullscreenElement && document.fullscreenElement.id === 'stage'"))
      << value("window.__fullscreen");
  EXPECT_TRUE(waitFor(fullscreen, kLimit, true));
  EXPECT_TRUE(waitForPage("(() => { const r = document.getElementById('stage').getBoundingClientRect();"
                          " return r.left === 0 && r.top === 0 && r.width === screen.width &&"
                          " r.height === screen.height &&"
                          // Nothing of the title bar lies over it.
                          " document.elementFromPoint(innerWidth - 5, 5) === document.getElementById('stage'); })()"))
      << value("JSON.stringify(document.getElementById('stage').getBoundingClientRect())");
  ASSERT_TRUE(press("Escape"));
  EXPECT_TRUE(waitForPage("!document.fullscreenElement"));
  EXPECT_TRUE(waitFor([] { return !fullscreen(); }, kLimit, true));

  ASSERT_TRUE(press("F11"));
  EXPECT_TRUE(waitFor(fullscreen, kLimit, true));
  // The window's own fullscreen keeps the page's title bar.
  EXPECT_EQ(value("document.getElementById('kumulo-win-chrome').getBoundingClientRect().top"), "0");
  ASSERT_TRUE(press("F11"));
  EXPECT_TRUE(waitFor([] { return !fullscreen(); }, kLimit, true));
}

TEST(BrowserFeatures, BackAndForwardByAltArrowsAndTheMouseButtons) {
  ASSERT_TRUE(load("/home.html"));
  ASSERT_TRUE(load("/other.html"));
  ASSERT_TRUE(clickElement("p"));
  struct Step {
    const char* input;
    const char* page;
  };
  const Step steps[] = {{"key --clearmodifiers alt+Left", "/home.html"},
                        {"key --clearmodifiers alt+Right", "/other.html"},
                        {"click 8", "/home.html"},
                        {"click 9", "/other.html"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.input);
    ASSERT_TRUE(pointerCommand(step.input));
    EXPECT_TRUE(waitForPage("location.pathname === '" + std::string(step.page) + "' && document.readyState === 'complete'"))
        << value("location.pathname");
  }
}

// The provider's font families draw in the desktop's own fonts: the ten
// text families, and the page's text under the font fix's style, in its
// interface font (what fontconfig makes of GTK's font setting), the
// colour-emoji family in its colour-emoji font. The Windows families named
// after those are not on this desktop, so without the aliases each would
// fall through to the monospace family set after it.
TEST(BrowserFeatures, FontAliasesDrawInTheDesktopsFonts) {
  ASSERT_TRUE(load("/features.html"));
  const shell::DesktopFonts desktop = harness().app->desktopFonts();
  EXPECT_EQ(desktop.text, commandOutput("fc-match -f '%{family[0]}' Sans"));
  EXPECT_EQ(desktop.colorEmoji, commandOutput("fc-match -f '%{family[0]}' emoji:color=true"));
  ASSERT_FALSE(desktop.text.empty());
  ASSERT_FALSE(desktop.colorEmoji.empty());
  std::vector<std::string> families;
  for (const shell::FontAlias& alias : fontAliases(desktop)) families.push_back(alias.family);
  ASSERT_EQ(families.size(), 11u);
  // The width of one line in each family (with monospace after it) beside
  // the same line in the desktop's family named directly and in monospace
  // alone. The emoji font has the digits (for keycaps) but no letters.
  const json seen = json::parse(value(
      "JSON.stringify((() => {"
      "  const families = " + json(families).dump() + ";"
      "  const desktop = " + json::array({desktop.text, desktop.colorEmoji}).dump() + ";" +
      R"(
    const width = (family, text, tag = 'b') => {
      const probe = document.createElement(tag);  // the font fix sets the family of spans, not of b
      probe.style.cssText = 'position:absolute;white-space:nowrap;font-size:40px;font-weight:normal';
      if (family) probe.style.fontFamily = family;
      probe.textContent = text;
      document.body.appendChild(probe);
      const w = probe.getBoundingClientRect().width;
      probe.remove();
      return w;
    };
    const quoted = name => JSON.stringify(name);
    const line = 'The quick brown fox jumps 0123456789';
    const digits = '0123456789';
    return {
      aliases: families.slice(0, 10).map(f => width(quoted(f) + ', monospace', line)),
      desktop: width(quoted(desktop[0]) + ', monospace', line),
      monospace: width('monospace', line),
      fontFixed: width(quoted(families[0]) + ', monospace', line, 'span'),
      emojiAlias: width(quoted(families[10]) + ', monospace', digits),
      emoji: width(quoted(desktop[1]) + ', monospace', digits),
      emojiMonospace: width('monospace', digits),
    };
  })()))"));
  SCOPED_TRACE(seen.dump());
  const double desktopWidth = seen["desktop"].get<double>();
  EXPECT_NE(desktopWidth, seen["monospace"].get<double>());
  for (std::size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(families[i]);
    EXPECT_DOUBLE_EQ(seen["aliases"][i].get<double>(), desktopWidth);
  }
  EXPECT_DOUBLE_EQ(seen["fontFixed"].get<double>(), desktopWidth);
  EXPECT_NE(seen["emoji"].get<double>(), seen["emojiMonospace"].get<double>());
  EXPECT_DOUBLE_EQ(seen["emojiAlias"].get<double>(), seen["emoji"].get<double>());
}

}  // namespace
}  // namespace tessaly::webhost::enginetest
