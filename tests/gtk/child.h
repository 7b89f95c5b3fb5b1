// A child process for the desktop tests: started with a command line, an
// optional working folder, environment changes and user, its standard
// output read line by line and its end waited for, each with an upper bound.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::shell::enginetest {

class Child {
 public:
  struct Options {
    std::vector<std::string> argv;
    std::optional<std::string> workingDirectory;
    std::map<std::string, std::optional<std::string>> environment;  // nullopt removes the variable
    std::optional<uid_t> user;  // runs as this user (and its group id) when set
  };

  explicit Child(const Options& options);
  ~Child();  // kills a child that still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // The next line of standard output, without its line feed; nullopt when
  // none came within `limit` or the output ended.
  std::optional<std::string> readLine(std::chrono::milliseconds limit);
  // The exit status (or 128 + signal); nullopt while it still runs after
  // `limit`.
  std::optional<int> waitExit(std::chrono::milliseconds limit);
  void signal(int number) const;
  // Everything written to standard error so far.
  const std::string& errors() const { return errors_; }

 private:
  // Reads what is there; false when `limit` passed without anything new.
  bool pump(std::chrono::steady_clock::time_point deadline, bool wantExit);

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  int pidfd_ = -1;
  std::string pending_;
  std::string errors_;
  std::optional<int> status_;
  bool outEnded_ = false;
  bool errEnded_ = false;
};

// Output of a command line (xprop, xwininfo, xdotool), empty when it cannot run.
std::string commandOutput(const std::string& command);

}  // namespace tessaly::shell::enginetest
