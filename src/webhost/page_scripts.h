// The three scripts put into every page of the main window: the font fix,
// the provider toolbar hider and the window chrome (the title bar). They are
// registered at document creation; what a page takes away later, they put
// back themselves, from within the page (their observers, and their
// listeners for the top document's load events), and their guards make
// repeated runs harmless.
#pragma once

#include <string>
#include <vector>

#include "shell/types.h"

namespace tessaly::webhost {

// The height of the title bar the window chrome script draws, in CSS pixels
// (its --kumulo-win-chrome-h).
inline constexpr int kTitleBarHeight = 28;

const std::string& fontFixScript();
const std::string& toolbarHiderScript();
const std::string& windowChromeScript();

// The document-creation scripts in their order: font fix and toolbar hider
// in every frame, window chrome in the main frame only and in the
// program's own script world, where the page cannot reach its messages.
std::vector<shell::UserScript> pageScripts();

// The font families the provider's pages name that the desktop lacks, each
// drawn in the desktop's own font of its kind (interface text or colour
// emoji), else in the Windows fonts the pages were made for. The main
// window's web view takes them (shell::WebViewSpec::fontAliases), for all
// its pages and frames; the font fix's style draws through them too (its
// "Helvetica Neue").
std::vector<shell::FontAlias> fontAliases(const shell::DesktopFonts& desktop);

}  // namespace tessaly::webhost
