// Desktop Entry files as the XDG desktop entry rules write them: the quoting
// of an Exec line and the escapes of a string value. Free of toolkit types,
// so that the rules can be tested as a table.
#pragma once

#include <filesystem>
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

}  // namespace tessaly::shell::internal
