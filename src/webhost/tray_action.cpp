#include "webhost/tray_action.h"

#include "signin/tasks.h"
#include "trayshell/window_state.h"
#include "webhost/main_window.h"
#include "webhost/site_permissions.h"

namespace tessaly::webhost {

void onTrayAction(const shell::App& app, const HomeUrl& home, std::string_view id) {
  if (id == "refresh") {
    navigateMainWindow(app, home.get());
  } else if (id == "sign-out") {
    // What the user allowed or denied the provider's pages belongs to the
    // sign-in that goes: the next user of this sign-in is asked afresh.
    forgetSitePermissions(app);
    // The copy is taken before the preference is cleared, so the window goes
    // back to the regional site it showed.
    signin::SignOutSteps steps;
    steps.clearHostPreference = [app] { clearHostPreference(app); };
    steps.showMainWindow = [app] { trayshell::queueShowMainWindow(app); };
    signin::startSignOutTask(app, home.get().href(), std::move(steps));
  }
}

}  // namespace tessaly::webhost
