// Reading a request's params: each getter records the first problem, so a handler reads all it
// needs and then asks once whether the request was well formed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "methods.hpp"

namespace corvane::engine {

class Params {
 public:
  explicit Params(const json& params) : p_(params) {}

  // A required string.
  std::string text(const char* key);
  // A string, or none when absent or null.
  std::optional<std::string> optional_text(const char* key);
  // A required boolean.
  bool flag(const char* key);
  // A boolean, or none when absent or null.
  std::optional<bool> optional_flag(const char* key);
  // A required list of strings.
  std::vector<std::string> texts(const char* key);
  // A list of strings, or none when absent or null.
  std::optional<std::vector<std::string>> optional_texts(const char* key);

  // The first problem met, as the engine's answer.
  const std::optional<EngineError>& error() const { return error_; }

 private:
  const json* get(const char* key) const;
  void fail(const char* key, const char* expected);

  const json& p_;
  std::optional<EngineError> error_;
};

}  // namespace corvane::engine
