// The program's one window: a borderless web view on the built-in start
// page, with the provider-facing user agent and its own data folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/url.h"
#include "shell/app.h"
#include "trayshell/tray_state.h"
#include "webhost/home_url.h"
#include "webhost/navigation.h"

namespace tessaly::webhost {

using trayshell::kMainWindowLabel;
inline constexpr std::string_view kStartPage = "index.html";
inline constexpr int kMainWindowWidth = 1280;
inline constexpr int kMainWindowHeight = 800;
inline constexpr shell::Rgba kOpaqueWhite{255, 255, 255, 255};

// The start page (src/app/assets/index.html) as the shell draws it over the
// main window until the web view has painted: its text and colours.
shell::Placeholder startPagePlaceholder();

// The web view's data folder: "webview" in the application data folder, or
// in the current folder when there is no application data folder.
std::filesystem::path webViewDataDir(const shell::App& app);

// The cookie lifecycle's tasks as the main window's handlers start them:
// the sign-in navigation, the return home and the cookie save, each on a
// worker thread of its own.
LifecycleTasks lifecycleTasks();

// Creates the main window, hidden, with its page scripts and its page-load,
// navigation, new-window and download handlers, then makes it borderless
// with a shadow on a white background. Must run on the main thread. An error
// is the shell's. The handlers start `tasks`; the first form gives them the
// cookie lifecycle's own.
Result<shell::Window> buildMainWindow(const shell::App& app, const std::string& title,
                                      std::shared_ptr<HomeUrl> home);
Result<shell::Window> buildMainWindow(const shell::App& app, const std::string& title,
                                      std::shared_ptr<HomeUrl> home, LifecycleTasks tasks);

// The main window's options as buildMainWindow creates it: label, first
// page, size, user agent, data folder, page scripts and handlers.
shell::WindowOptions mainWindowOptions(const shell::App& app, const std::string& title,
                                      std::shared_ptr<HomeUrl> home, LifecycleTasks tasks);

// Turns the system frame off and the shadow on; failures are dropped.
void makeBorderless(const shell::Window& window);

// Sends the main window to `url`; nothing when there is no main window, and
// a failed navigation is dropped.
void navigateMainWindow(const shell::App& app, const Url& url);

}  // namespace tessaly::webhost
