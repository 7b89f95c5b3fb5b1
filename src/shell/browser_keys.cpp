#include "shell/browser_keys.h"

#include <array>
#include <cmath>

namespace tessaly::shell {
namespace {

struct KeyBinding {
  std::string_view key;
  bool control;
  bool alt;
  // The key is typed with Shift on common layouts ("+" on a US keyboard),
  // so Shift may be held or not.
  bool anyShift;
  BrowserCommand command;
};

constexpr KeyBinding kKeys[] = {
    {"p", true, false, false, BrowserCommand::Print},
    {"f", true, false, false, BrowserCommand::Find},
    {"plus", true, false, true, BrowserCommand::ZoomIn},
    {"equal", true, false, true, BrowserCommand::ZoomIn},
    {"KP_Add", true, false, true, BrowserCommand::ZoomIn},
    {"minus", true, false, false, BrowserCommand::ZoomOut},
    {"KP_Subtract", true, false, false, BrowserCommand::ZoomOut},
    {"0", true, false, false, BrowserCommand::ZoomReset},
    {"KP_0", true, false, false, BrowserCommand::ZoomReset},
    {"F11", false, false, false, BrowserCommand::ToggleFullscreen},
    {"Left", false, true, false, BrowserCommand::Back},
    {"Right", false, true, false, BrowserCommand::Forward},
    {"KP_Left", false, true, false, BrowserCommand::Back},
    {"KP_Right", false, true, false, BrowserCommand::Forward},
    // The keyboard's own browser keys.
    {"Back", false, false, false, BrowserCommand::Back},
    {"Forward", false, false, false, BrowserCommand::Forward},
};

// The steps browsers offer, from 30 % to 300 %.
constexpr std::array<double, 14> kLadder = {0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1,
                                            1.2, 1.33, 1.5, 1.7, 2.0, 2.4, 3.0};
// Levels this close count as equal: a level read back from a file, or one
// the engine rounded, still sits on its step.
constexpr double kSame = 0.005;

}  // namespace

std::optional<BrowserCommand> commandForKey(const KeyPress& press) {
  for (const KeyBinding& binding : kKeys) {
    if (binding.key == press.key && binding.control == press.control && binding.alt == press.alt &&
        (binding.anyShift || !press.shift)) {
      return binding.command;
    }
  }
  return std::nullopt;
}

bool actsBeforePage(BrowserCommand command) {
  return command == BrowserCommand::Back || command == BrowserCommand::Forward;
}

std::optional<BrowserCommand> commandForButton(unsigned button) {
  if (button == 8) return BrowserCommand::Back;
  if (button == 9) return BrowserCommand::Forward;
  return std::nullopt;
}

std::span<const double> zoomLadder() { return kLadder; }

double zoomStep(double level, bool larger) {
  if (!std::isfinite(level)) return 1.0;
  if (larger) {
    for (double step : kLadder) {
      if (step > level + kSame) return step;
    }
    return kLadder.back();
  }
  for (auto step = kLadder.rbegin(); step != kLadder.rend(); ++step) {
    if (*step < level - kSame) return *step;
  }
  return kLadder.front();
}

double restoredZoom(double level) {
  if (!std::isfinite(level) || level < kLadder.front() - kSame || level > kLadder.back() + kSame) return 1.0;
  return level;
}

}  // namespace tessaly::shell
