// The engine's method table: what a handler answers from (the engine's state), each family's
// registration and the whole table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/methods.hpp"
#include "library/bundle.hpp"
#include "review/review.hpp"
#include "state/state.hpp"

namespace corvane::engine {

// What a handler knows about the request it answers, and how it sends reply parts.
class RequestContext : public ReplyChannel {
 public:
  RequestContext(EngineState& state, int fd, std::uint64_t id) : ReplyChannel(fd, id), state(state) {}
  EngineState& state;
};

using MethodTable = MethodTableOf<RequestContext>;
using Handler = MethodTable::Handler;

// Each kind of staged change brings its own apply step, registered with the methods that stage it;
// operation.apply runs the one of the change it is asked to apply.
using Applier = std::function<Result<json, EngineError>(RequestContext&, const StagedReview&, const Bundle& files,
                                                        const ApplyRequest&)>;
void register_applier(const std::string& kind, Applier applier);

// One registration routine per method family.
void register_host_methods(MethodTable& table);
void register_library_methods(MethodTable& table);
void register_status_methods(MethodTable& table);
void register_hosted_methods(MethodTable& table);
void register_sync_methods(MethodTable& table);
void register_review_methods(MethodTable& table);
void register_import_methods(MethodTable& table);
// GitHub is offered only where this engine has something that stands in for it.
void register_github_methods(MethodTable& table, const Settings& settings);
void register_public_methods(MethodTable& table);
void register_groups_methods(MethodTable& table);
void register_auth_methods(MethodTable& table);
void register_device_methods(MethodTable& table);
void register_hub_methods(MethodTable& table);
void register_recovery_methods(MethodTable& table);
void register_fresh_start_methods(MethodTable& table);
void register_setup_health_methods(MethodTable& table);

// The whole table of this engine.
MethodTable build_method_table(const Settings& settings);

}  // namespace corvane::engine
