/*
 * Builds the engine's method table: one empty table is passed through the families' registration
 * calls in turn and returned filled.
 */
#include "methods/method_table.hpp"

#include "live/live.hpp"

namespace corvane::engine {

MethodTable build_method_table(const Settings& settings) {
  MethodTable table;
  register_host_methods(table);
  register_status_methods(table);
  register_library_methods(table);
  register_hosted_methods(table);
  // Besides adding methods, this fills the applier map that operation.apply searches; without it,
  // staged enroll and conflict changes are answered as unsupported.
  register_sync_methods(table);
  register_review_methods(table);
  register_import_methods(table);
  register_github_methods(table, settings);
  register_public_methods(table);
  register_groups_methods(table);
  // Live group editing only where the room server can run.
  if (live::runtime(settings)) table.offer("groups.live");
  register_auth_methods(table);
  register_device_methods(table);
  register_hub_methods(table);
  register_recovery_methods(table);
  register_fresh_start_methods(table);
  register_setup_health_methods(table);
  return table;
}

}  // namespace corvane::engine
