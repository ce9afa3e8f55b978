// Commands of groups: creating, following and configuring them, invites, group skills and their
// files, history and live editing.
#include "commands/registry.hpp"

namespace corvane::commands {

void register_groups_commands(CommandTable& table) {
  // Not in this version yet; each becomes a real row when it is built.
  const std::pair<const char*, Emits> later[] = {
      {"compare_group_skill_revision", Emits::Nothing},
      {"create_group", Emits::Updated},
      {"create_group_invite", Emits::Updated},
      {"create_group_skill", Emits::Updated},
      {"follow_group", Emits::Updated},
      {"groups_edit_skill_file", Emits::Updated},
      {"groups_live_refresh", Emits::Nothing},
      {"groups_live_ticket", Emits::Nothing},
      {"groups_remove_skill_file", Emits::Updated},
      {"groups_rename_skill_file", Emits::Updated},
      {"list_group_skill_history", Emits::Nothing},
      {"read_group_skill_revision", Emits::Nothing},
      {"remove_group_skill_revision", Emits::Updated},
      {"restore_group_skill_revision", Emits::Updated},
      {"set_group_active", Emits::Updated},
      {"set_group_agents", Emits::Updated},
      {"share_skill_to_group", Emits::Updated},
      {"unfollow_group", Emits::Updated},
  };
  for (const auto& [name, emits] : later) table.add(not_built(name, Runs::Task, emits));
}

}  // namespace corvane::commands
