#include "shell/gtk/desktop_entry.h"

namespace tessaly::shell::internal {
namespace {

// The characters that make an argument need quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
// Inside quotes, these are escaped with a backslash.
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

}  // namespace

std::string quoteExecArgument(std::string_view argument) {
  const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  for (char c : argument) {
    if (c == '%') {
      out += "%%";
    } else {
      if (quote && kEscapedInQuotes.find(c) != std::string_view::npos) out += '\\';
      out += c;
    }
  }
  if (quote) out += '"';
  return out;
}

std::string escapeStringValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    switch (value[i]) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default: out += value[i];
    }
  }
  return out;
}

std::string autostartEntry(std::string_view name, const std::filesystem::path& program,
                           const std::vector<std::string>& args) {
  std::string exec = quoteExecArgument(program.string());
  for (const auto& arg : args) exec += ' ' + quoteExecArgument(arg);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + escapeStringValue(name) + "\n"
         "Exec=" + escapeStringValue(exec) + "\n"
         "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace tessaly::shell::internal
