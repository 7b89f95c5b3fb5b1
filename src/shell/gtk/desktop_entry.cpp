/*
 * Turns a program path and its arguments into the text of an autostart entry, and keeps such an
 * entry current. Text passes through two layers: an argument is first quoted for the Exec line,
 * and the finished line is then escaped as a string value. Refreshing builds a new entry, compares
 * its Exec value with the old one and copies over the old off switches. Finding the path under
 * which the program was started is a separate step that looks at the file system.
 */
#include "shell/gtk/desktop_entry.h"

namespace tessaly::shell::internal {
namespace {

// The characters that make an argument need quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
// Inside quotes, these are escaped with a backslash.
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

}  // namespace

// An empty argument needs its quotes, or it would vanish from the line. For example, a$b becomes
// "a\$b", and 50% becomes 50%% without quotes.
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

namespace {

constexpr std::string_view kEnabledLine = "X-GNOME-Autostart-enabled=true\n";

// The value of the first "key=" line of `entry`, as written.
std::optional<std::string_view> valueOf(std::string_view entry, std::string_view key) {
  std::size_t start = 0;
  while (start < entry.size()) {
    std::size_t end = entry.find('\n', start);
    if (end == std::string_view::npos) end = entry.size();
    std::string_view line = entry.substr(start, end - start);
    // The length test guards the index after it, and requiring '=' right behind the key keeps a
    // longer key with the same start from matching.
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
      return line.substr(key.size() + 1);
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> refreshedAutostartEntry(std::string_view existing, std::string_view name,
                                                   const std::filesystem::path& program,
                                                   const std::vector<std::string>& args) {
  std::string fresh = autostartEntry(name, program, args);
  // Both values are compared in their escaped form. An entry without an Exec line compares unequal
  // and is rewritten, while a changed name alone is not a reason to rewrite.
  if (valueOf(existing, "Exec") == valueOf(fresh, "Exec")) return std::nullopt;
  if (valueOf(existing, "X-GNOME-Autostart-enabled") == "false") {
    // The search relies on autostartEntry writing exactly this line; replace throws if it is not
    // found.
    fresh.replace(fresh.find(kEnabledLine), kEnabledLine.size(), "X-GNOME-Autostart-enabled=false\n");
  }
  if (valueOf(existing, "Hidden") == "true") fresh += "Hidden=true\n";
  return fresh;
}

std::filesystem::path launchedProgram(std::string_view exe, std::string_view argv0, std::string_view pathVariable,
                                      const std::filesystem::path& workingDirectory) {
  namespace fs = std::filesystem;
  constexpr std::string_view kDeleted = " (deleted)";
  fs::path program(exe.ends_with(kDeleted) ? exe.substr(0, exe.size() - kDeleted.size()) : exe);

  std::vector<fs::path> candidates;
  if (argv0.find('/') != std::string_view::npos) {
    candidates.push_back(workingDirectory / argv0);  // an absolute argv0 replaces the folder
  } else if (!argv0.empty()) {
    std::size_t start = 0;
    // The bound includes the size so that an empty last entry counts: "/a:" gives "/a" and then
    // the working directory.
    while (start <= pathVariable.size()) {
      std::size_t end = pathVariable.find(':', start);
      if (end == std::string_view::npos) end = pathVariable.size();
      const std::string_view folder = pathVariable.substr(start, end - start);
      // An empty entry of PATH is the working directory; relative folders
      // are taken from it too.
      candidates.push_back(workingDirectory / folder / argv0);
      start = end + 1;
    }
  }
  for (const fs::path& candidate : candidates) {
    std::error_code error;
    if (!fs::is_regular_file(candidate, error)) continue;
    // The comparison follows links, but the candidate is returned with only its dots tidied, which
    // is what keeps the link in the result.
    if (fs::equivalent(candidate, program, error) && !error) return candidate.lexically_normal();
    // The first match in PATH is what the shell started; one that is not
    // this program means argv0 says nothing about it.
    break;
  }
  return program;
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
