/*
 * Two flags steer an exit request: the quitting flag in the application state and exitIntercepted,
 * claimed by the first request held back. The worker raises the quitting flag before it saves, so
 * the exit it asks for at the end is let through.
 */
#include "webhost/run_event.h"

#include "base/thread.h"
#include "signin/lifecycle.h"
#include "trayshell/quitting.h"

namespace tessaly::webhost {
namespace {

bool quitting(const shell::App& app) {
  auto flag = app.tryState<trayshell::QuittingFlag>();
  return flag && flag->value.load();
}

}  // namespace

shell::RunEventHandler makeRunEventHandler(std::atomic<bool>& exitIntercepted,
                                           PersistBeforeExit persist) {
  return [&exitIntercepted, persist = std::move(persist)](shell::App& app,
                                                          shell::RunEvent& event) {
    if (event.kind != shell::RunEvent::Kind::ExitRequested) return;
    // The quitting test comes first, so a request passed by it leaves exitIntercepted unclaimed.
    // The exchange lets just one of several concurrent requests see false.
    if (quitting(app) || exitIntercepted.exchange(true)) return;

    event.preventExit();
    // A worker that cannot start leaves the exit held back; the flag is
    // claimed, so the next request goes ahead.
    (void)spawnDetached("exit-persist", [app, persist] {
      if (auto flag = app.tryState<trayshell::QuittingFlag>()) flag->value.store(true);
      if (persist) persist(app);
      app.exit(0);
    });
  };
}

shell::RunEventHandler runEventHandler() {
  static std::atomic<bool> exitIntercepted{false};
  return makeRunEventHandler(exitIntercepted, [](const shell::App& app) { signin::saveMainWindowCookies(app); });
}

}  // namespace tessaly::webhost
