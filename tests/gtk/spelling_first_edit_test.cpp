// Spell checking starts at the first focus of a text field: before it no
// dictionary is in the process, a focus of anything else or a page's own
// script changes nothing, and the first word typed after it is checked.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine.h"
#include "support/temp_dir.h"

namespace tessaly::shell::enginetest {
namespace {

// The test machine has the en_US dictionary (hunspell-en-us); xx_YY has none.
const std::vector<std::string> kCLocale = {"C.UTF-8", "C"};
const std::vector<std::string> kEnglishLocale = {"xx_YY.UTF-8", "xx_YY", "en_US.UTF-8", "en_US", "C"};
const std::vector<std::string> kNoAnswer = {"(the probe had no answer)"};

// A page-world script's call with the field's element as `field`.
std::string onField(const std::string& field, const std::string& action) {
  return "(function () { var field = " + field + "; " + action + " })()";
}

constexpr const char* kInnerField = "document.getElementById('inner').contentDocument.getElementById('field')";

// Dots of the engine's misspelling underline inside the element's box: red,
// where the page draws only black text on white.
int misspellingDots(const TestView& view, const std::string& element) {
  auto box = view.evaluate(onField(element,
                                   "var frame = field.ownerDocument.defaultView.frameElement;"
                                   " var r = (frame || field).getBoundingClientRect();"
                                   " return [r.left, r.top, r.width, r.height].map(Math.round).join(' ');"));
  if (!box) return -1;
  int x = 0, y = 0, width = 0, height = 0;
  if (std::sscanf(box->c_str(), "%d %d %d %d", &x, &y, &width, &height) != 4) return -1;
  auto pixels = engine().probe.pixels(view.id(), x, y, width, height);
  if (!pixels) return -1;
  int dots = 0;
  for (const Rgba& colour : *pixels) dots += colour.red >= 160 && colour.green <= 100 && colour.blue <= 100;
  return dots;
}

// The engine's languages are one set for the whole process: this test comes
// first in its process, before any dictionary is loaded.
TEST(SpellingFirstEdit, LoadsTheDictionaryAtTheFirstFocusAndChecksTheFirstWord) {
  // A locale that names no language: a focus loads nothing.
  engine().probe.useSpellingLocale(kCLocale);
  {
    TestView view(pageSpec("/fields.html"));
    ASSERT_TRUE(view.evaluate(onField("document.getElementById('area')", "field.focus();")).has_value());
    ASSERT_TRUE(view.evaluate("1").has_value());
    EXPECT_EQ(engine().probe.spellingStarted(view.id()).value_or(true), false);
    EXPECT_EQ(engine().probe.spellingLanguages(view.id()).value_or(kNoAnswer), std::vector<std::string>{});
  }

  engine().probe.useSpellingLocale(kEnglishLocale);
  tessaly::testing::TempDir profile;
  WebViewSpec spec = pageSpec("/fields.html");
  spec.dataDirectory = profile.path() / "webview";
  spec.visible = true;
  TestView view(spec);
  ASSERT_TRUE(waitFor([&] { return engine().probe.windowState(view.id()).value_or(GtkWindowState{}).visible; }));
  EXPECT_EQ(engine().probe.spellingLanguages(view.id()).value_or(kNoAnswer), std::vector<std::string>{})
      << "loaded before any focus";

  // The focus's report reaches the program before the script's answer,
  // and the engine's new state reaches the page before the next script:
  // what is typed from then on is checked.
  ASSERT_TRUE(view.evaluate(onField(kInnerField, "field.focus();")).has_value());
  EXPECT_EQ(engine().probe.spellingLanguages(view.id()).value_or(kNoAnswer), std::vector<std::string>{"en_US"});
  const std::string type = "field.ownerDocument.execCommand('insertText', false, field.dataset.text);";
  ASSERT_EQ(view.evaluate(onField(kInnerField, "field.dataset.text = 'the wrold '; " + type + " return field.value;")),
            "the wrold ");
  ASSERT_TRUE(pollFor([&] { return misspellingDots(view, kInnerField) > 0; }, 10s))
      << "the misspelt word is not marked";

  ASSERT_EQ(
      view.evaluate(onField("document.getElementById('area')",
                            "field.focus(); field.dataset.text = 'the world '; " + type + " return field.value;")),
      "the world ");
  ASSERT_TRUE(pollFor([&] { return misspellingDots(view, "document.getElementById('area')") == 0; }, 10s));
  // The marks of the first field stay: the red that was found was theirs.
  EXPECT_GT(misspellingDots(view, kInnerField), 0);
}

// Each case in a profile of its own: whether a first edit has set up
// spelling is kept per profile (the languages, one set for the process, say
// nothing after the test above).
TEST(SpellingFirstEdit, OnlyTheFocusOfACheckedFieldStartsIt) {
  engine().probe.useSpellingLocale(kEnglishLocale);
  struct Case {
    const char* what;
    std::string script;
    bool starts;
  };
  const Case cases[] = {
      {"a button", onField("document.getElementById('button')", "field.focus();"), false},
      {"a password", onField("document.getElementById('secret')", "field.focus();"), false},
      {"a field that asks for no checking", onField("document.getElementById('off')", "field.focus();"), false},
      {"the page's own report without the secret",
       "new Image().src = '" + assetUrl("/.first-edit/") + "'; new Image().src = '" + assetUrl("/.first-edit/x") + "';",
       false},
      {"a text input", onField("document.getElementById('line')", "field.focus();"), true},
      {"a text area", onField("document.getElementById('area')", "field.focus();"), true},
      {"editable content", onField("document.getElementById('editable')", "field.focus();"), true},
      {"an input in a shadow root",
       onField("document.getElementById('host').shadowRoot.getElementById('shadowed')", "field.focus();"), true},
      {"a text area in a frame", onField(kInnerField, "field.focus();"), true},
  };
  for (const Case& c : cases) {
    tessaly::testing::TempDir profile;
    WebViewSpec spec = pageSpec("/fields.html");
    spec.dataDirectory = profile.path() / "webview";
    TestView view(spec);
    ASSERT_TRUE(view.evaluate(c.script).has_value());
    // The report, if any, was asked for before the answer; the second round
    // trip leaves it the loop's turn to be handled.
    ASSERT_TRUE(view.evaluate("1").has_value());
    EXPECT_EQ(engine().probe.spellingStarted(view.id()).value_or(!c.starts), c.starts) << c.what;
  }
}

}  // namespace
}  // namespace tessaly::shell::enginetest
