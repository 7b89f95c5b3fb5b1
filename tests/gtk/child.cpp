/*
 * Starts a process with its standard output and error on pipes and follows both, and its end,
 * through one poll loop. The constructor forks and keeps the read ends and a pidfd. readLine and
 * waitExit turn their limit into a fixed deadline and call pump until a line or a status is there.
 * pump gathers the bytes in pending_ and errors_, reaps the child and sets status_, which tells
 * the destructor whether a child is left to kill.
 */
#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tessaly::shell::enginetest {

Child::Child(const Options& options) {
  // Everything the child needs is prepared before fork: only
  // async-signal-safe calls happen between fork and exec.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    std::string name = text.substr(0, text.find('='));
    // A variable named in the options is dropped here whether it is to be changed or removed, so
    // the next loop adds a new value without a duplicate.
    if (!options.environment.contains(name)) environment.push_back(text);
  }
  for (const auto& [name, value] : options.environment) {
    if (value) environment.push_back(name + "=" + *value);
  }
  std::vector<char*> envp;
  // These pointers lead into the strings of `environment`, which must not grow or change from here
  // until execve.
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = options.argv;
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const char* cwd = options.workingDirectory ? options.workingDirectory->c_str() : nullptr;

  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // The copies made by dup2 survive exec, while the pipe's own descriptors close there through
    // O_CLOEXEC.
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    if (cwd != nullptr && chdir(cwd) != 0) _exit(126);
    if (options.user) {
      // Groups go first: after setuid the process may no longer have the right to change them.
      if (setgroups(0, nullptr) != 0 || setgid(*options.user) != 0 || setuid(*options.user) != 0) _exit(126);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // With a write end still open in the parent, read would not report the end of the stream.
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  err_ = err[0];
  fcntl(out_, F_SETFL, O_NONBLOCK);
  fcntl(err_, F_SETFL, O_NONBLOCK);
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ < 0) throw std::runtime_error("pidfd_open");
}

Child::~Child() {
  // Once status_ is set the child is reaped and its number may belong to another process, so it is
  // not signalled.
  if (!status_) {
    kill(pid_, SIGKILL);
    waitExit(std::chrono::seconds(10));
  }
  close(out_);
  close(err_);
  close(pidfd_);
}

void Child::signal(int number) const { kill(pid_, number); }

bool Child::pump(std::chrono::steady_clock::time_point deadline, bool wantExit) {
  char buffer[4096];
  for (;;) {
    // A pipe at its end is left out (poll skips negative descriptors).
    pollfd fds[3] = {{outEnded_ ? -1 : out_, POLLIN, 0}, {errEnded_ ? -1 : err_, POLLIN, 0},
                     {wantExit ? pidfd_ : -1, POLLIN, 0}};
    if (!wantExit && outEnded_ && errEnded_) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // A deadline already past gives a timeout of 0, so what is ready now is still picked up.
    const int ready = poll(fds, 3, left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    bool progressed = false;
    for (int i = 0; i < 2; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? pending_ : errors_).append(buffer, static_cast<std::size_t>(n));
        progressed = true;
      } else if (n == 0 || errno != EAGAIN) {
        (i == 0 ? outEnded_ : errEnded_) = true;
      }
    }
    if ((fds[2].revents & POLLIN) != 0) {
      int status = 0;
      if (waitpid(pid_, &status, 0) == pid_) {
        // An exit with 3 gives 3; an end by SIGKILL (9) gives 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // What the child wrote last is still in the pipes.
        for (int fd : {out_, err_}) {
          ssize_t n = 0;
          while ((n = read(fd, buffer, sizeof buffer)) > 0) {
            (fd == out_ ? pending_ : errors_).append(buffer, static_cast<std::size_t>(n));
          }
        }
        return true;
      }
    }
    // A pipe that just ended brought no bytes, so the loop polls again without it.
    if (progressed) return true;
  }
}

std::optional<std::string> Child::readLine(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    if (status_ || !pump(deadline, false)) return std::nullopt;
  }
}

std::optional<int> Child::waitExit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!status_) {
    // True may mean that output came, not that the child ended. Reading while waiting keeps a
    // talkative child from blocking on a full pipe.
    if (!pump(deadline, true)) return std::nullopt;
  }
  return status_;
}

std::string commandOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 4096> buffer{};
  size_t count = 0;
  while ((count = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), count);
  pclose(pipe);
  return output;
}

}  // namespace tessaly::shell::enginetest
