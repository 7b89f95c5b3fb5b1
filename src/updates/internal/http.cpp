/*
 * Fetches one URL by starting a helper process and reading framed output from a pipe on its
 * standard output. httpGet builds the argument list, spawn starts the helper, and a poll loop
 * hands each block read to an AnswerReader, which gathers body pieces and keeps the outcome. The
 * outcome is given out only after the pipe has reached its end and the helper has been reaped with
 * status 0. Child owns the process throughout, so an early return from the loop kills and reaps
 * it.
 */
#include "updates/internal/http.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/program_file.h"
#include "base/unique_fd.h"
#include "updates/fetch/protocol.h"

// POSIX leaves this declaration to the program. The helper is started with this environment
// unchanged, so the proxy variables libcurl reads reach it.
extern char** environ;

namespace tessaly::updates::internal {
namespace {

constexpr std::string_view kFetchName = "tessaly-fetch";

// Used both when the helper reports the limit and when takePiece finds it passed, so the caller
// sees the same text either way. It carries the URL itself and is not wrapped by requestFailed.
std::string tooLarge(const HttpGet& request) {
  return request.bodyName + " from " + request.url + " is larger than " + sizeText(request.maxBody);
}

// The error of a request that did not get a whole answer.
std::unexpected<std::string> requestFailed(const HttpGet& request, const std::string& why) {
  return fail("request to " + request.url + " failed: " + why);
}

std::string errnoText(int error) { return std::strerror(error); }

// The helper process. One that is still running when this goes (the
// request was given up, or its answer was wrong) is killed; either way it
// is reaped, so no process is left behind, not even a zombie.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  // Two copies would both kill and reap the same pid, so spawn builds the Child directly inside
  // its Result.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    // A pid of 0 means already reaped. The test matters: kill with pid 0 would signal the
    // program's own process group.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }

  // How it ended, once it has.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) {
        // Stands for "unknown" when waitpid fails for good, for example because SIGCHLD is ignored
        // and the kernel reaped the child itself.
        status = -1;
        break;
      }
    }
    // Once reaped, the number may be given to an unrelated process, so the destructor must not
    // signal it.
    pid_ = 0;
    return status;
  }

 private:
  pid_t pid_;
};

// Expects the value from Child::wait. The -1 test comes first because the macros would take it
// apart as if it were a real status. SIGKILL gives "it was ended by signal 9 (Killed)"; a signal
// without a description gives the number alone.
std::string endText(int status) {
  if (status == -1) return "its end could not be learnt";
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = ::sigdescr_np(signal);
    return "it was ended by signal " + std::to_string(signal) + (name ? std::string(" (") + name + ")" : "");
  }
  return "it exited with status " + std::to_string(WEXITSTATUS(status));
}

// The posix_spawn calls return their error number instead of setting errno. The first failure
// skips the remaining steps, but both objects are still destroyed before the error is reported.
Result<Child> spawn(const std::filesystem::path& program, const std::vector<std::string>& argv, int output) {
  posix_spawn_file_actions_t actions;
  if (const int error = posix_spawn_file_actions_init(&actions); error != 0) return fail(errnoText(error));
  posix_spawnattr_t attributes;
  if (const int error = posix_spawnattr_init(&attributes); error != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return fail(errnoText(error));
  }
  // Standard output is the pipe, input nothing; no other descriptor of the
  // program's goes with it. Signals start unblocked and at their defaults,
  // whatever this thread has set.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  int error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The actions run in the order added: the pipe must be duplicated before the next action closes
  // everything from descriptor 3 up. The duplicate does not inherit close-on-exec, so it survives
  // into the helper. Standard error stays shared with the program.
  if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (error == 0) error = posix_spawnattr_setsigmask(&attributes, &none);
  if (error == 0) error = posix_spawnattr_setsigdefault(&attributes, &all);
  if (error == 0) error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // These pointers lead into the strings of `argv`, which must stay unchanged until posix_spawn
  // returns; the null pointer ends the list.
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (error == 0) error = posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return fail("cannot start " + program.string() + ": " + errnoText(error));
  return Result<Child>(std::in_place, pid);
}

// Reads the helper's answer into a response, or the error of the request.
class AnswerReader {
 public:
  // Keeps a reference, so the request must outlive the reader.
  explicit AnswerReader(const HttpGet& request) : request_(request) {}

  // Takes the frames in `bytes`; an error ends the request.
  Result<void> take(std::string_view bytes) {
    reader_.feed(bytes);
    // One read may bring several frames or only part of one. An empty result means no further
    // whole frame yet; the rest waits in the reader for the next call.
    while (true) {
      auto frame = reader_.next();
      if (!frame) return failed("unreadable answer from " + std::string(kFetchName) + ": " + frame.error());
      if (!*frame) return {};
      if (auto taken = takeFrame(**frame); !taken) return taken;
    }
  }

  bool finished() const { return reader_.finished(); }
  bool hasPartialFrame() const { return reader_.hasPartialFrame(); }
  // Moves the outcome out, so it is to be called once, after finished() holds.
  Result<HttpResponse> result() { return std::move(result_); }

 private:
  Result<void> takeFrame(const fetch::Frame& frame) {
    switch (frame.kind) {
      case fetch::FrameKind::Greeting:
        return {};
      case fetch::FrameKind::Data:
        return takePiece(frame);
      case fetch::FrameKind::Response:
        response_.status = frame.status;
        response_.reason = frame.text.empty() ? standardReason(frame.status) : std::string(frame.text);
        // Takes the body gathered so far along with it, so the data frames have to come before
        // this one.
        result_ = std::move(response_);
        return {};
      case fetch::FrameKind::OverLimit:
        // A failure told by the helper is stored, not returned: take succeeds and the loop reads
        // on to the end of the pipe.
        result_ = fail(tooLarge(request_));
        return {};
      case fetch::FrameKind::Error:
        result_ = failed(std::string(frame.text));
        return {};
    }
    return {};
  }

  // The limit holds here too: whatever the helper does, no more than the
  // limit is kept.
  Result<void> takePiece(const fetch::Frame& frame) {
    const std::size_t limit = request_.maxBody;
    const std::size_t length = frame.text.size();
    // Subtracting avoids the overflow that adding the sizes could cause, and min keeps the
    // difference from wrapping below zero. With a limit of 100 and 90 bytes held, 10 more fit and
    // 11 are refused before being appended.
    if (limit != 0 && length > limit - std::min(limit, response_.body.size())) return fail(tooLarge(request_));
    try {
      response_.body.append(frame.text);
      if (request_.onChunk) request_.onChunk(length, frame.total);
    } catch (const std::bad_alloc&) {
      return failed("out of memory while reading the response");
    } catch (const std::exception& e) {
      return failed(std::string("progress callback failed: ") + e.what());
    } catch (...) {
      return failed("progress callback failed");
    }
    return {};
  }

  std::unexpected<std::string> failed(const std::string& why) const { return requestFailed(request_, why); }

  const HttpGet& request_;
  fetch::FrameReader reader_;
  HttpResponse response_;
  Result<HttpResponse> result_ = fail("no answer");
};

}  // namespace

Result<std::filesystem::path> fetchProgram() { return programFile(TESSALY_FETCH_RELATIVE_DIR, kFetchName); }

// Uses the largest unit that divides evenly: 262144 is "256 KiB", 1572864 is "1536 KiB", 1536 is
// "1536 bytes". Zero divides by everything, hence the extra tests that make it "0 bytes".
std::string sizeText(std::size_t bytes) {
  constexpr std::size_t kKiB = 1024;
  if (bytes % (kKiB * kKiB) == 0 && bytes > 0) return std::to_string(bytes / (kKiB * kKiB)) + " MiB";
  if (bytes % kKiB == 0 && bytes > 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string standardReason(long status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

Result<HttpResponse> httpGet(const HttpGet& request) {
  auto program = fetchProgram();
  if (!program) return requestFailed(request, program.error());
  return httpGet(request, FetchProcess{*program});
}

Result<HttpResponse> httpGet(const HttpGet& request, const FetchProcess& process) {
  const auto failed = [&](const std::string& why) { return requestFailed(request, why); };
  std::vector<std::string> argv = {std::string(kFetchName)};
  // Name and value go as separate arguments with no shell between, so a value needs no quoting.
  const auto option = [&](const char* name, std::string value) {
    argv.emplace_back(name);
    argv.push_back(std::move(value));
  };
  option("--parent", std::to_string(::getpid()));
  option("--url", request.url);
  option("--accept", request.accept);
  option("--user-agent", request.userAgent);
  option("--max-body", std::to_string(request.maxBody));
  if (request.caBundle) option("--ca-bundle", request.caBundle->string());
  // Both ends are closed on exec, so that no other process started
  // meanwhile holds the pipe open.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return failed("pipe: " + errnoText(errno));
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);
  auto child = spawn(process.program, argv, writeEnd.get());
  if (!child) return failed(child.error());
  // The helper must hold the only write end, or read would never report the end of the pipe after
  // it exits.
  writeEnd.reset();

  AnswerReader answer(request);
  // poll takes an int, so longer limits are cut to its maximum. A negative one would make it wait
  // without end.
  const auto timeout =
      static_cast<int>(std::min<std::chrono::milliseconds::rep>(process.silenceLimit.count(), INT32_MAX));
  std::vector<char> buffer(fetch::kMaxPiece + 64);
  while (true) {
    pollfd ready{readEnd.get(), POLLIN, 0};
    // The limit starts afresh on every round, so it bounds each silence and not the whole
    // download. A helper that exits also wakes poll, and read then returns 0.
    const int polled = ::poll(&ready, 1, timeout);
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) return failed("poll: " + errnoText(errno));
    if (polled == 0) {
      return failed(std::string(kFetchName) + " said nothing for " + std::to_string(process.silenceLimit.count()) +
                    " ms");
    }
    const ssize_t n = ::read(readEnd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed("read: " + errnoText(errno));
    if (n == 0) break;
    if (auto taken = answer.take(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !taken) {
      // The reader's errors already name the URL; failed() would add the prefix a second time.
      return fail(taken.error());
    }
  }
  const int status = child->wait();
  if (!answer.finished()) return failed(std::string(kFetchName) + " ended without an answer: " + endText(status));
  // A non-zero status overrides even a complete answer, and also any error the helper had reported
  // in a frame.
  if (status != 0) return failed(std::string(kFetchName) + " answered, but " + endText(status));
  return answer.result();
}

}  // namespace tessaly::updates::internal
