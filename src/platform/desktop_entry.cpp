/*
 * Builds the text of two desktop entries and reads one back to tell whether it is switched on.
 * Both builders start from the same head, add their own keys and end with an Exec line whose path
 * went through exec_argument; a path refused there yields no entry at all.
 */
#include "platform/desktop_entry.hpp"

namespace corvane::platform {

namespace {

constexpr std::string_view kEntryHead =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Version=1.4\n"
    "Name=Corvane\n"
    "Comment=Keep the skills your AI coding agents read in sync\n"
    "Icon=corvane\n"
    // The windows' class (the executable's name), so that a dock or task list takes them for this
    // entry and shows its name and icon.
    "StartupWMClass=corvane-desktop\n"
    "Terminal=false\n";

// Takes an unsigned char because UTF-8 bytes from 0x80 up would be negative in a signed char and
// count as below 0x20.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> exec_argument(std::string_view path) {
  if (path.empty()) return std::nullopt;
  // Quoting first, as a reader undoes it last: the argument's own quotes and escapes, the field
  // codes' `%%`, then the value escaping that doubles every backslash.
  std::string quoted = "\"";
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_control(c)) return std::nullopt;
    if (ch == '"' || ch == '`' || ch == '$' || ch == '\\') quoted += '\\';
    if (ch == '%') quoted += '%';
    quoted += ch;
  }
  quoted += '"';
  std::string written;
  // Second pass, over the quoted text: a `$` in the path became `\$` above and is written `\\$`,
  // while a backslash in the path ends up as four.
  for (const char ch : quoted) {
    if (ch == '\\') written += '\\';
    written += ch;
  }
  return written;
}

std::optional<std::string> link_handler_entry(std::string_view executable) {
  auto exec = exec_argument(executable);
  if (!exec) return std::nullopt;
  std::string text(kEntryHead);
  text += "Categories=Utility;\n";
  text += "MimeType=x-scheme-handler/" + std::string(kLinkScheme) + ";\n";
  // `%u` stays outside the quoted argument: it is the field code the launcher replaces with the
  // link, and exec_argument would have doubled its percent sign.
  text += "Exec=" + *exec + " %u\n";
  return text;
}

std::optional<std::string> autostart_entry(std::string_view executable, std::string_view login_flag) {
  auto exec = exec_argument(executable);
  if (!exec) return std::nullopt;
  std::string text(kEntryHead);
  text += "NoDisplay=true\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  text += "Exec=" + *exec + " " + std::string(login_flag) + "\n";
  return text;
}

bool autostart_entry_enabled(std::string_view text) {
  bool in_main_group = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    // A last line without a line break is still read: `end` is npos, so substr took all the rest,
    // and the empty view ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Any other group header switches this off again, so keys of later groups do not count.
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

}  // namespace corvane::platform
