// Desktop Entry files as the XDG desktop entry rules write them: the quoting
// of an Exec line and the escapes of a string value. Free of toolkit types,
// so that the rules can be tested as a table.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::shell::internal {

// One argument of an Exec line: as it is when it holds no reserved
// character, otherwise in double quotes with '"', '`', '$' and '\' escaped;
// '%' is doubled either way, so that no argument reads as a field code.
std::string quoteExecArgument(std::string_view argument);

// A value of type string: backslash, newline, tab and carriage return
// escaped, and a leading space written "\s".
std::string escapeStringValue(std::string_view value);

// The whole autostart entry that starts `program` with `args` at login.
std::string autostartEntry(std::string_view name, const std::filesystem::path& program,
                           const std::vector<std::string>& args);

// The entry that replaces `existing` so that it starts `program` with
// `args`, or nothing when its Exec line does that already. A desktop's
// switch that turned the entry off (Hidden, X-GNOME-Autostart-enabled)
// carries over.
std::optional<std::string> refreshedAutostartEntry(std::string_view existing, std::string_view name,
                                                   const std::filesystem::path& program,
                                                   const std::vector<std::string>& args);

// The program as the user starts it, for an Exec line. `exe` is what
// /proc/self/exe reads: the file itself, all links resolved, with
// " (deleted)" once a package upgrade has replaced it. `argv0` is the
// command line's first word, found through `pathVariable` when it has no
// slash, relative to `workingDirectory` otherwise. It is the answer when
// it names the same file, so that a start through a link (/usr/bin/tessaly
// -> /opt/...) keeps the link; otherwise `exe` without the suffix.
std::filesystem::path launchedProgram(std::string_view exe, std::string_view argv0, std::string_view pathVariable,
                                      const std::filesystem::path& workingDirectory);

}  // namespace tessaly::shell::internal
