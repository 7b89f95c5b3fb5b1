// What one turn of the cookie poll costs on the GTK backend: a worker asks
// the main thread for every cookie of the main web view (WebKit's network
// process answers over IPC), keeps the provider's and fingerprints them.
// The web view holds 50 provider cookies and 200 of other sites, more than
// a signed-in user has. CPU time is the whole process's (worker and main
// loop); network_cpu_us is the WebKit network process's share per poll.
// "full save" is the poll's save as it runs when nothing changed, which also
// reads and parses cookies.json.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSALY_BENCH=ON
//   cmake --build build-bench --target cookie_poll_bench
//   tests/desktop-session build-bench/bench/cookie_poll_bench --benchmark_repetitions=5
//         --benchmark_report_aggregates_only=true
#include <dirent.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/oneshot.h"
#include "shell/app.h"
#include "shell/cookie_jar.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/linked_engine.h"
#include "signin/cookie_store.h"
#include "signin/lifecycle.h"

namespace {

using namespace tessaly;
using namespace std::chrono_literals;

// A token-sized value, as the provider's sign-in cookies carry.
std::string value(int i) {
  std::string text = "v" + std::to_string(i) + "-";
  while (text.size() < 120) text += "0123456789abcdef";
  return text.substr(0, 120);
}

std::vector<signin::StoredCookie> cookies() {
  const std::int64_t expires =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
      86400;
  const char* providerDomains[] = {".veltra.test", ".veltracloud.test", "app.veltracloud.test", ".veltra-cn.test",
                                   "www.veltracloud-cn.test"};
  std::vector<signin::StoredCookie> all;
  for (int i = 0; i < 50; ++i) {
    std::string name = i == 0 ? "X-VELTRA-WEBAUTH-TOKEN" : "provider" + std::to_string(i);
    all.push_back({"", name, value(i), providerDomains[i % 5], "/", true, true, expires, "lax"});
  }
  for (int i = 0; i < 200; ++i) {
    all.push_back({"", "other" + std::to_string(i), value(i), "site" + std::to_string(i % 40) + ".example", "/",
                   true, false, expires, "lax"});
  }
  return all;
}

// CPU time in clock ticks of the process named `comm` among our children.
long childCpuTicks(const std::string& comm) {
  long ticks = 0;
  const pid_t self = ::getpid();
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return 0;
  while (dirent* entry = ::readdir(proc)) {
    std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    auto open = line.find('(');
    auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid != self || line.substr(open + 1, close - open - 1) != comm) continue;
    long skip = 0;
    for (int field = 0; field < 9; ++field) rest >> skip;  // pgrp ... cmajflt
    long utime = 0;
    long stime = 0;
    rest >> utime >> stime;
    ticks += utime + stime;
  }
  ::closedir(proc);
  return ticks;
}

void networkShare(benchmark::State& state, long before) {
  const long ticks = childCpuTicks("WebKitNetworkPr") - before;
  const double micros = static_cast<double>(ticks) * 1e6 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  state.counters["network_cpu_us"] = benchmark::Counter(micros / static_cast<double>(state.iterations()));
}

void registerBenchmarks(shell::App app, shell::Window window) {
  benchmark::RegisterBenchmark("CookiePoll/listing+fingerprint", [app, window](benchmark::State& state) {
    const signin::CookieLister lister = signin::cookieListerOf(window);
    const long before = childCpuTicks("WebKitNetworkPr");
    for (auto _ : state) {
      auto provider = signin::collectProviderCookies(lister, app.clock().wallNow());
      if (!provider || provider->size() != 50) {
        state.SkipWithError("the listing did not give the 50 provider cookies");
        break;
      }
      benchmark::DoNotOptimize(signin::cookieFingerprint(*provider));
    }
    networkShare(state, before);
  })->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

  benchmark::RegisterBenchmark("CookiePoll/full save, nothing changed", [app, window](benchmark::State& state) {
    auto store = signin::cookieStore(app);
    const signin::CookieLister lister = signin::cookieListerOf(window);
    if (auto first = signin::saveCookies(*store, lister); !first) state.SkipWithError(first.error().c_str());
    const long before = childCpuTicks("WebKitNetworkPr");
    for (auto _ : state) {
      if (auto saved = signin::saveCookies(*store, lister); !saved) {
        state.SkipWithError(saved.error().c_str());
        break;
      }
    }
    networkShare(state, before);
  })->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char pattern[] = "/tmp/tessaly-cookie-bench.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path folder = pattern;
  ::setenv("XDG_DATA_HOME", folder.c_str(), 1);

  shell::Builder builder;
  builder.setup([folder](shell::App& app) -> Result<void> {
    shell::WindowOptions options;
    options.view.label = "main";
    options.view.url = "index.html";
    options.view.visible = false;
    options.view.dataDirectory = folder / "webview";
    auto window = app.createWindow(std::move(options));
    if (!window) return fail(window.error());
    return {};
  });
  auto assets = [](std::string_view) -> std::optional<shell::Asset> {
    return shell::Asset{"text/html", "<!doctype html><html><body>bench</body></html>"};
  };
  auto app = builder.build(shell::AppConfig{"Tessaly", "2.0.6", "org.tessalyproject.tessaly.bench", assets},
                           shell::makeGtkBackend({"cookie_poll_bench"}, shell::linkedEngine));
  if (!app) {
    std::fprintf(stderr, "build: %s\n", app.error().c_str());
    return 1;
  }
  int status = 0;
  auto started = app->start([](shell::App&, shell::RunEvent&) {});
  if (!started) return 1;

  // The benchmarks run on a worker, as the poll does; the loop answers on
  // this (the main) thread.
  std::thread bench([&app = *app, &status] {
    std::optional<shell::Window> window;
    while (!(window = app.window("main"))) std::this_thread::sleep_for(10ms);
    auto applied = signin::applyCookiesToWebView(*window, cookies());
    if (!applied || *applied != 250) {
      std::fprintf(stderr, "seeding: %s\n", applied ? "not every cookie went in" : applied.error().c_str());
      status = 1;
    } else {
      registerBenchmarks(app, *window);
      benchmark::RunSpecifiedBenchmarks();
    }
    app.exit(0);
  });
  app->runLoop();
  bench.join();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder);
  return status;
}
