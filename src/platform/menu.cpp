/*
 * Turns shortcut text into an Accelerator without help from GTK. The key is cut off the end first,
 * the rest is read as modifiers from the left, and last the key is checked as one printable
 * character or a known name. An unknown modifier or key empties the whole result.
 */
#include "platform/menu.hpp"

#include <algorithm>
#include <cctype>

namespace corvane::platform {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Names match by exact case, unlike modifiers, because gtk_accelerator hands them to GDK as they
// stand: "Escape" passes, "escape" does not.
bool named_key(std::string_view key) {
  static constexpr std::string_view kNames[] = {"Escape", "Tab", "Space", "Return", "Delete", "BackSpace",
                                                "Home", "End", "Left", "Right", "Up", "Down", "Page_Up", "Page_Down"};
  if (std::find(std::begin(kNames), std::end(kNames), key) != std::end(kNames)) return true;
  // F1 to F24.
  if (key.size() < 2 || key.size() > 3 || key[0] != 'F') return false;
  int n = 0;
  for (char c : key.substr(1)) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  // F24 gives 2 * 10 + 4 = 24 and passes; F25 is out of range, and F05 is refused for its leading
  // zero.
  return n >= 1 && n <= 24 && key[1] != '0';
}

}  // namespace

std::optional<Accelerator> read_accelerator(std::string_view text) {
  if (text.empty()) return std::nullopt;
  Accelerator out;
  // The key comes last and may itself be "+" ("Ctrl++").
  std::string_view key;
  // In "Ctrl++" the last plus is the key and the one before it the separator, which leaves "Ctrl".
  // "Ctrl+" has no second plus and is refused; a lone "+" is a key without modifiers.
  if (text.back() == '+') {
    key = "+";
    text.remove_suffix(1);
    if (!text.empty() && text.back() != '+') return std::nullopt;
    if (!text.empty()) text.remove_suffix(1);
  } else {
    const std::size_t last = text.rfind('+');
    key = last == std::string_view::npos ? text : text.substr(last + 1);
    text = last == std::string_view::npos ? std::string_view() : text.substr(0, last);
  }
  while (!text.empty()) {
    const std::size_t plus = text.find('+');
    const std::string name = lower(text.substr(0, plus));
    text = plus == std::string_view::npos ? std::string_view() : text.substr(plus + 1);
    if (name == "cmdorctrl" || name == "commandorcontrol" || name == "ctrl" || name == "control" || name == "cmd" ||
        name == "command")
      out.control = true;
    else if (name == "shift")
      out.shift = true;
    else if (name == "alt" || name == "option")
      out.alt = true;
    else
      return std::nullopt;
  }
  if (key.size() == 1 && std::isprint(static_cast<unsigned char>(key[0])) && key[0] != ' ') {
    out.key = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(key[0]))));
    return out;
  }
  if (!named_key(key)) return std::nullopt;
  out.key = std::string(key);
  return out;
}

}  // namespace corvane::platform
