// Launch at login: the user's autostart entry, the test that this copy is an installed one (only
// an installed copy may register itself), the two flags of the settings file that remember the
// user's choice, and the default that setup applies once.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "wire/result.hpp"

namespace corvane::commands {

// The command-line flag of a launch at login (the autostart entry carries it).
inline constexpr std::string_view kLoginLaunchFlag = "--login-launch";
// Present in the state directory while the user has turned launch at login off.
inline constexpr std::string_view kLaunchAtLoginDisabledMarker = "desktop-launch-at-login-disabled";
// The settings file's flags.
inline constexpr std::string_view kLaunchAtLoginTurnedOff = "launchAtLoginTurnedOff";
inline constexpr std::string_view kLaunchAtLoginDefaultApplied = "launchAtLoginDefaultApplied";

// Where launch at login is managed for this run.
struct LoginItemPlace {
  std::string executable;   // the running executable; empty when it cannot be read
  std::string config_home;  // the user's config folder; empty when there is none
};
// This process's place: its executable and the environment's config home.
LoginItemPlace current_login_item_place();

struct LoginItemStatus {
  bool supported = false;
  bool enabled = false;
  bool requires_approval = false;  // never on this desktop: an autostart entry needs no approval
  std::optional<std::string> detail;
  bool operator==(const LoginItemStatus&) const = default;
};
// {supported, enabled, requiresApproval, detail} in that order.
nlohmann::ordered_json login_item_status_json(const LoginItemStatus& status);

// The running executable is an installed copy.
bool login_item_location_ok(const LoginItemPlace& place);
LoginItemStatus login_item_status(const LoginItemPlace& place);
// Registers or unregisters, then records the choice in both flags; the error is the sentence the
// settings page shows, and then no flag changes.
Result<LoginItemStatus, std::string> set_login_item_enabled(const LoginItemPlace& place, bool enabled);

// Setup's default: launch at login turned on once per installation, unless the user turned it off
// (the marker in `state_dir`, or the flags). A failed registration leaves the flags as they were, so
// the next start tries again.
void apply_launch_at_login_default(const LoginItemPlace& place, const std::string& state_dir);

}  // namespace corvane::commands
