// The provider's pages' own notifications (new Notification(...)) shown as
// desktop notifications of the program. A click brings the main window
// forward and is handed to the page; when the page closes its notification,
// the desktop's goes too.
#pragma once

#include "shell/app.h"
#include "shell/types.h"

namespace tessaly::webhost {

// Shows `notification` when the page's site is allowed to notify (the
// remembered answer of SitePermissions); anything else is dropped. Main
// thread.
void onPageNotification(const shell::App& app, shell::PageNotification notification);

}  // namespace tessaly::webhost
