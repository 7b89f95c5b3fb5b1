// Page zoom: the level the web view shows its pages at, within the zoom
// ladder's range, reported to the program when the user changed it.
#include <cmath>

#include "shell/browser_keys.h"
#include "shell/gtk/web_engine_impl.h"

namespace tessaly::shell::internal {

void setZoom(GtkView& view, double level, bool byUser) {
  const double kept = restoredZoom(level);
  const double before = webkit_web_view_get_zoom_level(view.webView);
  if (std::abs(kept - before) < 1e-9) return;
  webkit_web_view_set_zoom_level(view.webView, kept);
  // The page's title bar grows and shrinks with the page.
  placeFindBar(view);
  if (byUser && view.callbacks.zoomChanged) view.callbacks.zoomChanged(kept);
}

}  // namespace tessaly::shell::internal
