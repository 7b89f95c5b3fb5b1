// Chrome actions: the page's title bar asks for one by posting its name to
// the program from the program's own script world ("refresh", "minimize",
// "maximize", "close"; "drag" is the press on the bar's empty filler: the
// window follows the pointer until the button is released). The page's own
// scripts and the frames inside it cannot post there, so nothing but the
// title bar of the top document acts on the window. Navigations to the
// older chrome-action path "/__kumulo_win_chrome__/<action>" are cancelled
// and do nothing: any frame can start one.
#pragma once

#include <optional>
#include <string_view>

#include "base/url.h"
#include "shell/app.h"

namespace tessaly::webhost {

enum class ChromeAction { Refresh, Minimize, Maximize, Close, Drag };

inline constexpr std::string_view kChromeActionPath = "/__kumulo_win_chrome__/";

std::string_view chromeActionName(ChromeAction action);

// The action a title bar message names: exactly one of the names above.
std::optional<ChromeAction> chromeActionNamed(std::string_view name);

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
