/*
 * Looks up request keys and checks their types, keeping only the first mismatch in error_. A
 * getter that fails still returns an empty, false or absent value so that reading can go on; such
 * values mean nothing until error() has been checked.
 */
#include "core/params.hpp"

namespace corvane::engine {

// The pointer leads into the caller's params, held by reference, which must outlive this object.
const json* Params::get(std::string_view key) const {
  auto it = p_.find(std::string(key));
  return it == p_.end() ? nullptr : &*it;
}

void Params::fail(std::string_view key, const char* expected) {
  if (!error_)
    error_ = EngineError{"invalid_params", std::string("The request needs ").append(key) + " as " + expected + ".", false};
}

std::string Params::text(std::string_view key) {
  const json* v = get(key);
  if (v && v->is_string()) return v->get<std::string>();
  fail(key, "a string");
  return {};
}

std::optional<std::string> Params::optional_text(std::string_view key) {
  const json* v = get(key);
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  fail(key, "a string");
  return std::nullopt;
}

bool Params::flag(std::string_view key) {
  const json* v = get(key);
  if (v && v->is_boolean()) return v->get<bool>();
  fail(key, "true or false");
  return false;
}

std::optional<bool> Params::optional_flag(std::string_view key) {
  const json* v = get(key);
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_boolean()) return v->get<bool>();
  fail(key, "true or false");
  return std::nullopt;
}

std::vector<std::string> Params::texts(std::string_view key) {
  auto v = optional_texts(key);
  // No value means either absent or null, with nothing recorded for it, or a wrong type that
  // optional_texts has already recorded.
  if (!v && !error_) fail(key, "a list of strings");
  return v.value_or(std::vector<std::string>{});
}

// One item that is not a string discards the whole list; an empty array gives an empty list, not
// none.
std::optional<std::vector<std::string>> Params::optional_texts(std::string_view key) {
  const json* v = get(key);
  if (!v || v->is_null()) return std::nullopt;
  std::vector<std::string> out;
  if (v->is_array()) {
    for (const auto& item : *v) {
      if (!item.is_string()) {
        fail(key, "a list of strings");
        return std::nullopt;
      }
      out.push_back(item.get<std::string>());
    }
    return out;
  }
  fail(key, "a list of strings");
  return std::nullopt;
}

}  // namespace corvane::engine
