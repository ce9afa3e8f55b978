// status.snapshot: the engine's state as the application's snapshot reads it, and the list of
// followed groups beside it.
#include "library.hpp"
#include "parts.hpp"
#include "state.hpp"

namespace corvane::engine {

namespace {

// The status record. This engine keeps no account and syncs nothing, so the account is signed
// out and the sync lists are empty; the library home and the event position are real.
json status_snapshot(EngineState& state) {
  const ServeConfig& config = state.config();
  return {
      {"host",
       {{"profile", config.profile},
        {"issuer", config.issuer ? json(*config.issuer) : json(nullptr)},
        {"libraryHome", state.library().home()},
        {"skillsFolder", state.library().skills_root()},
        {"session", state.session()},
        {"version", CORVANE_VERSION},
        {"temporary", config.temporary}}},
      {"account",
       {{"signedIn", false},
        {"account", nullptr},
        {"signInRequired", false},
        {"cleanupUnconfirmed", false},
        {"scopes", json::array()}}},
      {"deviceRecoveryRequired", false},
      {"groupDetachRequiresRecovery", false},
      {"running", false},
      {"offline", false},
      {"sync",
       {{"paused", false},
        {"userPaused", false},
        {"failureCode", nullptr},
        {"lastCompletedAt", nullptr},
        {"nextAttemptAt", nullptr},
        {"skills", json::array()},
        {"cloud", json::array()},
        {"pending", json::array()},
        {"receiving", {{"enabled", false}, {"waiting", 0}, {"failureCode", nullptr}, {"failureDetail", nullptr}}}}},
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
  // No group is followed until this engine keeps groups; the list is still a real, empty answer.
  table.add("groups.follows", [](RequestContext&, const json&) -> Result<json, EngineError> {
    return json{{"available", true}, {"groups", json::array()}};
  });
  table.offer("reply.parts");
  table.offer("groups.follow");
}

}  // namespace corvane::engine
