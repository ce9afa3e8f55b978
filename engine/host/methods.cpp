/*
 * Builds the table of methods the host offers and answers requests from it. Each family registers
 * its handlers once, then dispatch_request() looks a method up by name, runs it and wraps the
 * outcome in a reply with the request's id. A handler may send parts through its RequestContext
 * first, and the reply then tells how many.
 */
#include "methods.hpp"

#include "live.hpp"

namespace corvane::engine {

// Counted only when the frame was written, so the reply's "parts" matches what went out.
Result<void, IoError> RequestContext::send_part(const std::string& list, json items) {
  auto r = write_frame(fd_, {{"id", id_}, {"part", {{"list", list}, {"items", std::move(items)}}}});
  if (r) ++parts_;
  return r;
}

MethodTable build_method_table(const Settings& settings) {
  MethodTable table;
  register_host_methods(table);
  register_status_methods(table);
  register_library_methods(table);
  register_hosted_methods(table);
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

json dispatch_request(const MethodTable& table, RequestContext& ctx, const std::string& method, const json& params) {
  auto error_reply = [&](const EngineError& e) {
    return json{{"id", ctx.id()}, {"error", {{"code", e.code}, {"message", e.message}, {"retryable", e.retryable}}}};
  };
  const Handler* handler = table.find(method);
  if (!handler) return error_reply({"unknown_method", "unknown method: " + method, false});
  // Running the handler in a lambda turns a std::exception into an ordinary "internal" error, so
  // both kinds of failure share the reply below.
  Result<json, EngineError> result = [&]() -> Result<json, EngineError> {
    try {
      return (*handler)(ctx, params);
    } catch (const std::exception& e) {
      // A handler bug must cost one request, not the host.
      return err(EngineError{"internal", e.what(), false});
    }
  }();
  if (!result) return error_reply(result.error());
  json reply = {{"id", ctx.id()}, {"result", std::move(result).value()}};
  // Absent when no part was sent.
  if (ctx.parts_sent() > 0) reply["parts"] = ctx.parts_sent();
  return reply;
}

}  // namespace corvane::engine
