// Commands of sync, review and import: the sync controls, history and revisions, conflicts,
// discovery and import.
#include "commands/registry.hpp"

namespace corvane::commands {

void register_sync_commands(CommandTable& table) {
  // Not in this version yet; each becomes a real row when it is built.
  const std::pair<const char*, Emits> later[] = {
      {"apply_operation", Emits::Updated},
      {"classify_dropped_paths", Emits::Nothing},
      {"compare_sync_revision", Emits::Nothing},
      {"discover_github_skills", Emits::Nothing},
      {"discover_local_folders", Emits::Nothing},
      {"discover_public_skills", Emits::Nothing},
      {"inspect_public_skill", Emits::Nothing},
      {"list_sync_conflicts", Emits::Nothing},
      {"list_sync_history", Emits::Nothing},
      {"pick_skill_folders", Emits::Nothing},
      {"read_dropped_local_file", Emits::Nothing},
      {"read_public_inspect_file", Emits::Nothing},
      {"read_review_file", Emits::Nothing},
      {"read_sync_revision", Emits::Nothing},
      {"remove_sync_revision", Emits::Updated},
      {"restore_sync_revision", Emits::Updated},
      {"review_conflict", Emits::Nothing},
      {"review_enroll_skill", Emits::Nothing},
      {"review_hosted_import", Emits::Nothing},
      {"review_import_folder", Emits::Nothing},
      {"review_import_github", Emits::Nothing},
      {"review_shared_skill_link", Emits::Nothing},
      {"sync_include_skill", Emits::Updated},
      {"sync_now", Emits::Nothing},
      {"sync_pause", Emits::Nothing},
      {"sync_remove_local_skill", Emits::Updated},
      {"sync_resume", Emits::Nothing},
      {"sync_stop_skill", Emits::Updated},
      {"use_synced_version", Emits::Updated},
  };
  for (const auto& [name, emits] : later) table.add(not_built(name, Runs::Task, emits));
}

}  // namespace corvane::commands
