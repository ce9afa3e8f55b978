// Commands of the account, devices and recovery: sign-in, permission upgrades, the GitHub token,
// devices and hub pairing, recovery, fresh start and setup health.
#include "commands/registry.hpp"

namespace corvane::commands {

void register_account_commands(CommandTable& table) {
  // Not in this version yet; each becomes a real row when it is built.
  const std::pair<const char*, Emits> later[] = {
      {"auth_upgrade_start", Emits::Nothing},
      {"check_setup_health", Emits::Nothing},
      {"confirm_fresh_start", Emits::Updated},
      {"confirm_hub_pairing", Emits::Updated},
      {"github_token_clear", Emits::Nothing},
      {"github_token_set", Emits::Nothing},
      {"github_token_status", Emits::Nothing},
      {"inspect_hub_pairing", Emits::Nothing},
      {"list_devices", Emits::Nothing},
      {"list_recovery", Emits::Nothing},
      {"review_fresh_start", Emits::Nothing},
      {"revoke_device", Emits::Updated},
      {"run_recovery", Emits::Updated},
      {"sign_in_cancel", Emits::Nothing},
      {"sign_in_start", Emits::Nothing},
      {"sign_out", Emits::Updated},
  };
  for (const auto& [name, emits] : later) table.add(not_built(name, Runs::Task, emits));
}

}  // namespace corvane::commands
