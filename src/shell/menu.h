// A tray menu as a plain model: the program builds it, each backend draws it.
#pragma once

#include <string>
#include <vector>

namespace tessaly::shell {

struct MenuItem {
  enum class Kind { Action, Check, Separator };
  Kind kind = Kind::Action;
  std::string id;
  std::string label;
  bool enabled = true;
  bool checked = false;  // Check items only
};

using Menu = std::vector<MenuItem>;

}  // namespace tessaly::shell
