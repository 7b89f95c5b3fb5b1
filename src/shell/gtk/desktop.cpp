// Desktop facilities of the GTK backend: tray, single instance, start at
// login, opener and native opacity. Being filled in; until then each
// reports that it is not available.
#include "shell/gtk/gtk_backend_impl.h"

namespace tessaly::shell::internal {

namespace {
const char* const kNotYet = "not available on this backend yet";
}

Result<void> GtkBackend::setWindowAlpha(WebViewId, std::uint8_t) { return fail(kNotYet); }
Result<TrayId> GtkBackend::createTray(const TraySpec&, TrayCallbacks) { return fail(kNotYet); }
Result<void> GtkBackend::setTrayMenu(TrayId, const Menu&) { return fail(kNotYet); }
Result<void> GtkBackend::setTrayVisible(TrayId, bool) { return fail(kNotYet); }
void GtkBackend::destroyTray(TrayId) {}
Result<bool> GtkBackend::claimSingleInstance(SecondLaunchHandler) { return fail(kNotYet); }
Result<void> GtkBackend::setAutostart(bool, const std::vector<std::string>&) { return fail(kNotYet); }
Result<bool> GtkBackend::isAutostartEnabled() { return fail(kNotYet); }
Result<void> GtkBackend::openUrl(const std::string&) { return fail(kNotYet); }

}  // namespace tessaly::shell::internal
