// A window's menu bar, described without GTK: submenus of items, each a command of ours (by id),
// a separator, or one of the desktop's standard items.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

enum class MenuRole {
  Command,      // ours: chosen, it calls the menu handler with its id
  Separator,
  About,        // the about dialog with the application's name and version
  Undo,         // the editing commands of the window's web view
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Minimize,     // the window
  CloseWindow,  // asks the window to close, as its close button does
};

struct MenuItem {
  MenuRole role = MenuRole::Command;
  std::string id;
  std::string text;
  // "CmdOrCtrl+," and the like; empty for none. One the host cannot read leaves the item without
  // a shortcut.
  std::string accelerator;
  // Shown beside the item but left to the web view: the page keeps keys such as Ctrl+Z, and the
  // item acts only when chosen.
  bool shortcut_shown_only = false;
};

struct Submenu {
  std::string title;
  std::vector<MenuItem> items;
};

// Called on the main thread with the id of a chosen Command item.
using MenuHandler = std::function<void(const std::string& id)>;

// A shortcut in GTK's terms: the key as its Unicode character or key name, and the modifiers.
struct Accelerator {
  std::string key;  // one character, or a key name such as "F5" or "Escape"
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool operator==(const Accelerator&) const = default;
};
// Reads "CmdOrCtrl+Shift+K", "Ctrl+,", "Alt+F4" (modifiers in any order, one key last); none when
// it cannot be read.
std::optional<Accelerator> read_accelerator(std::string_view text);

}  // namespace corvane::platform
