#include "shell/gtk/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "base/unique_fd.h"
#include "shell/gtk/gtk_backend_impl.h"

namespace tessaly::shell::internal {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a second start keeps trying to reach the running instance (one
// that is starting up or ending may not listen for a moment), how long it
// waits for the acknowledgement, and how long the running instance gives a
// peer to send its message.
constexpr auto kClaimLimit = 10s;
constexpr auto kAckLimit = 5s;
constexpr guint kPeerLimitSeconds = 5;
constexpr auto kRetryPause = 20ms;

std::string errnoText(int code) { return std::generic_category().message(code); }

// A folder of the system's temporary area that holds the socket: created
// private, and trusted only when this user owns it and no one else may enter.
Result<fs::path> privateTemporaryFolder(const std::string& identifier) {
  const fs::path folder = fs::path(g_get_tmp_dir()) / (identifier + "-" + std::to_string(::getuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("mkdir " + folder.string() + ": " + errnoText(errno));
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return fail("stat " + folder.string() + ": " + errnoText(errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
    return fail(folder.string() + " is not a private folder of this user");
  }
  return folder;
}

// The runtime folder is trusted only as the base-directory rules describe
// it: an absolute path to a folder of this user that no one else may enter
// (mode 0700). Anything else would let another user see or take the socket.
bool isPrivateRuntimeFolder(const char* runtime) {
  if (runtime == nullptr || !fs::path(runtime).is_absolute()) return false;
  struct stat info {};
  if (::stat(runtime, &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

Result<sockaddr_un> socketAddress(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return fail("socket path too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

uid_t peerUid(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return static_cast<uid_t>(-1);
  return credentials.uid;
}

enum class Outcome { HandedOver, NobodyListens };

// One attempt to give `message` to a running instance.
Result<Outcome> handOver(const sockaddr_un& address, const std::string& message) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return fail("socket: " + errnoText(errno));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED) return Outcome::NobodyListens;
    return fail("connect: " + errnoText(errno));
  }
  // The arguments go to no one but this same user.
  if (peerUid(fd.get()) != ::getuid()) return fail("the instance socket belongs to another user");

  const auto deadline = Clock::now() + kAckLimit;
  auto waitFor = [&](short events) -> Result<bool> {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd entry{fd.get(), events, 0};
      const int ready = ::poll(&entry, 1, static_cast<int>(left));
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return fail("poll: " + errnoText(errno));
    }
  };

  std::size_t sent = 0;
  while (sent < message.size()) {
    auto writable = waitFor(POLLOUT);
    if (!writable) return fail(writable.error());
    if (!*writable) return fail("the running instance does not answer");
    const ssize_t n = ::send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      // The instance went away in the middle: it was ending.
      if (errno == EPIPE || errno == ECONNRESET) return Outcome::NobodyListens;
      return fail("send: " + errnoText(errno));
    }
    sent += static_cast<std::size_t>(n);
  }
  for (;;) {
    auto readable = waitFor(POLLIN);
    if (!readable) return fail(readable.error());
    if (!*readable) return fail("the running instance does not answer");
    char reply = 0;
    const ssize_t n = ::recv(fd.get(), &reply, 1, MSG_DONTWAIT);
    if (n == 1 && reply == kHandoverAck) return Outcome::HandedOver;
    if (n == 1) return fail("the running instance sent an unknown reply");
    if (n == 0 || errno == ECONNRESET) return Outcome::NobodyListens;
    if (errno != EINTR && errno != EAGAIN) return fail("recv: " + errnoText(errno));
  }
}

}  // namespace

Result<InstancePaths> instancePaths(const std::string& identifier) {
  if (!isPlainName(identifier)) return fail("the identifier is not a plain file name: " + identifier);
  fs::path folder;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (isPrivateRuntimeFolder(runtime)) {
    folder = runtime;
  } else {
    auto made = privateTemporaryFolder(identifier);
    if (!made) return fail(made.error());
    folder = *made;
  }
  return InstancePaths{folder, folder / (identifier + ".instance"), folder / (identifier + ".lock")};
}

struct InstanceServer::Peer {
  InstanceServer* server = nullptr;
  int fd = -1;
  guint watch = 0;
  guint timeout = 0;
  std::string bytes;
};

Result<std::unique_ptr<InstanceServer>> InstanceServer::claim(const InstancePaths& paths, const Handover& thisStart,
                                                              SecondLaunchHandler handler) {
  auto address = socketAddress(paths.socket);
  if (!address) return fail(address.error());
  UniqueFd lock(::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return fail("open " + paths.lock.string() + ": " + errnoText(errno));
  const std::string message = encodeHandover(thisStart);

  const auto deadline = Clock::now() + kClaimLimit;
  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) return fail("lock " + paths.lock.string() + ": " + errnoText(errno));
    // Someone holds the lock: the running instance.
    auto handed = handOver(*address, message);
    if (!handed) return fail(handed.error());
    if (*handed == Outcome::HandedOver) return std::unique_ptr<InstanceServer>();
    // It does not listen yet, or any more: starting up or ending. Ask again
    // shortly; once it has ended, the lock is free.
    if (Clock::now() >= deadline) return fail("the running instance does not answer");
    std::this_thread::sleep_for(kRetryPause);
  }

  // This start holds the lock, so whatever socket is there was left by an
  // instance that has gone.
  if (::unlink(paths.socket.c_str()) != 0 && errno != ENOENT) {
    return fail("remove " + paths.socket.string() + ": " + errnoText(errno));
  }
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listener.get() < 0) return fail("socket: " + errnoText(errno));
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return fail("bind " + paths.socket.string() + ": " + errnoText(errno));
  }
  // Only this user may connect (the folder keeps others out already).
  if (::chmod(paths.socket.c_str(), 0600) != 0) return fail("chmod " + paths.socket.string() + ": " + errnoText(errno));
  if (::listen(listener.get(), 16) != 0) return fail("listen: " + errnoText(errno));

  std::unique_ptr<InstanceServer> server(new InstanceServer());
  server->paths_ = paths;
  server->handler_ = std::move(handler);
  server->lockFd_ = lock.release();
  server->listenFd_ = listener.release();
  server->listenWatch_ = g_unix_fd_add(server->listenFd_, G_IO_IN, &InstanceServer::onAcceptable, server.get());
  return server;
}

InstanceServer::~InstanceServer() {
  while (!peers_.empty()) drop(peers_.begin()->first);
  if (listenWatch_ != 0) g_source_remove(listenWatch_);
  if (listenFd_ >= 0) {
    // Still holding the lock, the socket is this instance's to remove.
    ::unlink(paths_.socket.c_str());
    ::close(listenFd_);
  }
  if (lockFd_ >= 0) ::close(lockFd_);
}

gboolean InstanceServer::onAcceptable(gint listenFd, GIOCondition, gpointer data) {
  auto* self = static_cast<InstanceServer*>(data);
  for (;;) {
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;  // EAGAIN: no one else waits
    }
    // Another user's process is not listened to.
    if (peerUid(fd) != ::getuid()) {
      ::close(fd);
      continue;
    }
    auto peer = std::make_unique<Peer>();
    peer->server = self;
    peer->fd = fd;
    peer->watch = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                &InstanceServer::onReadable, peer.get());
    peer->timeout = g_timeout_add_seconds(kPeerLimitSeconds, &InstanceServer::onPeerTimeout, peer.get());
    self->peers_.emplace(fd, std::move(peer));
  }
  return G_SOURCE_CONTINUE;
}

gboolean InstanceServer::onReadable(gint fd, GIOCondition, gpointer data) {
  auto* peer = static_cast<Peer*>(data);
  InstanceServer* self = peer->server;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      peer->bytes.append(buffer, static_cast<std::size_t>(n));
      if (peer->bytes.size() > kMaxHandoverBytes) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      auto message = decodeHandover(peer->bytes);
      if (!message) break;
      if (!message->has_value()) return G_SOURCE_CONTINUE;
      // The acknowledgement first: the second start may end while this
      // instance does what it was asked.
      (void)::send(fd, &kHandoverAck, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      Handover handover = std::move(**message);
      SecondLaunchHandler handler = self->handler_;
      self->drop(fd);
      if (handler) {
        handler(std::move(handover.args), std::move(handover.workingDirectory), std::move(handover.activationToken));
      }
      return G_SOURCE_REMOVE;
    }
    break;  // the peer closed before a whole message, or an error
  }
  self->drop(fd);
  return G_SOURCE_REMOVE;
}

gboolean InstanceServer::onPeerTimeout(gpointer data) {
  auto* peer = static_cast<Peer*>(data);
  peer->timeout = 0;
  peer->server->drop(peer->fd);
  return G_SOURCE_REMOVE;
}

void InstanceServer::drop(int fd) {
  auto found = peers_.find(fd);
  if (found == peers_.end()) return;
  std::unique_ptr<Peer> peer = std::move(found->second);
  peers_.erase(found);
  // Removing the source that is being dispatched is allowed; GLib lets it
  // finish its call.
  if (peer->watch != 0) g_source_remove(peer->watch);
  if (peer->timeout != 0) g_source_remove(peer->timeout);
  ::close(peer->fd);
}

Result<bool> GtkBackend::claimSingleInstance(SecondLaunchHandler onSecondLaunch) {
  if (!started_) return fail("single instance: the backend has not started");
  if (instance_) return fail("single instance: already claimed");
  auto paths = instancePaths(setup_.identifier);
  if (!paths) return fail(paths.error());
  gchar* cwd = g_get_current_dir();
  Handover thisStart{args_, cwd, launchActivationToken_};
  g_free(cwd);
  // The handler runs from the loop; the shell's handlers expect the main
  // thread, which is where the loop runs.
  auto server = InstanceServer::claim(*paths, thisStart, std::move(onSecondLaunch));
  if (!server) return fail(server.error());
  if (!*server) return false;
  instance_ = std::move(*server);
  return true;
}

}  // namespace tessaly::shell::internal
