// The engine's method table: each family file registers its methods by name.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wire/frame.hpp"
#include "wire/result.hpp"

namespace corvane::engine {

class EngineState;
struct Settings;

// The engine's error answer to a request.
struct EngineError {
  std::string code;
  std::string message;
  bool retryable = false;
};

// An answer that trying again would not change.
inline EngineError refusal(std::string code, std::string message) { return {std::move(code), std::move(message), false}; }

// What a handler knows about the request it answers, and how it sends reply parts.
class RequestContext {
 public:
  RequestContext(EngineState& state, int fd, std::uint64_t id) : state(state), fd_(fd), id_(id) {}
  EngineState& state;
  std::uint64_t id() const { return id_; }
  // Sends items of the final result's list `list` (a dotted path) ahead of the final reply.
  Result<void, IoError> send_part(const std::string& list, json items);
  // The same, with the items already written as one compact JSON array.
  Result<void, IoError> send_part_text(const std::string& list, std::string_view items);
  std::uint64_t parts_sent() const { return parts_; }
  // The final result already written as compact JSON text (keys in ascending order): it goes out
  // in place of the value the handler returns.
  void answer_with_text(std::string result) { result_text_ = std::move(result); }
  std::optional<std::string> take_result_text() { return std::exchange(result_text_, std::nullopt); }
  // The connection, for handlers that go on streaming after their reply.
  int fd() const { return fd_; }
  // Hands the connection to `stream` once the reply is out; the connection ends when it returns.
  void stream_after_reply(std::function<void()> stream) { stream_ = std::move(stream); }
  std::function<void()> take_stream() { return std::move(stream_); }

 private:
  int fd_;
  std::uint64_t id_;
  std::uint64_t parts_ = 0;
  std::optional<std::string> result_text_;
  std::function<void()> stream_;
};

using Handler = std::function<Result<json, EngineError>(RequestContext&, const json& params)>;

class MethodTable {
 public:
  void add(std::string name, Handler handler) { handlers_[std::move(name)] = std::move(handler); }
  // Several families may rely on one capability; it is announced once.
  void offer(std::string capability) {
    for (const auto& c : capabilities_)
      if (c == capability) return;
    capabilities_.push_back(std::move(capability));
  }
  const Handler* find(const std::string& name) const {
    auto it = handlers_.find(name);
    return it == handlers_.end() ? nullptr : &it->second;
  }
  // The capabilities the welcome announces: only what the registered families really do.
  const std::vector<std::string>& capabilities() const { return capabilities_; }

 private:
  std::map<std::string, Handler> handlers_;
  std::vector<std::string> capabilities_;
};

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

// The final reply to one request as it goes out: the frame's body, or why it could not be written.
struct FinalReply {
  Result<std::string, IoError> body;
  bool failed = false;  // an error answer
};

// Answers one request frame: the final reply, or an error reply; parts go out through the context.
FinalReply dispatch_request(const MethodTable& table, RequestContext& ctx, const std::string& method, const json& params);

}  // namespace corvane::engine
