#include "base/diag.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace tessaly {

void diag(std::string_view tag, std::string_view message) {
  std::string line;
  line.reserve(tag.size() + message.size() + 4);
  line += '[';
  line += tag;
  line += "] ";
  line += message;
  line += '\n';

  // One write(2) carries the whole line. The loop only matters when a signal
  // interrupts the call or the kernel accepts a partial write (a full pipe);
  // diagnostics are best-effort, so any other error drops the line.
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace tessaly
