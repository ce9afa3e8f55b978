// Feeds arbitrary request params to the engine's params reader. Each key of the params object is
// read, whole (a key may hold a NUL), with one of the getters (the key's length picks which), and
// the reader must agree with what the value is: the value when it has the right type, else an
// error naming the first bad key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/params.hpp"

using corvane::json;
using corvane::engine::Params;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool all_strings(const json& v) {
  if (!v.is_array()) return false;
  for (const auto& item : v)
    if (!item.is_string()) return false;
  return true;
}

std::vector<std::string> strings(const json& v) {
  std::vector<std::string> out;
  for (const auto& item : v) out.push_back(item.get<std::string>());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  json params = json::parse(data, data + size, nullptr, false);
  if (params.is_discarded() || !params.is_object()) return 0;
  Params p(params);
  std::optional<std::string> first_bad;
  auto bad = [&](const std::string& key) {
    if (!first_bad) first_bad = key;
  };
  std::vector<std::string> keys;
  for (auto it = params.begin(); it != params.end(); ++it) keys.push_back(it.key());
  keys.push_back("absent");  // never in an object whose keys were all read above
  for (const auto& key : keys) {
    const bool present = params.contains(key) && key != "absent";
    if (key == "absent" && params.contains(key)) continue;
    const json v = present ? params[key] : json();
    const bool none = !present || v.is_null();
    switch (key.size() % 6) {
      case 0: {
        auto got = p.text(key);
        if (v.is_string()) check(got == v.get<std::string>());
        else bad(key), check(got.empty());
        break;
      }
      case 1: {
        auto got = p.optional_text(key);
        if (none) check(!got);
        else if (v.is_string()) check(got && *got == v.get<std::string>());
        else bad(key), check(!got);
        break;
      }
      case 2: {
        bool got = p.flag(key);
        if (v.is_boolean()) check(got == v.get<bool>());
        else bad(key), check(!got);
        break;
      }
      case 3: {
        auto got = p.optional_flag(key);
        if (none) check(!got);
        else if (v.is_boolean()) check(got && *got == v.get<bool>());
        else bad(key), check(!got);
        break;
      }
      case 4: {
        auto got = p.texts(key);
        if (!none && all_strings(v)) check(got == strings(v));
        else bad(key), check(got.empty());
        break;
      }
      case 5: {
        auto got = p.optional_texts(key);
        if (none) check(!got);
        else if (all_strings(v)) check(got && *got == strings(v));
        else bad(key), check(!got);
        break;
      }
    }
  }
  // The error is the first problem met, and names its key.
  check(p.error().has_value() == first_bad.has_value());
  if (first_bad) {
    check(p.error()->code == "invalid_params");
    check(p.error()->message.rfind("The request needs " + *first_bad + " as ", 0) == 0);
  }
  return 0;
}
