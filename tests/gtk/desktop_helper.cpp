// A small program for the desktop tests, run as a process of its own:
//
//   desktop_helper <identifier> [args...]
//       the application on the GTK backend with the single-instance
//       facility: prints "primary" once it runs, and a line
//       "second-launch <json>" for each start handed over to it;
//   desktop_helper --hand-over-raw <socket> [args...]
//       sends a hand-over message to <socket> without any check of its own
//       and prints what came back: "ack", "closed" or "no answer";
//   desktop_helper --autostart <identifier> [args...]
//       writes the start-at-login entry for itself with `args`;
//   desktop_helper --record <file> [args...]
//       writes its command line to <file> as a JSON array (the program a
//       desktop entry starts).
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.h"
#include "shell/facilities/single_instance.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/linked_engine.h"
#include "shell/gtk/handover.h"

namespace {

using namespace tessaly;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

int handOverRaw(const std::string& socketPath, const std::vector<std::string>& args) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    say(std::string("connect failed: ") + std::strerror(errno));
    return 1;
  }
  const std::string message = shell::internal::encodeHandover({args, "/"});
  if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) {
    say("closed");
    return 0;
  }
  pollfd entry{fd, POLLIN, 0};
  if (::poll(&entry, 1, 10000) <= 0) {
    say("no answer");
    return 0;
  }
  char reply = 0;
  say(::recv(fd, &reply, 1, 0) == 1 && reply == shell::internal::kHandoverAck ? "ack" : "closed");
  return 0;
}

int writeAutostart(const std::string& identifier, const std::vector<std::string>& args) {
  auto backend = shell::makeGtkBackend({"desktop_helper"}, shell::linkedEngine);
  if (auto started = backend->start(shell::BackendSetup{identifier, "tessaly", {}, "Desktop Helper"}, {});
      !started) {
    say("start failed: " + started.error());
    return 1;
  }
  auto written = backend->setAutostart(true, args);
  say(written ? "written" : "failed: " + written.error());
  return written ? 0 : 1;
}

int record(const std::string& file, const std::vector<std::string>& argv) {
  std::ofstream(file + ".tmp") << nlohmann::json(argv).dump();
  // Whole or not at all, for a reader that polls for the file.
  return std::rename((file + ".tmp").c_str(), file.c_str()) == 0 ? 0 : 1;
}

int runInstance(const std::vector<std::string>& args) {
  shell::Builder builder;
  builder.args(args)
      .facility(std::make_unique<shell::SingleInstanceFacility>(
          [](shell::App&, std::vector<std::string> handed, std::string cwd, std::string token) {
            say("second-launch " + nlohmann::json{{"args", handed}, {"cwd", cwd}, {"token", token}}.dump());
          }))
      .setup([](shell::App&) -> Result<void> {
        say("primary");
        return {};
      });
  shell::AppConfig config{"Desktop Helper", "1.0", args[1], nullptr};
  auto app = builder.build(std::move(config), shell::makeGtkBackend(args, shell::linkedEngine));
  if (!app) {
    std::fprintf(stderr, "[helper] %s\n", app.error().c_str());
    return 2;
  }
  app->run([](shell::App&, shell::RunEvent&) {});
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (args.size() >= 3 && args[1] == "--hand-over-raw") return handOverRaw(args[2], {args.begin() + 3, args.end()});
  if (args.size() >= 3 && args[1] == "--autostart") return writeAutostart(args[2], {args.begin() + 3, args.end()});
  if (args.size() >= 3 && args[1] == "--record") return record(args[2], args);
  if (args.size() >= 2) return runInstance(args);
  std::fputs("usage: desktop_helper <identifier> [args...]\n", stderr);
  return 2;
}
