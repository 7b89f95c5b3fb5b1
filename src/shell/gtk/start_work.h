// The part of the backend's start that needs neither GTK nor the display:
// fontconfig's configuration and font caches read, and the product icon
// decoded and scaled for the windows and the tray. A worker does it while
// GTK opens the display and the program's own start goes on, which takes
// longer, so that none of it lies between the program's start and its
// window's first frame. Private to src/shell/gtk.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/oneshot.h"
#include "base/result.h"
#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/tray_sni.h"

namespace tessaly::shell::internal {

// The product icon, ready for the windows.
struct PreparedIcon {
  // The picture at its own size; null when the bytes are not a PNG.
  ObjectPtr<GdkPixbuf> picture;
  // What windows and dialogs without an icon of their own carry.
  std::vector<ObjectPtr<GdkPixbuf>> windowSizes;
};

using TrayPixmaps = Result<std::vector<IconPixmap>>;

// How long the main thread waits for an answer before it does the work
// itself: the work takes a few milliseconds, and a worker that a loaded
// machine holds up should not hold the window up for long.
inline constexpr std::chrono::milliseconds kStartWorkWait{2000};

// The same work on whichever thread calls it: the icon of `png` for the
// windows, and what a tray icon of the same bytes offers its panel, from
// the picture decoded (for bytes that are no PNG, a null picture: the
// tray's reason to refuse them).
PreparedIcon prepareIcon(const std::string& png);
TrayPixmaps prepareTrayPixmaps(GdkPixbuf* picture, const std::string& png);

// Answers for the start's work, in the order the start needs them and the
// worker gives them: the fonts, once fontconfig has read its files (the
// first font lookup, before the first window); the windows' icon (the
// first window); the tray's images (the tray icon, made after it).
struct StartWork {
  Receiver<bool> fonts;
  std::optional<Receiver<PreparedIcon>> icon;  // none when there is no icon
  std::optional<Receiver<TrayPixmaps>> trayPixmaps;  // as `icon`
};

// Starts `task` on a thread of its own; fails when no thread can be made.
using StartWorker = std::function<Result<void>(std::function<void()> task)>;

// Starts the work on a thread of its own; without one it is done here,
// before the call returns. The picture types that the work uses are
// registered on the calling thread first (GType's registration on the
// worker could wait for ever on the main thread's, start_work.cpp).
StartWork beginStartWork(std::optional<std::string> iconPng);
// The same on the thread that `startWorker` makes (a test's holds the work
// back).
StartWork beginStartWork(std::optional<std::string> iconPng, const StartWorker& startWorker);

}  // namespace tessaly::shell::internal
