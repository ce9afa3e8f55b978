// Requests and their replies, and tables of methods by name: each family's methods are registered
// into the engine's table above the families (methods/).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wire/frame.hpp"
#include "wire/result.hpp"

namespace corvane::engine {

// The engine's error answer to a request.
struct EngineError {
  std::string code;
  std::string message;
  bool retryable = false;
};

// An answer that trying again would not change.
inline EngineError refusal(std::string code, std::string message) { return {std::move(code), std::move(message), false}; }

// The request a handler answers, as its reply sees it: its id and connection, and how reply parts
// go out ahead of the final reply. What the handler answers from comes with the context that the
// layer registering the methods builds on this.
class ReplyChannel {
 public:
  ReplyChannel(int fd, std::uint64_t id) : fd_(fd), id_(id) {}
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

// Handlers by method name, each answering a request of `Context` (a ReplyChannel and what the
// handlers answer from), and the capabilities the registered methods bring.
template <class Context>
class MethodTableOf {
 public:
  using Handler = std::function<Result<json, EngineError>(Context&, const json& params)>;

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

// The final reply to one request as it goes out: the frame's body, or why it could not be written.
struct FinalReply {
  Result<std::string, IoError> body;
  bool failed = false;  // an error answer
};

// The final reply to a request its handler answered with `result` (an error reply for an error).
FinalReply final_reply(ReplyChannel& reply, Result<json, EngineError> result);

// Answers one request frame: the final reply, or an error reply; parts go out through the context.
template <class Context>
FinalReply dispatch_request(const MethodTableOf<Context>& table, Context& ctx, const std::string& method,
                            const json& params) {
  const auto* handler = table.find(method);
  if (!handler) return final_reply(ctx, err(EngineError{"unknown_method", "unknown method: " + method, false}));
  Result<json, EngineError> result = [&]() -> Result<json, EngineError> {
    try {
      return (*handler)(ctx, params);
    } catch (const std::exception& e) {
      // A handler bug must cost one request, not the host.
      return err(EngineError{"internal", e.what(), false});
    }
  }();
  return final_reply(ctx, std::move(result));
}

}  // namespace corvane::engine
