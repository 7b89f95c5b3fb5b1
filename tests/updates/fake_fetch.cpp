// A stand-in for tessaly-fetch that misbehaves as the last segment of its
// --url asks, for the tests of how the program reads the helper's answer.
// Writes its process id to $TESSALY_FAKE_FETCH_PID_FILE first.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "updates/fetch/protocol.h"

namespace {

using namespace tessaly::updates::fetch;

// A pipe may take only part of the bytes, so the rest is sent again until nothing is left. A
// failed write ends the process with status 3.
void send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n <= 0) ::_exit(3);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// `pause` returns after a signal that was handled, hence the loop; only a signal that ends the
// process gets it out of here.
[[noreturn]] void hang() {
  while (true) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* pidFile = std::getenv("TESSALY_FAKE_FETCH_PID_FILE")) {
    std::ofstream(pidFile) << ::getpid() << '\n';
  }
  std::string url;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "--url") url = argv[i + 1];
  }
  // Without a slash `rfind` gives `npos`, and adding 1 wraps to 0, so the whole text is the mode.
  const std::string mode = url.substr(url.rfind('/') + 1);
  const std::string piece(1000, 'x');

  if (mode == "old-version") {
    // The frame is built by hand with length 15, low byte first. The explicit size 4 keeps the
    // zero bytes, which would otherwise end the literal.
    send(std::string(1, 'H') + std::string("\x0f\0\0\0", 4) + "tessaly-fetch 0");
    return 0;
  }
  send(greetingFrame());
  if (mode == "ok") {
    send(dataFrame("hello", 5));
    send(responseFrame(200, ""));
    return 0;
  }
  if (mode == "crash") {
    // Announces 5000 bytes in all but delivers 1000 before dying by a signal.
    send(dataFrame(piece, 5000));
    std::abort();
  }
  if (mode == "garbage") {
    send("<html>hello</html>");
    hang();
  }
  if (mode == "silent") hang();
  if (mode == "endless") {
    while (true) send(dataFrame(piece, std::nullopt));
  }
  if (mode == "no-answer") {
    send(dataFrame(piece, std::nullopt));
    return 0;
  }
  if (mode == "after-the-answer") {
    send(responseFrame(200, "OK"));
    send(dataFrame(piece, std::nullopt));
    hang();
  }
  if (mode == "failed-exit") {
    send(responseFrame(200, "OK"));
    return 5;
  }
  std::fprintf(stderr, "fake_fetch: no mode %s\n", mode.c_str());
  return 2;
}
