// An application the program lets go of is freed whole: nothing it keeps
// (handlers, services, state, listeners) holds it in a cycle. Under the
// address sanitizer the leak checker proves it, and proves that it would see
// an application that is not let go of.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "shell/facilities/autostart.h"
#include "shell/facilities/notifier.h"
#include "shell/facilities/opener.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define TESSALY_LEAK_CHECK 1
#endif

namespace tessaly::shell {
namespace {

#if defined(TESSALY_LEAK_CHECK)

// Kept out of sight of the leak checker's scan, which would otherwise find
// the pointer and count the object as reachable.
std::uintptr_t hidden = 0;
constexpr std::uintptr_t kMask = 0x5a5a5a5a5a5a5a5aULL;

template <class T>
void hide(T* object) {
  hidden = reinterpret_cast<std::uintptr_t>(object) ^ kMask;
}
template <class T>
T* unhide() {
  return reinterpret_cast<T*>(std::exchange(hidden, 0) ^ kMask);
}

// An application with everything that used to hold it: a window with its
// handlers, a tray icon, the services, state, a listener, a setup step, a
// queued task.
__attribute__((noinline)) void buildAndUse(bool leakIt) {
  Builder builder;
  builder.facility(std::make_unique<NotificationFacility>());
  builder.facility(std::make_unique<OpenerFacility>(std::vector<std::string>{"https"}));
  builder.facility(std::make_unique<AutostartFacility>());
  builder.setup([](App& app) -> Result<void> {
    WindowOptions options;
    options.view.label = "main";
    options.view.url = "index.html";
    options.onPageLoad = [](Window& window, const std::string&, PageLoadEvent) { (void)window.app().config(); };
    options.onNavigation = [](Window& window, const std::string&) { return window.app().onMainThread(); };
    auto window = app.createWindow(std::move(options));
    if (!window) return fail(window.error());
    app.listen<NetworkChanged>([weak = app.weak()](const NetworkChanged&) { (void)weak.lock(); });
    app.manage(std::make_shared<int>(7));
    return {};
  });
  testing::ShellHarness h;
  ASSERT_TRUE(h.build(std::move(builder)));
  ASSERT_TRUE(h.app->start(nullptr));
  h.backend->pump();
  ASSERT_TRUE(h.app->window("main"));
  h.app->emit(NetworkChanged{true});
  // A task the loop never runs stays in the backend's queue, which the
  // application owns.
  ASSERT_TRUE(h.app->queue([](App& app) { (void)app.config(); }));
  if (leakIt) hide(new App(*h.app));
}

TEST(Leaks, AnApplicationLetGoOfIsFreedAndOneKeptIsFound) {
  // A leak the checker must see, or it is not checking (detect_leaks=0).
  hide(new int(1));
  const bool checking = __lsan_do_recoverable_leak_check() != 0;
  delete unhide<int>();
  if (!checking) GTEST_SKIP() << "leak detection is off";

  buildAndUse(false);
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "an application let go of was not freed";

  buildAndUse(true);
  EXPECT_NE(__lsan_do_recoverable_leak_check(), 0) << "a leaked application went unseen";
  delete unhide<App>();
}

#else

TEST(Leaks, AnApplicationLetGoOfIsFreedAndOneKeptIsFound) { GTEST_SKIP() << "needs the address sanitizer"; }

#endif

}  // namespace
}  // namespace tessaly::shell
