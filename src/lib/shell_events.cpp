#include "lib/shell_events.hpp"

#include "commands/platform_texts.hpp"

namespace corvane {

namespace {

using platform::MenuItem;
using platform::MenuRole;

constexpr std::string_view kWorkspace = "workspace";
constexpr std::string_view kLinkScheme = "corvane";

MenuItem command(std::string_view id, std::string_view text, std::string_view accelerator = "") {
  return {MenuRole::Command, std::string(id), std::string(text), std::string(accelerator)};
}
MenuItem separator() { return {MenuRole::Separator}; }
// A standard item; its shortcut is only shown where the page keeps the key.
MenuItem standard(MenuRole role, std::string_view text, std::string_view accelerator = "", bool shown_only = false) {
  return {role, "", std::string(text), std::string(accelerator), shown_only};
}

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The link as a URL parser writes it back: outer spaces and controls trimmed, tabs and line
// breaks dropped, the scheme in lower case, and bytes a URL cannot hold percent-encoded. None when
// it does not start with a scheme.
std::optional<std::string> normal_link(std::string_view link) {
  while (!link.empty() && static_cast<unsigned char>(link.front()) <= 0x20) link.remove_prefix(1);
  while (!link.empty() && static_cast<unsigned char>(link.back()) <= 0x20) link.remove_suffix(1);
  const std::size_t colon = link.find(':');
  if (colon == std::string_view::npos || colon == 0 || !ascii_alpha(link[0])) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = link[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (!ascii_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
    out += ascii_lower(c);
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = colon; i < link.size(); ++i) {
    const auto c = static_cast<unsigned char>(link[i]);
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

platform::MenuItem leave_item(bool tray_shown) {
  // Ctrl+Q either way: with a tray it hides the application there; without one nothing could
  // bring it back, so it quits.
  if (tray_shown) return command(kMenuCloseToTray, commands::on_linux("Close to Menu Bar"), "CmdOrCtrl+Q");
  return command(kMenuQuit, "Quit Corvane", "CmdOrCtrl+Q");
}

std::vector<platform::Submenu> app_menu(bool tray_shown) {
  return {
      {"Corvane",
       {
           standard(MenuRole::About, "About Corvane"),
           command(kMenuCheckForUpdates, "Check for Updates\u2026"),
           separator(),
           command(kMenuSettings, "Settings\u2026", "CmdOrCtrl+,"),
           separator(),
           leave_item(tray_shown),
       }},
      // The page keeps these keys: the editor has an undo history of its own, and a window
      // accelerator would take the key before the page sees it.
      {"Edit",
       {
           standard(MenuRole::Undo, "Undo", "Ctrl+Z", true),
           standard(MenuRole::Redo, "Redo", "Ctrl+Shift+Z", true),
           separator(),
           standard(MenuRole::Cut, "Cut", "Ctrl+X", true),
           standard(MenuRole::Copy, "Copy", "Ctrl+C", true),
           standard(MenuRole::Paste, "Paste", "Ctrl+V", true),
           standard(MenuRole::SelectAll, "Select All", "Ctrl+A", true),
       }},
      {"Window",
       {
           standard(MenuRole::Minimize, "Minimize"),
           standard(MenuRole::CloseWindow, "Close Window", "Ctrl+W"),
       }},
  };
}

void on_menu_event(ShellWindows& windows, std::string_view id) {
  if (id == kMenuSettings) open_settings(windows, false);
  else if (id == kMenuCheckForUpdates) open_settings(windows, true);
  else if (id == kMenuCloseToTray) windows.close_to_menu_bar();
  else if (id == kMenuQuit) windows.quit();
}

void open_settings(ShellWindows& windows, bool check_updates) {
  windows.show_workspace();
  windows.emit(kOpenSettingsEvent, json{{"checkUpdates", check_updates}});
}

bool on_mouse_nav(ShellWindows& windows, unsigned button) {
  std::string_view event;
  if (button == 8) event = kNavBackEvent;
  else if (button == 9) event = kNavForwardEvent;
  else return false;
  if (!windows.has_window(kWorkspace) || !windows.is_active(kWorkspace)) return false;
  windows.emit(event, nullptr);
  return true;
}

std::optional<std::string> last_app_link(const std::vector<std::string>& links) {
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    auto link = normal_link(*it);
    if (link && link->compare(0, kLinkScheme.size() + 1, std::string(kLinkScheme) + ":") == 0) return link;
  }
  return std::nullopt;
}

void on_links_opened(ShellWindows& windows, commands::GuardedText* pending, const std::vector<std::string>& links) {
  auto link = last_app_link(links);
  if (!link) return;
  if (pending != nullptr) pending->set(*link);
  if (windows.show_workspace()) windows.emit(kDeepLinkEvent, json(*link));
}

}  // namespace corvane
