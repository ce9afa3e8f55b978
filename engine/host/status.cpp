// status.snapshot: the engine's state as the application's snapshot reads it.
#include "library.hpp"
#include "parts.hpp"
#include "state.hpp"
#include "sync.hpp"

namespace corvane::engine {

namespace {

// The status record: the account and sync state come from the sync side, which also decides
// whether this profile is signed in.
json status_snapshot(EngineState& state) {
  const ServeConfig& config = state.config();
  Sync& sync = state.sync();
  return {
      {"host",
       {{"profile", config.profile},
        {"issuer", config.issuer ? json(*config.issuer) : json(nullptr)},
        {"libraryHome", state.library().home()},
        {"skillsFolder", state.library().skills_root()},
        {"session", state.session()},
        {"version", CORVANE_VERSION},
        {"temporary", config.temporary}}},
      {"account", sync.account_status()},
      {"deviceRecoveryRequired", false},
      {"groupDetachRequiresRecovery", false},
      {"running", sync.running()},
      {"offline", false},
      {"sync", sync.sync_status()},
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
