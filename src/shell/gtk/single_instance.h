// One running instance per user and identifier. The running instance holds
// an exclusive lock on a lock file for as long as it lives and listens on a
// Unix-domain socket beside it; a later start that cannot take the lock
// connects, hands over its arguments and working directory, waits for the
// acknowledgement and ends. The lock, not the socket, says who runs: a
// socket left behind by a crashed instance is simply replaced.
#pragma once

#include <glib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "base/result.h"
#include "shell/backend.h"
#include "shell/gtk/handover.h"

namespace tessaly::shell::internal {

struct InstancePaths {
  std::filesystem::path folder;
  std::filesystem::path socket;
  std::filesystem::path lock;
};

// Where the instance of `identifier` listens: $XDG_RUNTIME_DIR when it is a
// folder of this user that only this user may enter (0700), or else a
// folder "<identifier>-<uid>" in the system's temporary folder that only
// this user may enter (refused when it exists with other owners or modes).
Result<InstancePaths> instancePaths(const std::string& identifier);

// The running instance's side. Peers are accepted on the GLib main loop, and
// only those of the same user are listened to; the handler runs on the main
// thread once a whole message has arrived and been acknowledged.
class InstanceServer {
 public:
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Makes this process the running instance, or hands `thisStart` over to
  // the one that runs: nullptr then.
  static Result<std::unique_ptr<InstanceServer>> claim(const InstancePaths& paths, const Handover& thisStart,
                                                       SecondLaunchHandler handler);

 private:
  struct Peer;
  InstanceServer() = default;
  static gboolean onAcceptable(gint fd, GIOCondition condition, gpointer data);
  static gboolean onReadable(gint fd, GIOCondition condition, gpointer data);
  static gboolean onPeerTimeout(gpointer data);
  void drop(int fd);

  InstancePaths paths_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  guint listenWatch_ = 0;
  SecondLaunchHandler handler_;
  std::map<int, std::unique_ptr<Peer>> peers_;
};

}  // namespace tessaly::shell::internal
