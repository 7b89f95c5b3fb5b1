/*
 * Runs a Python script as a child process and exchanges lines of JSON with it over two pipes. The
 * main loop calls onOutput when the child writes, and it sorts each full line into replies or
 * events. request and waitForEvents run that loop through waitFor until what they need has come or
 * the output has ended, so they belong on the loop's thread. Construction waits for the child's
 * "ready" event; destruction closes its input, waits for its end and reaps it.
 */
#include "panel.h"

#include <glib-unix.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include <gtest/gtest.h>

#include "engine.h"

namespace tessaly::shell::enginetest {

TestPanel::TestPanel() {
  // The system's Python: the one that has GObject introspection.
  gchar* argv[] = {const_cast<gchar*>("/usr/bin/python3"), const_cast<gchar*>(TESSALY_TEST_PANEL), nullptr};
  // The child is not reaped by GLib, so its pid stays valid for the kill and waitpid in the
  // destructor. Its standard error is not piped.
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid_, &in_,
                                &out_, nullptr, &error)) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("test panel: " + message);
  }
  // onOutput reads until nothing is left; on a blocking pipe that last read would stall the loop.
  g_unix_set_fd_nonblocking(out_, TRUE, nullptr);
  watch_ = g_unix_fd_add(out_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), &TestPanel::onOutput, this);
  if (!waitForEvents(eventNamed("ready"))) ADD_FAILURE() << "the test panel did not start";
}

TestPanel::~TestPanel() {
  close(in_);
  // It ends on the end of its input; its output ends with it.
  if (!waitFor([this] { return exited_; }, std::chrono::seconds(10))) kill(pid_, SIGKILL);
  // onOutput has already ended the watch if it saw the end of output. Otherwise the watch must go
  // now, since it holds a pointer to this object.
  if (watch_ != 0 && !exited_) g_source_remove(watch_);
  close(out_);
  int status = 0;
  waitpid(pid_, &status, 0);
  g_spawn_close_pid(pid_);
}

gboolean TestPanel::onOutput(gint fd, GIOCondition, gpointer data) {
  auto* self = static_cast<TestPanel*>(data);
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      self->pending_.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    // Reached when read returns 0, and also on an error other than the two above.
    self->exited_ = true;  // end of output
    break;
  }
  // A read may end in the middle of a line: after {"reply":1}, a newline and {"ev, one message is
  // stored and {"ev stays in pending_ for the next read.
  for (auto end = self->pending_.find('\n'); end != std::string::npos; end = self->pending_.find('\n')) {
    auto message = nlohmann::json::parse(self->pending_.substr(0, end));
    self->pending_.erase(0, end + 1);
    (message.contains("reply") ? self->replies_ : self->events_).push_back(std::move(message));
  }
  if (!self->exited_) return G_SOURCE_CONTINUE;
  // Returning G_SOURCE_REMOVE destroys the source, so its id is cleared and not removed a second
  // time.
  self->watch_ = 0;
  return G_SOURCE_REMOVE;
}

// Replies are matched by order alone: the oldest one is taken as the answer to this command. A
// failed or partial write, or no answer, gives a null JSON value.
nlohmann::json TestPanel::request(nlohmann::json command) {
  const std::string line = command.dump() + "\n";
  if (write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return nullptr;
  if (!waitFor([this] { return !replies_.empty() || exited_; }) || replies_.empty()) {
    ADD_FAILURE() << "no answer from the test panel to " << command.dump();
    return nullptr;
  }
  nlohmann::json reply = replies_.front();
  replies_.erase(replies_.begin());
  return reply;
}

std::vector<nlohmann::json> TestPanel::events(const std::function<bool(const nlohmann::json&)>& match) const {
  std::vector<nlohmann::json> found;
  for (const auto& event : events_) {
    if (match(event)) found.push_back(event);
  }
  return found;
}

// The wait also stops when the child's output ends, so the count is checked again. Events are kept
// after a match, so the count covers everything since the start, not just what is new.
bool TestPanel::waitForEvents(const std::function<bool(const nlohmann::json&)>& match, std::size_t count) {
  return waitFor([&] { return events(match).size() >= count || exited_; }) && events(match).size() >= count;
}

std::function<bool(const nlohmann::json&)> eventNamed(const std::string& name) {
  return [name](const nlohmann::json& event) { return event.value("event", "") == name; };
}

// Matches events whose "event" is "signal" and whose "member" is the given name; a missing field
// reads as empty text.
std::function<bool(const nlohmann::json&)> signalNamed(const std::string& member) {
  return [member](const nlohmann::json& event) {
    return event.value("event", "") == "signal" && event.value("member", "") == member;
  };
}

}  // namespace tessaly::shell::enginetest
