// Font aliases for the pages of a web context. The engine looks every font
// family up in fontconfig inside its web processes, so an alias is a
// fontconfig rule there: the program hands the rules to its extension of
// the web processes (web_process_extension.cpp), which adds them to the
// process's fontconfig before the first page. One rule set holds for all
// pages and frames, where font faces in a style sheet would be made again
// for every document.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "shell/types.h"

namespace tessaly::shell::internal {

// The file of the extension, in a folder of its own: the engine opens every
// module of the folder it is given.
inline constexpr const char* kWebProcessExtension = "web-process/tessaly-web-process.so";

// A fontconfig configuration in which each alias's family stands, strongly
// bound, for its stand-ins in order. Names that XML cannot carry (control
// characters, bytes that are not UTF-8) are left out, with what remains of
// their alias kept.
std::string fontconfigAliases(const std::vector<FontAlias>& aliases);

// The web processes that `context` starts from now on take `aliases`
// (nothing to do for none). When the extension is missing from the
// program's files the pages keep the engine's own choice of fonts, and a
// diagnostic line says so.
void aliasFonts(WebKitWebContext* context, const std::vector<FontAlias>& aliases);

}  // namespace tessaly::shell::internal
