// Spell checking in a page's text field, in a process of its own whose
// locale asks for English (the test session's own locale is C): a word
// typed wrong is underlined in the spelling colour, a word typed right is
// not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "harness.h"

namespace tessaly::webhost::enginetest {
namespace {

using nlohmann::json;

struct WordBox {
  int left, top, right, bottom;
};

// Where the `index`-th word of the editable area is, in the web view's
// pixels.
WordBox wordBox(int index) {
  auto text = evaluate(R"((() => {
    const node = document.getElementById('editor').firstChild;
    const words = [...node.textContent.matchAll(/\S+/g)];
    const range = document.createRange();
    const word = words[)" + std::to_string(index) + R"(];
    range.setStart(node, word.index);
    range.setEnd(node, word.index + word[0].length);
    const r = range.getBoundingClientRect();
    return JSON.stringify([r.left, r.top, r.right, r.bottom].map(Math.round));
  })())");
  if (!text) return {};
  const json box = json::parse(*text);
  return {box[0], box[1], box[2], box[3]};
}

// Pixels of a reddish line just under the word's text.
int markerPixels(const WordBox& word) {
  Harness& h = harness();
  int red = 0;
  for (int y = word.bottom - 6; y <= word.bottom + 3; ++y) {
    for (int x = word.left + 2; x < word.right - 2; x += 2) {
      auto colour = h.probe->pixel(h.viewId(), x, y);
      if (colour && colour->red > 150 && colour->green < 110 && colour->blue < 110) ++red;
    }
  }
  return red;
}

TEST(Spelling, AMisspeltWordIsMarkedWhereTheLocalesDictionaryIsInstalled) {
  // Read when the web engine is set up, which the harness does next.
  ::setenv("LANGUAGE", "en_US", 1);
  ASSERT_TRUE(load("/features.html"));
  ASSERT_TRUE(clickElement("#editor"));
  ASSERT_TRUE(pointerCommand("type --delay 30 'recieve receive '"));
  ASSERT_TRUE(waitForPage("document.getElementById('editor').textContent.trim() === 'recieve receive'"));
  // The click that focused the area left the pointer over it; the marker
  // is drawn once the checker has answered.
  const WordBox wrong = wordBox(0);
  const WordBox right = wordBox(1);
  EXPECT_TRUE(waitFor([&] { return markerPixels(wrong) > 3; }, kLimit, true)) << markerPixels(wrong);
  EXPECT_EQ(markerPixels(right), 0);
}

}  // namespace
}  // namespace tessaly::webhost::enginetest
