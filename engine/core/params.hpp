// Reading a request's params: each getter records the first problem, so a handler reads all it
// needs and then asks once whether the request was well formed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/methods.hpp"

namespace corvane::engine {

// Keys are read whole, whatever bytes they hold (a key may contain a NUL).
class Params {
 public:
  explicit Params(const json& params) : p_(params) {}

  // A required string.
  std::string text(std::string_view key);
  // A string, or none when absent or null.
  std::optional<std::string> optional_text(std::string_view key);
  // A required boolean.
  bool flag(std::string_view key);
  // A boolean, or none when absent or null.
  std::optional<bool> optional_flag(std::string_view key);
  // A required list of strings.
  std::vector<std::string> texts(std::string_view key);
  // A list of strings, or none when absent or null.
  std::optional<std::vector<std::string>> optional_texts(std::string_view key);

  // The first problem met, as the engine's answer.
  const std::optional<EngineError>& error() const { return error_; }

 private:
  const json* get(std::string_view key) const;
  void fail(std::string_view key, const char* expected);

  const json& p_;
  std::optional<EngineError> error_;
};

// Answers with the first problem of the params read so far, or else with what `call` answers: a
// family is called only when its request was well formed.
template <class F>
Result<json, EngineError> checked(Params& p, F&& call) {
  if (p.error()) return err(*p.error());
  return call();
}

}  // namespace corvane::engine
