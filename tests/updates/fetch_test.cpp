// How the program reads the answer of its request process, tessaly-fetch:
// a helper that crashes, writes what is not an answer, falls silent or
// says too much is a transport error with its own text, and is never left
// running or unreaped; and the real helper ends with the program.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "updates/internal/http.h"

namespace tessaly::updates::internal {
namespace {

using namespace std::chrono_literals;

class FetchProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("TESSALY_FAKE_FETCH_PID_FILE", pidFile_.c_str(), 1); }
  void TearDown() override { ::unsetenv("TESSALY_FAKE_FETCH_PID_FILE"); }

  static HttpGet request(const std::string& mode, std::size_t maxBody = 0) {
    HttpGet get;
    get.url = "https://fetch.test/" + mode;
    get.accept = "application/json";
    get.userAgent = "tessaly-updater/1.0.0";
    get.maxBody = maxBody;
    get.bodyName = "the release JSON";
    return get;
  }

  static FetchProcess fake(std::chrono::milliseconds silence = 60s) { return {TESSALY_FAKE_FETCH, silence}; }

  // The helper the last request started is gone: neither running nor a
  // zombie waiting to be reaped (kill() still finds a zombie).
  void expectHelperGone() {
    std::ifstream in(pidFile_);
    pid_t pid = 0;
    ASSERT_TRUE(in >> pid) << "the helper did not start";
    EXPECT_EQ(::kill(pid, 0), -1) << "process " << pid << " is left";
    EXPECT_EQ(errno, ESRCH);
    std::filesystem::remove(pidFile_);
  }

  tessaly::testing::TempDir dir_;
  std::filesystem::path pidFile_ = dir_ / "pid";
};

TEST_F(FetchProcessTest, AWholeAnswerIsTheResponseWithItsProgress) {
  auto get = request("ok");
  std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> progress;
  get.onChunk = [&](std::size_t length, std::optional<std::uint64_t> total) { progress.emplace_back(length, total); };
  const auto response = httpGet(get, fake());
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->reason, "OK");
  EXPECT_EQ(response->body, "hello");
  EXPECT_EQ(progress, (decltype(progress){{5, 5}}));
  expectHelperGone();
}

TEST_F(FetchProcessTest, AHelperThatFailsIsATransportErrorAndIsNotLeftBehind) {
  const std::string opening = "request to https://fetch.test/";
  struct Row {
    std::string mode;
    std::string error;
    std::size_t maxBody = 0;
    std::chrono::milliseconds silence = 60s;
  };
  const Row rows[] = {
      {"crash", opening + "crash failed: tessaly-fetch ended without an answer: it was ended by signal 6 (Aborted)"},
      {"no-answer", opening + "no-answer failed: tessaly-fetch ended without an answer: it exited with status 0"},
      {"failed-exit", opening + "failed-exit failed: tessaly-fetch answered, but it exited with status 5"},
      // These would run for ever: the request kills them.
      {"garbage", opening + "garbage failed: unreadable answer from tessaly-fetch: a frame of unknown kind '<'"},
      {"after-the-answer",
       opening + "after-the-answer failed: unreadable answer from tessaly-fetch: bytes after the last frame"},
      {"old-version", opening +
                          "old-version failed: unreadable answer from tessaly-fetch: it speaks \"tessaly-fetch 0\", "
                          "not \"tessaly-fetch 1\""},
      {"silent", opening + "silent failed: tessaly-fetch said nothing for 300 ms", 0, 300ms},
      // The program holds the limit itself, whatever the helper sends.
      {"endless", "the release JSON from https://fetch.test/endless is larger than 2 KiB", 2048},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    const auto response = httpGet(request(row.mode, row.maxBody), fake(row.silence));
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error(), row.error);
    expectHelperGone();
  }
}

TEST_F(FetchProcessTest, ARequestGivenUpByItsProgressCallbackKillsTheHelper) {
  auto get = request("endless");
  int calls = 0;
  get.onChunk = [&](std::size_t, std::optional<std::uint64_t>) {
    if (++calls == 3) throw std::runtime_error("disk full");
  };
  const auto response = httpGet(get, fake());
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error(), "request to https://fetch.test/endless failed: progress callback failed: disk full");
  EXPECT_EQ(calls, 3);
  expectHelperGone();
}

TEST_F(FetchProcessTest, AMissingHelperIsNamed) {
  const auto missing = dir_ / "tessaly-fetch";
  const auto response = httpGet(request("ok"), FetchProcess{missing});
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error(), "request to https://fetch.test/ok failed: cannot start " + missing.string() +
                                  ": No such file or directory");
}

// The real helper, stuck in a TLS handshake with a peer that never answers,
// is killed when the process that started it is killed. This process takes
// the orphaned helper in (a subreaper) to learn how it ended.
TEST(FetchHelper, EndsWhenTheProgramEnds) {
  const auto program = fetchProgram();
  ASSERT_TRUE(program.has_value()) << program.error();
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  ::setenv("no_proxy", "*", 1);
  ::setenv("NO_PROXY", "*", 1);

  // A peer that lets the connection in and never says a word.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/latest.json";

  const pid_t program_ = ::fork();
  ASSERT_GE(program_, 0);
  if (program_ == 0) {
    HttpGet get;
    get.url = url;
    get.accept = "application/json";
    get.userAgent = "tessaly-updater/1.0.0";
    (void)httpGet(get);
    ::_exit(0);
  }
  // The helper has connected: it is running and past its start.
  pollfd connected{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&connected, 1, 60'000), 1) << "the helper never connected";

  ASSERT_EQ(::kill(program_, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(program_, &status, 0), program_);
  // The helper is this process's child now; it was killed, not left to
  // give up on the peer after its own time-out.
  const pid_t helper = ::waitpid(-1, &status, 0);
  ASSERT_GT(helper, 0) << "no helper was started";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  ::close(listener);
}

}  // namespace
}  // namespace tessaly::updates::internal
