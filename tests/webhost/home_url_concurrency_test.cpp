#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "webhost/home_url.h"

namespace tessaly::webhost {
namespace {

// Readers always see one whole URL, never a host from one value and a path
// from another.
TEST(HomeUrlConcurrency, ReadersSeeWholeValuesWhileTheHostMoves) {
  auto first = Url::parse("https://www.global.test/path");
  ASSERT_TRUE(first);
  HomeUrl home(*first);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const std::string href = home.get().href();
        if (href != "https://www.global.test/path" && href != "https://www.china.test/path") {
          torn.fetch_add(1);
        }
      }
    });
  }
  for (int i = 0; i < 2000; ++i) home.moveToHost(i % 2 ? "www.global.test" : "www.china.test");
  stop.store(true);
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace tessaly::webhost
