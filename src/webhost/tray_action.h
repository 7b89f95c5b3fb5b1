// The web host's answer to the tray menu's own items, which reach it as the
// application event "tray:action" (trayshell::TrayAction).
#pragma once

#include <string_view>

#include "shell/app.h"
#include "webhost/home_url.h"

namespace tessaly::webhost {

// "refresh" loads the home page (not the current page again); "sign-out"
// signs the user out; other ids do nothing.
void onTrayAction(const shell::App& app, const HomeUrl& home, std::string_view itemId);

}  // namespace tessaly::webhost
