// The row builders and the one forwarding routine every single-request command shares.
#include <cstdio>
#include <cstdlib>

#include "commands/registry.hpp"
#include "rpc/error_message.hpp"
#include "rpc/request.hpp"

namespace corvane::commands {

std::string engine_failure(const RpcError& error) { return rpc_error_message(error); }

// Invalid UTF-8 is replaced, because dump would otherwise throw and the finished work would be
// answered with the row's failure sentence.
std::string reply_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Same as reply_text, but members keep the order in which they were inserted.
std::string ordered_reply_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string not_built_sentence(std::string_view name) {
  return std::string(name) + " isn't available in this version of Corvane.";
}

// Opens a connection for this one request, and the receive timeout depends on the method. A failed
// connect and a failed request come back as the same error type, so callers handle both in one
// place.
RpcResult<json> engine_call(const RpcOptions& options, std::string_view method, const json& params) {
  auto connection = connect_engine(options, /*autostart=*/true);
  if (!connection) return err(std::move(connection).error());
  // The connection closes as this returns, before the command answers.
  return request_round_trip(*connection, method, params, receive_timeout_for(method));
}

// The method name travels along as the reason, which run_command puts into the update event when
// the row emits one.
Outcome forward_request(const RpcOptions& options, std::string_view method, const json& params) {
  auto result = engine_call(options, method, params);
  if (!result) return err(engine_failure(result.error()));
  return Success{reply_text(*result), std::string(method)};
}

// Works in two steps: `params` reads the arguments, then the returned Work sends them. The method
// is copied into a string because the row outlives this call, and copied again into each Work
// because the row serves many calls.
CommandRow engine_command(std::string_view name, std::string_view method, Emits emits, ReadParams params) {
  return task_command(name, emits, kEngineUnreachable,
                      [method = std::string(method), params = std::move(params)](Args& args) -> Work {
                        json p = params(args);
                        return [method, p = std::move(p)](CommandContext& c) {
                          return forward_request(c.options, method, p);
                        };
                      });
}

// `failed_sentence` is what the page gets when reading or work throws.
CommandRow task_command(std::string_view name, Emits emits, std::string_view failed_sentence, ReadArgs read) {
  return {std::string(name), Runs::Task, emits, std::string(failed_sentence), std::move(read)};
}

CommandRow at_once_command(std::string_view name, ReadArgs read) {
  // Work on the main thread does not fail as a whole; should it throw, the page still gets a text.
  return {std::string(name), Runs::AtOnce, Emits::Nothing, std::string(kCouldNotComplete), std::move(read)};
}

CommandRow not_built(std::string_view name, Runs runs, Emits emits) {
  // Reads no arguments and does no work: the refusal is the whole answer.
  return {std::string(name), runs, emits, not_built_sentence(name), [sentence = not_built_sentence(name)](Args&) -> Work {
            return [sentence](CommandContext&) -> Outcome { return err(sentence); };
          }};
}

// A name registered twice ends the process while the table is built, so one command can't silently
// hide another.
void CommandTable::add(CommandRow row) {
  if (index_.count(row.name) != 0) {
    std::fprintf(stderr, "command %s is registered twice\n", row.name.c_str());
    std::abort();
  }
  // The size before push_back is the new row's position. The name must be indexed before the row
  // is moved from.
  index_.emplace(row.name, rows_.size());
  rows_.push_back(std::move(row));
}

// The pointer leads into rows_, and dispatch_command passes it to a pool task, so the table must
// be complete before the first call is dispatched.
const CommandRow* CommandTable::find(std::string_view name) const {
  auto it = index_.find(std::string(name));
  return it == index_.end() ? nullptr : &rows_[it->second];
}

CommandTable build_command_table() {
  CommandTable table;
  register_shell_commands(table);
  register_library_commands(table);
  register_sync_commands(table);
  register_groups_commands(table);
  register_account_commands(table);
  return table;
}

}  // namespace corvane::commands
