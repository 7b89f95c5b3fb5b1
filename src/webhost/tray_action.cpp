#include "webhost/tray_action.h"

#include "webhost/main_window.h"

namespace tessaly::webhost {

std::string_view trayActionId(std::string_view payload) {
  while (!payload.empty() && payload.front() == '"') payload.remove_prefix(1);
  while (!payload.empty() && payload.back() == '"') payload.remove_suffix(1);
  return payload;
}

void onTrayAction(const shell::App& app, const HomeUrl& home, std::string_view payload) {
  const std::string_view id = trayActionId(payload);
  if (id == "refresh") {
    navigateMainWindow(app, home.get());
  } else if (id == "sign-out") {
    // Signing out clears the cookies and the stored sign-in before it sends
    // the window home; that task belongs to the cookie lifecycle, which is
    // not part of the program yet, so the item does nothing for now.
  }
}

}  // namespace tessaly::webhost
