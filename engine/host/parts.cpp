#include "parts.hpp"

namespace corvane::engine {

std::vector<json> chunk_items(const json& items, std::size_t budget) {
  std::vector<json> chunks;
  json current = json::array();
  std::size_t used = 0;
  for (const auto& item : items) {
    const std::size_t size = item.dump().size() + 1;  // and its comma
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
  for (auto& chunk : chunk_items(*target, budget))
    if (auto r = ctx.send_part(list, std::move(chunk)); !r)
      return err(EngineError{"internal", "could not send a reply part: " + r.error().text, false});
  *target = json::array();
  return {};
}

bool wants_parts(const json& params) {
  auto it = params.find("parts");
  return it != params.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace corvane::engine
