// status.snapshot: the engine's state as the application's snapshot reads it.
#include "account/auth.hpp"
#include "library/library.hpp"
#include "core/parts.hpp"
#include "methods/method_table.hpp"
#include "state/state.hpp"
#include "sync/sync.hpp"

namespace corvane::engine {

namespace {

// The status record: the account and sync state come from the sync side, which also decides
// whether this profile is signed in.
json status_snapshot(EngineState& state) {
  const ServeConfig& config = state.config();
  Sync& sync = state.sync();
  // The service's web address: the one this engine was given, else the pages it serves in the
  // service's place (sign-in, invitations, a group's page), so that the application's links to the
  // service's site for a group reach them.
  // First: looking the sign-in up is what finds the service out of reach.
  json account = sync.account_status();
  json sync_record = sync.sync_status();
  json issuer = nullptr;
  if (config.issuer) issuer = *config.issuer;
  else if (state.auth().service())
    if (auto base = state.auth().page_base()) issuer = *base;
  return {
      {"host",
       {{"profile", config.profile},
        {"issuer", issuer},
        {"libraryHome", state.library().home()},
        {"skillsFolder", state.library().skills_root()},
        {"session", state.session()},
        {"version", CORVANE_VERSION},
        {"temporary", config.temporary}}},
      {"account", std::move(account)},
      {"deviceRecoveryRequired", false},
      {"groupDetachRequiresRecovery", false},
      {"running", sync.running()},
      {"offline", !state.auth().service_reachable()},
      {"sync", std::move(sync_record)},
      {"eventCursor", state.events().cursor()},
  };
}

}  // namespace

void register_status_methods(MethodTable& table) {
  table.add("status.snapshot", [](RequestContext& ctx, const json& params) -> Result<json, EngineError> {
    json result = status_snapshot(ctx.state);
    if (wants_parts(params))
      for (const char* list : {"sync.skills", "sync.cloud", "sync.pending"})
        if (auto sent = send_as_parts(ctx, result, list); !sent) return err(std::move(sent).error());
    return result;
  });
  table.offer("reply.parts");
}

}  // namespace corvane::engine
