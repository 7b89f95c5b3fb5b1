// Starts https_server.py on 127.0.0.1 and an ephemeral port for one test
// suite. The server ends when this object closes its standard input, and
// also when the test process dies, since the pipe closes then too.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

extern char** environ;

namespace tessaly::updates::testing {

class HttpsServer {
 public:
  HttpsServer(const std::filesystem::path& dir, const std::filesystem::path& certificate,
              const std::filesystem::path& key)
      : routes_(dir / "routes.json"), log_(dir / "requests.log") {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> storage = {TESSALY_TEST_PYTHON, TESSALY_TEST_SERVER_SCRIPT, certificate.string(),
                                        key.string(), routes_.string(), log_.string()};
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    if (spawned != 0) {
      ::close(out[0]);
      throw std::runtime_error("cannot start the test server");
    }
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (line.empty()) throw std::runtime_error("the test server did not start");
    port_ = std::stoi(line);
    clearLog();
  }

  ~HttpsServer() {
    ::close(stdin_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }

  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& pathAndQuery) const { return origin() + pathAndQuery; }

  // Replaces the routes; the server reads them at every request.
  void setRoutes(const nlohmann::json& routes) const {
    const auto tmp = routes_.string() + ".tmp";
    tessaly::testing::writeFile(tmp, routes.dump());
    std::filesystem::rename(tmp, routes_);
  }

  void clearLog() const { tessaly::testing::writeFile(log_, ""); }

  // The requests since the last clearLog(), oldest first: {"path", "headers"}.
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    }
    return out;
  }

  std::vector<std::string> requestedPaths() const {
    std::vector<std::string> out;
    for (const auto& request : requests()) out.push_back(request.at("path").get<std::string>());
    return out;
  }

 private:
  std::filesystem::path routes_;
  std::filesystem::path log_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens: bound but never listening, so a
// connection is refused at once and no other program can take the port while
// this object lives.
class RefusedPort {
 public:
  RefusedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot bind a local port");
    }
    port_ = ntohs(address.sin_port);
  }
  ~RefusedPort() { ::close(fd_); }
  RefusedPort(const RefusedPort&) = delete;
  RefusedPort& operator=(const RefusedPort&) = delete;

  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace tessaly::updates::testing
