// The offline page is made from the start page: its head and colours stay,
// its body is the offline page's own.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "webhost/offline.h"

namespace tessaly::webhost {
namespace {

TEST(OfflinePage, KeepsTheStartPagesHeadAndReplacesItsBody) {
  const std::string start =
      "<!DOCTYPE html><html><head><title>T</title><style>\n  html,body { background: #f5f5f7; }\n  </style>"
      "</head>\n<body>\n  <p>Loading</p>\n</body>\n</html>\n";
  auto page = offlinePageHtml(start);
  ASSERT_TRUE(page) << page.error();
  const std::size_t styleEnd = start.find("</style>");
  EXPECT_EQ(page->substr(0, styleEnd), start.substr(0, styleEnd));
  EXPECT_NE(page->find("button:hover"), std::string::npos);
  EXPECT_LT(page->find("button:hover"), page->find("</style>"));
  EXPECT_EQ(page->find("Loading"), std::string::npos);
  EXPECT_NE(page->find("<h1>Can't connect</h1>"), std::string::npos);
  EXPECT_NE(page->find("<button id=\"retry\""), std::string::npos);
  // Retry reaches the program through a script of its own world, none of
  // the page's.
  EXPECT_EQ(page->find("<script"), std::string::npos);
  EXPECT_TRUE(page->ends_with("</body>\n</html>\n")) << *page;
}

TEST(OfflinePage, MarkupWithoutAStyleSheetOrABodyIsAnError) {
  struct Case {
    std::string_view markup;
    std::string_view error;
  };
  const Case cases[] = {
      {"<html><body></body></html>", "the start page has no style sheet"},
      {"<html><style></style><p>x</p></html>", "the start page has no body"},
      {"<html><style></style><body><p>x</p></html>", "the start page has no body"},
      {"<html><style></style></body><body></html>", "the start page has no body"},
      {"", "the start page has no style sheet"},
  };
  for (const Case& c : cases) {
    auto page = offlinePageHtml(c.markup);
    ASSERT_FALSE(page) << c.markup;
    EXPECT_EQ(page.error(), c.error) << c.markup;
  }
}

}  // namespace
}  // namespace tessaly::webhost
