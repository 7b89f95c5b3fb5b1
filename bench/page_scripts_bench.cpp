// What the page scripts cost a page that changes its document heavily. The
// same page makes 10,000 DOM changes (100 bursts of 100 insertions and
// removals, one burst per animation frame) in two web views, one with the
// three page scripts registered as the main window has them, one without.
// Per frame the page times the scripts' re-checks of the frame together
// with its own burst and the mutation observers' callbacks it wakes; the
// sums of the two views are compared:
//
//   ratio = script time with the page scripts / script time without
//
// which should stay under 1.05 (the observers coalesce a burst into one
// check per frame, and a check that finds everything in place is one
// lookup and one string comparison). A third view holds just two empty
// mutation observers watching the document element the way the scripts'
// two do (its own children, childList without subtree): its time,
// observers_ms, is what that way of watching costs by itself, whatever the
// callbacks do.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSALY_BENCH=ON
//   cmake --build build-bench --target page_scripts_bench
//   tests/desktop-session build-bench/bench/page_scripts_bench --benchmark_repetitions=5
//         --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "shell/backend.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/linked_engine.h"
#include "webhost/page_scripts.h"

namespace {

using namespace tessaly;
using namespace std::chrono_literals;

// A page shaped like the hosted application's: a toolbar, panes and a list
// that grows and shrinks. `run(bursts, perBurst)` leaves the summed frame
// times in window.__benchResult.
constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>bench</title></head><body>
<header class="cloudos-toolbar app"><div class="toolbar-view">toolbar</div></header>
<div class="pane" style="height:100vh"><ul id="list"></ul></div>
<script>
window.run = (bursts, perBurst) => {
  window.__benchResult = undefined;
  const list = document.getElementById('list');
  let total = 0, done = 0, frameStart = 0;
  const stamp = () => { frameStart = performance.now(); };
  const burst = () => {
    // The next frame's stamp goes in before the observers ask for their
    // frame, so that the next measurement includes their re-checks.
    requestAnimationFrame(stamp);
    for (let i = 0; i < perBurst; i++) {
      const item = document.createElement('li');
      item.textContent = 'item ' + done + '.' + i;
      list.appendChild(item);
      if (list.childElementCount > 300) list.firstElementChild.remove();
    }
    // Runs after the observers' callbacks that this burst woke.
    queueMicrotask(() => {
      total += performance.now() - frameStart;
      if (++done === bursts) {
        requestAnimationFrame(() => { window.__benchResult = total; });
      } else {
        requestAnimationFrame(burst);
      }
    });
  };
  requestAnimationFrame(() => { stamp(); burst(); });
  return 'started';
};
</script>
</body></html>)";

constexpr int kBursts = 100;
constexpr int kPerBurst = 100;

struct Bench {
  std::unique_ptr<shell::Backend> backend;
  std::optional<shell::GtkBackendProbe> probe;
  std::map<std::string, bool> loaded;  // url -> finished
};

Bench& bench() {
  static Bench* instance = [] {
    auto* made = new Bench;
    made->backend = shell::makeGtkBackend({"page_scripts_bench"}, shell::linkedEngine);
    made->probe = shell::GtkBackendProbe::attach(*made->backend);
    auto assets = [](std::string_view path) -> std::optional<shell::Asset> {
      if (path != "/bench.html") return std::nullopt;
      return shell::Asset{"text/html", kPage};
    };
    auto started = made->backend->start({"org.tessalyproject.tessaly.bench", "tessaly", assets, "Tessaly"}, {});
    if (!started) throw std::runtime_error("start: " + started.error());
    return made;
  }();
  return *instance;
}

std::string evaluate(shell::WebViewId id, const std::string& script) {
  std::optional<Result<std::string>> result;
  bench().probe->evaluateForResult(id, script, [&](Result<std::string> value) { result = std::move(value); });
  if (!bench().probe->runUntil([&] { return result.has_value(); }, 30s) || !*result) {
    throw std::runtime_error("evaluate: " + (result && !*result ? result->error() : std::string("no answer")));
  }
  return **result;
}

// A shown window on the bench page, with or without the page scripts.
shell::WebViewId openView(bool withScripts) {
  shell::WebViewSpec spec;
  spec.label = withScripts ? "with" : "without";
  spec.url = "tessaly://localhost/bench.html";
  spec.width = 1280;
  spec.height = 800;
  spec.visible = true;
  if (withScripts) spec.scripts = webhost::pageScripts();
  bool finished = false;
  shell::WebViewCallbacks callbacks;
  callbacks.pageLoad = [&finished](shell::PageLoadEvent event, const std::string&) {
    if (event == shell::PageLoadEvent::Finished) finished = true;
  };
  auto id = bench().backend->createWebView(spec, std::move(callbacks));
  if (!id) throw std::runtime_error("createWebView: " + id.error());
  if (!bench().probe->runUntil([&] { return finished; }, 30s)) throw std::runtime_error("no load");
  if (withScripts) {
    if (evaluate(*id, "String(!!document.getElementById('kumulo-win-chrome'))") != "true") {
      throw std::runtime_error("the title bar is missing");
    }
  }
  return *id;
}

// Script time of one run of the page's bursts, in milliseconds.
double runBursts(shell::WebViewId id) {
  (void)bench().backend->show(id);
  evaluate(id, "run(" + std::to_string(kBursts) + ", " + std::to_string(kPerBurst) + ")");
  std::string total = "undefined";
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (total == "undefined") {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the page did not finish");
    bench().probe->runUntil([] { return false; }, 20ms);
    total = evaluate(id, "String(window.__benchResult)");
  }
  (void)bench().backend->hide(id);
  return std::stod(total);
}

void PageScripts_DomMutations(benchmark::State& state) {
  static const shell::WebViewId without = openView(false);
  static const shell::WebViewId with = openView(true);
  static const shell::WebViewId observersOnly = [] {
    const shell::WebViewId id = openView(false);
    evaluate(id,
             "for (let i = 0; i < 2; i++) new MutationObserver(() => {})"
             ".observe(document.documentElement, {childList: true}); 'ok'");
    return id;
  }();
  double withTotal = 0;
  double withoutTotal = 0;
  double observersTotal = 0;
  for (auto _ : state) {
    const double plain = runBursts(without);
    const double scripted = runBursts(with);
    withoutTotal += plain;
    withTotal += scripted;
    observersTotal += runBursts(observersOnly);
    state.SetIterationTime(scripted / 1000.0);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["without_ms"] = withoutTotal / iterations;
  state.counters["with_ms"] = withTotal / iterations;
  state.counters["observers_ms"] = observersTotal / iterations;
  state.counters["ratio"] = withoutTotal > 0 ? withTotal / withoutTotal : 0;
}

BENCHMARK(PageScripts_DomMutations)->Name("PageScripts/10000 DOM changes in 100 bursts")
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
