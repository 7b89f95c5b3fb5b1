// The web host's answer to the tray menu's own items, which reach it as the
// application event "tray:action".
#pragma once

#include <string_view>

#include "shell/app.h"
#include "webhost/home_url.h"

namespace tessaly::webhost {

inline constexpr std::string_view kTrayActionEvent = "tray:action";

// The item id in an event payload: the payload with every leading and
// trailing double quote removed, so the JSON string "\"refresh\"" and the
// bare text "refresh" name the same item.
std::string_view trayActionId(std::string_view payload);

// "refresh" loads the home page (not the current page again); "sign-out"
// signs the user out; other ids do nothing.
void onTrayAction(const shell::App& app, const HomeUrl& home, std::string_view payload);

}  // namespace tessaly::webhost
