// A web view's data directory holds its site data: cookies are written to
// a database there, and views on different directories share nothing.
#include <libsoup/soup.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "engine.h"
#include "support/temp_dir.h"

namespace tessaly::shell::enginetest {
namespace {

namespace fs = std::filesystem;

// A web server on the loopback interface, served by the test's own loop:
// "/set" answers with a cookie that lasts an hour, any other path without.
class CookieServer {
 public:
  CookieServer() : server_(soup_server_new(nullptr, nullptr)) {
    soup_server_add_handler(
        server_, nullptr,
        [](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer) {
          if (g_strcmp0(path, "/set") == 0) {
            soup_message_headers_append(soup_server_message_get_response_headers(message), "Set-Cookie",
                                        "session=kept; Max-Age=3600; Path=/");
          }
          static const char body[] = "<!doctype html><html><body>cookies</body></html>";
          soup_server_message_set_response(message, "text/html", SOUP_MEMORY_STATIC, body, sizeof body - 1);
          soup_server_message_set_status(message, 200, nullptr);
        },
        nullptr, nullptr);
    base_ = listenOnLoopback(server_);
  }
  ~CookieServer() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }

  std::string url(const std::string& path) const { return base_ + path; }

 private:
  SoupServer* server_;
  std::string base_;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DataDirectory, CookiesAreWrittenThereAndNotShared) {
  CookieServer server;
  tessaly::testing::TempDir folder;
  const fs::path first = folder.path() / "first" / "webview";
  const fs::path second = folder.path() / "second" / "webview";

  WebViewSpec spec = pageSpec("/plain.html");
  spec.url = server.url("/set");
  spec.dataDirectory = first;
  TestView setter(spec);
  EXPECT_EQ(setter.evaluate("document.cookie").value_or("?"), "session=kept");

  // Made with all missing parents, for the user alone.
  struct stat info {};
  ASSERT_EQ(stat(first.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The cookie is in the directory's database.
  const fs::path database = first / "cookies.sqlite";
  EXPECT_TRUE(pollFor([&] { return readFile(database).find("kept") != std::string::npos; }));

  // A view on the same directory sees it, one on another directory does not.
  spec.url = server.url("/read");
  TestView sameFolder(spec);
  EXPECT_EQ(sameFolder.evaluate("document.cookie").value_or("?"), "session=kept");
  spec.dataDirectory = second;
  TestView otherFolder(spec);
  EXPECT_EQ(otherFolder.evaluate("document.cookie").value_or("?"), "");
}

TEST(DataDirectory, ThatCannotBeMadeFailsTheWebView) {
  tessaly::testing::TempDir folder;
  std::ofstream(folder.path() / "file") << "in the way";
  WebViewSpec spec = pageSpec("/plain.html");
  spec.dataDirectory = folder.path() / "file" / "webview";
  auto created = engine().backend->createWebView(spec, WebViewCallbacks{});
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().rfind("data directory " + spec.dataDirectory->string() + ": ", 0), 0u)
      << created.error();
}

}  // namespace
}  // namespace tessaly::shell::enginetest
