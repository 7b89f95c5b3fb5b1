// Redirects file descriptor 2 into a temporary file for the lifetime of the
// object, so tests can read what was written to standard error.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace tessaly::test_support {

class StderrCapture {
 public:
  StderrCapture() {
    char path[] = "/tmp/tessaly-stderr-XXXXXX";
    file_ = ::mkstemp(path);
    if (file_ < 0) throw std::runtime_error("mkstemp failed");
    ::unlink(path);
    // Appending keeps concurrent writers from overwriting each other.
    ::fcntl(file_, F_SETFL, O_APPEND);
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file_, STDERR_FILENO);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  ~StderrCapture() {
    restore();
    ::close(file_);
  }

  // Everything written so far; capturing goes on.
  std::string text() const {
    std::string written;
    char chunk[4096];
    off_t at = 0;
    for (ssize_t n; (n = ::pread(file_, chunk, sizeof chunk, at)) > 0; at += n)
      written.append(chunk, static_cast<std::size_t>(n));
    return written;
  }

  // Stops capturing and returns everything written so far.
  std::string finish() {
    restore();
    return text();
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

  int file_ = -1;
  int saved_ = -1;
};

}  // namespace tessaly::test_support
