// The test panel (test_panel.py) as the tray tests drive it: a process on
// the session bus that plays a desktop panel. Its answers and events arrive
// through the GLib main loop, which keeps running while a test waits, so
// that the tray icon in this process can answer the panel's calls.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include <glib.h>
#include <nlohmann/json.hpp>

namespace tessaly::shell::enginetest {

class TestPanel {
 public:
  TestPanel();   // started and ready
  ~TestPanel();  // ends it: its standard input closes
  TestPanel(const TestPanel&) = delete;
  TestPanel& operator=(const TestPanel&) = delete;

  // Sends a command and waits for its answer; a JSON null when none came.
  nlohmann::json request(nlohmann::json command);

  // The events so far that `match` accepts.
  std::vector<nlohmann::json> events(const std::function<bool(const nlohmann::json&)>& match) const;
  // Waits until at least `count` events that `match` accepts have come.
  bool waitForEvents(const std::function<bool(const nlohmann::json&)>& match, std::size_t count = 1);

 private:
  static gboolean onOutput(gint fd, GIOCondition condition, gpointer data);

  GPid pid_ = 0;
  int in_ = -1;
  int out_ = -1;
  guint watch_ = 0;
  bool exited_ = false;
  std::string pending_;
  std::vector<nlohmann::json> replies_;
  std::vector<nlohmann::json> events_;
};

// Matchers for the panel's events.
std::function<bool(const nlohmann::json&)> eventNamed(const std::string& name);
std::function<bool(const nlohmann::json&)> signalNamed(const std::string& member);

}  // namespace tessaly::shell::enginetest
