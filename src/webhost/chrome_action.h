// Chrome actions: the page's title bar asks for one by navigating to
// "/__kumulo_win_chrome__/<action>" on its own origin; the navigation and
// new-window handlers read the action from the address, cancel the request
// and carry the action out. "drag" is the press on the bar's empty filler:
// the window follows the pointer until the button is released.
#pragma once

#include <optional>
#include <string_view>

#include "base/url.h"
#include "shell/app.h"

namespace tessaly::webhost {

enum class ChromeAction { Refresh, Minimize, Maximize, Close, Drag };

inline constexpr std::string_view kChromeActionPath = "/__kumulo_win_chrome__/";

std::string_view chromeActionName(ChromeAction action);

// The action an address carries: the path segment right after the first
// "/__kumulo_win_chrome__/" in its path, when that is exactly one of
// "refresh", "minimize", "maximize", "close" or "drag". Scheme, host and port are
// not looked at; an address that does not parse carries none.
std::optional<ChromeAction> readChromeAction(const Url& url);
std::optional<ChromeAction> readChromeAction(std::string_view url);

// Carries an action out and returns at once: "refresh" sends the main window
// to `home` from a worker thread; minimise, maximise (or restore) and close
// (hide to the tray) are queued to the main thread, close running at once
// when it cannot be queued; drag queues the start of a pointer move, which
// the window only begins while the press that asked for it is still held.
// Nothing happens when there is no main window.
void runChromeAction(const shell::App& app, ChromeAction action, Url home);

}  // namespace tessaly::webhost
