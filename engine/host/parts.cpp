/*
 * Splits long lists into runs that fit a byte budget, so that a big reply can go out in several
 * frames. send_as_parts() sends the runs of one array through the request context and leaves that
 * array empty in the result, while chunk_items() returns such runs as JSON values.
 */
#include "parts.hpp"

namespace corvane::engine {

std::vector<json> chunk_items(const json& items, std::size_t budget) {
  std::vector<json> chunks;
  json current = json::array();
  std::size_t used = 0;
  for (const auto& item : items) {
    const std::size_t size = item.dump().size() + 1;  // and its comma
    // With a budget of 10 and items of 4 bytes, two go together and the third starts a new run. An
    // item over the budget goes alone.
    if (!current.empty() && used + size > budget) {
      chunks.push_back(std::move(current));
      current = json::array();
      used = 0;
    }
    current.push_back(item);
    used += size;
  }
  if (!current.empty()) chunks.push_back(std::move(current));
  return chunks;
}

// `list` is a dotted path: "sync.skills" means result["sync"]["skills"]. A missing or empty list
// sends nothing and counts as success.
Result<void, EngineError> send_as_parts(RequestContext& ctx, json& result, const std::string& list, std::size_t budget) {
  json* target = &result;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = list.find('.', start);
    const std::string key = list.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!target->is_object() || !target->contains(key)) return {};
    target = &(*target)[key];
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (!target->is_array() || target->empty()) return {};
  // Each item is written once, and the parts are put together from those texts: the same runs
  // chunk_items makes, the same bytes write_frame would send.
  auto failed = [](const std::string& why) {
    return err(EngineError{"internal", "could not send a reply part: " + why, false});
  };
  std::string items = "[";
  std::size_t used = 0;
  auto flush = [&]() -> Result<void, EngineError> {
    items += ']';
    if (auto r = ctx.send_part_text(list, items); !r) return failed(r.error().text);
    items = "[";
    used = 0;
    return {};
  };
  for (const auto& item : *target) {
    std::string text;
    try {
      text = item.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception& e) {
      return failed(e.what());
    }
    const std::size_t size = text.size() + 1;  // and its comma
    // `used` is zero only when no item is waiting, so an empty part is never sent.
    if (used > 0 && used + size > budget)
      if (auto r = flush(); !r) return r;
    if (used > 0) items += ',';
    items += text;
    used += size;
  }
  if (used > 0)
    if (auto r = flush(); !r) return r;
  *target = json::array();
  return {};
}

bool wants_parts(const json& params) {
  auto it = params.find("parts");
  return it != params.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace corvane::engine
