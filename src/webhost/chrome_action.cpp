#include "webhost/chrome_action.h"

#include <array>
#include <utility>

#include "base/thread.h"
#include "trayshell/window_state.h"
#include "webhost/main_window.h"

namespace tessaly::webhost {
namespace {

constexpr std::array<std::pair<ChromeAction, std::string_view>, 5> kActionNames = {{
    {ChromeAction::Refresh, "refresh"},
    {ChromeAction::Minimize, "minimize"},
    {ChromeAction::Maximize, "maximize"},
    {ChromeAction::Close, "close"},
    {ChromeAction::Drag, "drag"},
}};

void withMainWindow(const shell::App& app, void (*apply)(const shell::Window&)) {
  if (auto window = app.window(kMainWindowLabel)) apply(*window);
}

void toggleMaximized(const shell::Window& window) {
  // A window whose state cannot be read is taken as not maximised.
  auto maximized = window.isMaximized();
  if (maximized && *maximized) {
    (void)window.unmaximize();
  } else {
    (void)window.maximize();
  }
}

}  // namespace

std::string_view chromeActionName(ChromeAction action) {
  for (const auto& [known, name] : kActionNames) {
    if (known == action) return name;
  }
  return {};
}

std::optional<ChromeAction> chromeActionNamed(std::string_view name) {
  for (const auto& [action, known] : kActionNames) {
    if (name == known) return action;
  }
  return std::nullopt;
}

std::optional<ChromeAction> readChromeAction(const Url& url) {
  const std::string_view path = url.pathname();
  const auto at = path.find(kChromeActionPath);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = path.substr(at + kChromeActionPath.size());
  return chromeActionNamed(rest.substr(0, rest.find('/')));
}

std::optional<ChromeAction> readChromeAction(std::string_view url) {
  auto parsed = Url::parse(url);
  if (!parsed) return std::nullopt;
  return readChromeAction(*parsed);
}

void runChromeAction(const shell::App& app, ChromeAction action, Url home) {
  switch (action) {
    case ChromeAction::Refresh:
      // The home page, not the current page again. A thread that cannot be
      // started drops the request like a failed navigation.
      (void)spawnDetached("chrome-refresh", [app, home = std::move(home)] { navigateMainWindow(app, home); });
      return;
    case ChromeAction::Minimize:
      (void)app.queue(
          [](shell::App& live) { withMainWindow(live, [](const shell::Window& w) { (void)w.minimize(); }); });
      return;
    case ChromeAction::Maximize:
      (void)app.queue([](shell::App& live) { withMainWindow(live, toggleMaximized); });
      return;
    case ChromeAction::Close:
      // The hide a close request of the window does: queued to the main
      // thread, at once here when it cannot be.
      trayshell::queueHideMainWindow(app);
      return;
    case ChromeAction::Drag:
      // Dropped, like the other window requests, when it cannot be queued
      // or the press is over by the time it runs: a move begun after the
      // release would leave the window stuck to the pointer.
      (void)app.queue(
          [](shell::App& live) { withMainWindow(live, [](const shell::Window& w) { (void)w.beginMoveDrag(); }); });
      return;
  }
}

}  // namespace tessaly::webhost
