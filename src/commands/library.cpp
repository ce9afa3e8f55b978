// Commands on personal skills, their files, agent links and activation.
#include "commands/registry.hpp"

namespace corvane::commands {

void register_library_commands(CommandTable& table) {
  // Not in this version yet; each becomes a real row when it is built.
  const std::pair<const char*, Emits> later[] = {
      {"create_skill", Emits::Updated},
      {"duplicate_skill", Emits::Updated},
      {"get_hosted_visibility", Emits::Nothing},
      {"list_removed_skills", Emits::Nothing},
      {"list_skill_revisions", Emits::Nothing},
      {"make_skill_private", Emits::Updated},
      {"open_skills_folder", Emits::Nothing},
      {"read_skill", Emits::Nothing},
      {"read_skill_file", Emits::Nothing},
      {"read_skill_revision", Emits::Nothing},
      {"remove_skill", Emits::Updated},
      {"remove_skill_file", Emits::Updated},
      {"remove_skill_folder", Emits::Updated},
      {"rename_skill", Emits::Updated},
      {"rename_skill_file", Emits::Updated},
      {"restore_removed_skill", Emits::Updated},
      {"save_skill", Emits::Updated},
      {"save_skill_file", Emits::Updated},
      {"set_agent_for_all", Emits::Updated},
      {"set_skill_active", Emits::Nothing},
      {"set_skill_agent", Emits::Nothing},
  };
  for (const auto& [name, emits] : later) table.add(not_built(name, Runs::Task, emits));
}

}  // namespace corvane::commands
