// The application's own commands: windows, the tray, the snapshot, background sync, launch at
// login and updates.
#include "commands/registry.hpp"

namespace corvane::commands {

void register_shell_commands(CommandTable& table) {
  // Not in this version yet; each becomes a real row when it is built.
  const std::pair<const char*, Runs> later[] = {
      {"check_for_update", Runs::Task},
      {"get_app_login_status", Runs::AtOnce},
      {"install_update", Runs::Task},
      {"load_snapshot", Runs::Task},
      {"open_external_url", Runs::AtOnce},
      {"open_workspace", Runs::AtOnce},
      {"quit_app", Runs::AtOnce},
      {"resize_popover", Runs::AtOnce},
      {"set_app_login_enabled", Runs::AtOnce},
      {"set_launch_at_signin", Runs::Task},
      {"take_pending_deep_link", Runs::AtOnce},
      {"update_tray_tooltip", Runs::AtOnce},
  };
  for (const auto& [name, runs] : later) table.add(not_built(name, runs, Emits::Nothing));
}

}  // namespace corvane::commands
