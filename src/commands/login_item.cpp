/*
 * Turns launch at login on or off by writing or removing the user's autostart entry, and reports
 * its state as JSON. A change first tests that this copy is installed, then touches the entry, and
 * records the choice in the settings flags only after that succeeded; the command updates the
 * marker in the state directory last. The setup default reads both records before it registers
 * anything, so a choice kept in either place holds it back.
 */
#include "commands/login_item.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "commands/platform_texts.hpp"
#include "commands/registry.hpp"
#include "platform/desktop_files.hpp"
#include "wire/paths.hpp"

namespace corvane::commands {

namespace {

constexpr std::string_view kStatusUnreadable = "Could not read login item status.";

bool marker_exists(const std::string& state_dir) {
  // Only existence counts: the contents are not read, and a stat that fails for another reason
  // also reads as no marker.
  struct stat st {};
  return ::stat(join_path(state_dir, kLaunchAtLoginDisabledMarker).c_str(), &st) == 0;
}

// The marker follows a successful change; file-system failures are ignored.
void set_marker(const std::string& state_dir, bool turned_off) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path marker = join_path(state_dir, kLaunchAtLoginDisabledMarker);
  if (!turned_off) {
    fs::remove(marker, ec);
    return;
  }
  fs::create_directories(state_dir, ec);
  std::ofstream(marker, std::ios::trunc);
}

}  // namespace

LoginItemPlace current_login_item_place() {
  return {platform::running_executable().value_or(""), platform::config_home().value_or("")};
}

nlohmann::ordered_json login_item_status_json(const LoginItemStatus& status) {
  nlohmann::ordered_json out;
  out["supported"] = status.supported;
  out["enabled"] = status.enabled;
  out["requiresApproval"] = status.requires_approval;
  out["detail"] = status.detail ? nlohmann::ordered_json(*status.detail) : nlohmann::ordered_json(nullptr);
  return out;
}

bool login_item_location_ok(const LoginItemPlace& place) {
  return !place.executable.empty() && platform::runs_from_install(place.executable);
}

LoginItemStatus login_item_status(const LoginItemPlace& place) {
  if (!login_item_location_ok(place))
    return {false, false, false, std::string(on_linux("Move Corvane into Applications to enable Launch at Login."))};
  // Without a config folder the status is supported but off, and no lookup is made with an empty
  // path.
  const bool enabled = !place.config_home.empty() && platform::autostart_enabled(place.config_home);
  return {true, enabled, false, std::nullopt};
}

Result<LoginItemStatus, std::string> set_login_item_enabled(const LoginItemPlace& place, bool enabled) {
  if (!login_item_location_ok(place))
    return err(std::string(on_linux("Move Corvane into Applications to change Launch at Login.")));
  const LoginItemStatus current = login_item_status(place);
  if (enabled) {
    // Enabling does not look at the current status: the entry is written again with this
    // executable's path even when one exists.
    if (place.config_home.empty() || !platform::write_autostart(place.config_home, place.executable, kLoginLaunchFlag))
      return err(std::string(on_linux(
          "macOS couldn't enable Launch at Login. Check System Settings \u2192 General \u2192 Login Items.")));
  } else if (current.enabled) {
    // An enabled status implies a config folder, so the removal needs no test for one. With no
    // entry to remove, turning off still succeeds.
    if (!platform::remove_autostart(place.config_home))
      return err(std::string(on_linux("macOS couldn't turn off Launch at Login.")));
  }
  // Reached without a config folder only when turning off. Both directions mark the default as
  // applied, so setup will not override the user's choice later.
  if (!place.config_home.empty()) {
    platform::write_setting_flag(place.config_home, kLaunchAtLoginTurnedOff, !enabled);
    platform::write_setting_flag(place.config_home, kLaunchAtLoginDefaultApplied, true);
  }
  return login_item_status(place);
}

void apply_launch_at_login_default(const LoginItemPlace& place, const std::string& state_dir) {
  if (marker_exists(state_dir) || !login_item_location_ok(place) || place.config_home.empty()) return;
  if (platform::read_setting_flag(place.config_home, kLaunchAtLoginTurnedOff) ||
      platform::read_setting_flag(place.config_home, kLaunchAtLoginDefaultApplied))
    return;
  // An existing entry short-circuits the write and is only recorded as the applied default.
  if (login_item_status(place).enabled ||
      platform::write_autostart(place.config_home, place.executable, kLoginLaunchFlag))
    platform::write_setting_flag(place.config_home, kLaunchAtLoginDefaultApplied, true);
}

void register_login_item_commands(CommandTable& table) {
  table.add(at_once_command("get_app_login_status", [](Args&) -> Work {
    return [](CommandContext& c) -> Outcome {
      return Success{ordered_reply_text(login_item_status_json(login_item_status(c.shell.login_item_place()))), ""};
    };
  }));
  table.add(at_once_command("set_app_login_enabled", [](Args& a) -> Work {
    const bool enabled = a.flag("enabled");
    return [enabled](CommandContext& c) -> Outcome {
      auto status = set_login_item_enabled(c.shell.login_item_place(), enabled);
      if (!status) return err(std::move(status).error());
      // Comes after the early return, so a refused change leaves the marker alone. Turning off
      // creates it, turning on removes it.
      set_marker(c.options.state_dir, !enabled);
      std::string reply;
      try {
        // dump() throws on invalid UTF-8, which becomes the status sentence; by then the change
        // itself has been made.
        reply = login_item_status_json(*status).dump();
      } catch (...) {
        return err(std::string(kStatusUnreadable));
      }
      return Success{std::move(reply), ""};
    };
  }));
}

}  // namespace corvane::commands
