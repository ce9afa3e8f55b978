// Desktop entry files (the freedesktop.org Desktop Entry format) that the application writes: the
// entry that opens corvane:// links and the autostart entry of launch at login. Both start the
// executable by its full path, quoted so that any path a file system allows reads back as itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// The file name both entries use: the application's identifier.
inline constexpr std::string_view kDesktopEntryName = "app.corvane.desktop.desktop";
inline constexpr std::string_view kLinkScheme = "corvane";

// `path` as one argument of an `Exec` value, as written in the file: in double quotes with `"`,
// `` ` ``, `$` and `\` escaped, `%` written `%%`, then the file's own escaping of `\`. None for a
// path with a line break or another control character, which no entry can carry.
std::optional<std::string> exec_argument(std::string_view path);

// The entry that opens corvane:// links with the executable at `executable`; none when the path
// cannot be written.
std::optional<std::string> link_handler_entry(std::string_view executable);
// The autostart entry that starts `executable` as a launch at login.
std::optional<std::string> autostart_entry(std::string_view executable, std::string_view login_flag);

// Whether an autostart entry starts anything: not when its [Desktop Entry] group says `Hidden=true`
// or `X-GNOME-Autostart-enabled=false` (a desktop's own startup settings write either).
bool autostart_entry_enabled(std::string_view text);

}  // namespace corvane::platform
