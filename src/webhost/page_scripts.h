// The three scripts put into every page of the main window: the font fix,
// the provider toolbar hider and the window chrome (the title bar). They are
// registered at document creation and evaluated again on every page load;
// their guards make repeated runs harmless.
#pragma once

#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/types.h"

namespace tessaly::webhost {

// The texts, with the build's font aliases put in.
const std::string& fontFixScript();
const std::string& toolbarHiderScript();
const std::string& windowChromeScript();

// The document-creation scripts in their order: font fix and toolbar hider
// in every frame, window chrome in the main frame only.
std::vector<shell::UserScript> pageScripts();

// Evaluates the three scripts in the window's top-level document, in order;
// failures are dropped.
void evaluatePageScripts(const shell::Window& window);

}  // namespace tessaly::webhost
