/*
 * Reads the page zoom from the extra settings and writes it back, passing the level through the
 * same range check both ways.
 */
#include "webhost/page_zoom.h"

#include <cmath>
#include <string>

#include "base/diag.h"
#include "shell/browser_keys.h"
#include "trayshell/tray_state.h"

namespace tessaly::webhost {

double startingZoom(const std::optional<nlohmann::json>& stored) {
  if (!stored || !stored->is_number()) return 1.0;
  return shell::restoredZoom(stored->get<double>());
}

double storedZoom(const shell::App& app) {
  return startingZoom(trayshell::extraSetting(app, kZoomPreferenceKey));
}

void saveZoom(const shell::App& app, double level) {
  const double kept = shell::restoredZoom(level);
  auto saved = trayshell::editExtraSettings(app, [kept](trayshell::ExtraSettings& keys) {
    const std::string key(kZoomPreferenceKey);
    auto found = keys.find(key);
    // The default size is stored as no key at all: with 1.25 in the file, saving 1.0 erases it,
    // and saving 1.0 again changes nothing.
    if (std::abs(kept - 1.0) < 1e-9) {
      if (found == keys.end()) return false;
      keys.erase(found);
      return true;
    }
    // The type is tested first because reading a non-number as a double throws; such a value is
    // simply overwritten.
    if (found != keys.end() && found->second.is_number() && found->second.get<double>() == kept) return false;
    keys[key] = kept;
    return true;
  });
  if (!saved) diag("kumulo", "save page zoom: " + saved.error());
}

}  // namespace tessaly::webhost
