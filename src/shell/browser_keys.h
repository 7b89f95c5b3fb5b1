// What a desktop user expects of a web app's window beyond the page itself:
// the browser's keys and mouse buttons for print, zoom, find in page,
// fullscreen and going back and forward, and the zoom ladder. Plain data
// and pure functions; a backend whose web view has none of this built in
// turns its input events into a `KeyPress` or a button number and carries
// the command out.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace tessaly::shell {

enum class BrowserCommand {
  Print,
  ZoomIn,
  ZoomOut,
  ZoomReset,
  Find,
  ToggleFullscreen,
  Back,
  Forward,
};

// A key press as the keyboard gave it: the key's name as X11 keysyms name
// them ("p", "plus", "KP_Add", "F11", "Left"; letters in lower case) and
// the modifiers held.
struct KeyPress {
  std::string_view key;
  bool control = false;
  bool shift = false;
  bool alt = false;
};

// The command a key press stands for, if any. Keys with other modifiers
// (Ctrl+Alt+P, Ctrl+Shift+F) stay the page's.
std::optional<BrowserCommand> commandForKey(const KeyPress& press);

// Whether the window acts on the command's keys before the page sees them.
// Going back and forward does, as browsers keep those keys for themselves:
// no page can keep the user from leaving it. Every other key goes to the
// page first, and acts only when the page leaves it.
bool actsBeforePage(BrowserCommand command);

// The command of a mouse button (X11 numbering: 8 back, 9 forward).
std::optional<BrowserCommand> commandForButton(unsigned button);

// The zoom levels the keys and the wheel step through, smallest first;
// 1.0 is the page's own size.
std::span<const double> zoomLadder();
// The next level of the ladder above or below `level`; a level between two
// steps goes to the nearer step in that direction, and the ends stay.
double zoomStep(double level, bool larger);
// A level read back from storage, made safe to apply: not a finite number,
// or outside the ladder's range, gives 1.0.
double restoredZoom(double level);

}  // namespace tessaly::shell
