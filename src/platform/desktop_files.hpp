// The files through which the application joins the user's desktop session: its settings file, the
// autostart entry of launch at login, the entry that opens corvane:// links, and the test of an
// installed copy. Every file is written whole to a temporary name and renamed into place, so a
// reader never sees half of one.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "wire/env.hpp"
#include "wire/result.hpp"

namespace corvane::platform {

// XDG_CONFIG_HOME when set and absolute, else HOME/.config when HOME is set and not empty.
std::optional<std::string> config_home(const EnvLookup& env = process_env());

// The modes of what a write creates, exactly: the process's file mode mask is neither read nor
// changed (other threads create files and start programs meanwhile).
struct FileModes {
  mode_t file = 0644;
  mode_t folder = 0700;  // a missing folder in the user's home, as the XDG base directories want
};
// The user's own data, such as the settings file.
inline constexpr FileModes kPrivateFile{0600, 0700};

// Creates `path` and its missing parents as folders of `mode`; existing ones are left as they are.
Result<void, std::string> make_folders(const std::string& path, mode_t mode);

// Writes `text` to `path` through a temporary file in the same folder and a rename, creating the
// folder and its parents. The error is a diagnostic.
Result<void, std::string> write_file_atomically(const std::string& path, std::string_view text,
                                                FileModes modes = {});

// The running executable's path; none when it cannot be read.
std::optional<std::string> running_executable();

// An installed copy runs from `<prefix>/bin/` next to the desktop entry the install lays in
// `<prefix>/share/applications/`. The build tree mirrors the install's bin and libexec folders but
// has no such entry.
bool runs_from_install(std::string_view executable);

// ----- settings -----

// The settings file: a small JSON object in the application's folder of the config home.
std::string settings_path(const std::string& config_home);
// A flag of the settings file; false when the file, the key or its value cannot be read.
bool read_setting_flag(const std::string& config_home, std::string_view key);
// Sets one flag, keeping the others; false when the file could not be written.
bool write_setting_flag(const std::string& config_home, std::string_view key, bool value);

// ----- autostart -----

std::string autostart_path(const std::string& config_home);
// Whether the user's autostart entry exists and starts something.
bool autostart_enabled(const std::string& config_home);
// Writes the entry that starts `executable` with `login_flag` at login.
Result<void, std::string> write_autostart(const std::string& config_home, std::string_view executable,
                                          std::string_view login_flag);
// Removes the entry; success when there is none.
Result<void, std::string> remove_autostart(const std::string& config_home);

}  // namespace corvane::platform

namespace corvane::platform {

// ----- corvane:// links -----

// The user's copy of the link-handler entry, in `<data home>/applications/`.
std::string user_entry_path(const std::string& data_home);
// The desktop's handler of corvane:// links as `xdg-mime query default` names it; empty when none
// is set, an error when xdg-mime cannot be run.
Result<std::string, std::string> link_handler(const EnvLookup& env = process_env());
// Makes this executable the handler: writes the user's entry and names it with `xdg-mime default`.
Result<void, std::string> register_link_handler(std::string_view executable, const std::string& data_home,
                                                const EnvLookup& env = process_env());

}  // namespace corvane::platform
