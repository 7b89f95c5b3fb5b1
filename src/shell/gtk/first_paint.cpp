// Work that waits for the program's first frame: it runs once a window has
// painted, so that nothing holds up the first sight of the program.
#include "shell/gtk/gtk_backend_impl.h"

namespace tessaly::shell::internal {
namespace {

gboolean runWhatWaitedForPaint(gpointer backend) {
  static_cast<GtkBackend*>(backend)->runAfterFirstPaint();
  return G_SOURCE_REMOVE;
}

}  // namespace

void GtkBackend::afterFirstPaint(std::function<void()> task) {
  afterFirstPaint_.push_back(std::move(task));
  if (afterPaintSource_ != 0) return;
  if (painted_) {
    // Still not in the way of what the caller does next (a web view's
    // first load).
    afterPaintSource_ = g_idle_add(runWhatWaitedForPaint, this);
    return;
  }
  afterPaintSource_ = g_timeout_add(kFirstPaintWait, runWhatWaitedForPaint, this);
}

void GtkBackend::windowPainted() {
  if (painted_) return;
  painted_ = true;
  if (afterPaintSource_ == 0) return;
  // The frame is finished and sent to the display on the way back to the
  // loop; the waiting work comes after.
  g_source_remove(afterPaintSource_);
  afterPaintSource_ = g_idle_add(runWhatWaitedForPaint, this);
}

void GtkBackend::runAfterFirstPaint() {
  afterPaintSource_ = 0;
  painted_ = true;
  std::vector<std::function<void()>> tasks = std::move(afterFirstPaint_);
  afterFirstPaint_.clear();
  for (auto& task : tasks) task();
}

}  // namespace tessaly::shell::internal
