/*
 * Splits long lists into pieces that keep to a byte budget. send_as_parts finds a list inside a
 * result, writes its items as text and passes them to send_texts_as_parts, which groups them into
 * arrays and sends each through the ReplyChannel; the result then keeps an empty list.
 * write_with_list instead joins written items with an object into one text.
 */
#include "core/parts.hpp"

namespace corvane::engine {

std::vector<json> chunk_items(const json& items, std::size_t budget) {
  std::vector<json> chunks;
  json current = json::array();
  std::size_t used = 0;
  for (const auto& item : items) {
    const std::size_t size = item.dump().size() + 1;  // and its comma
    // With a budget of 10 and items of 4 bytes, two fit (5 each with the comma) and the third
    // starts a new chunk. An item larger than the budget gets a chunk to itself.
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

Result<void, EngineError> send_as_parts(ReplyChannel& ctx, json& result, const std::string& list, std::size_t budget) {
  json* target = &result;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = list.find('.', start);
    const std::string key = list.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // A path that leads nowhere is no error: nothing is sent and the result stays whole.
    if (!target->is_object() || !target->contains(key)) return {};
    target = &(*target)[key];
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (!target->is_array() || target->empty()) return {};
  std::vector<std::string> texts;
  texts.reserve(target->size());
  // All items are written before the first part goes out, so one with invalid UTF-8 fails the call
  // with nothing sent.
  for (const auto& item : *target) {
    try {
      texts.push_back(item.dump(-1, ' ', false, json::error_handler_t::strict));
    } catch (const json::exception& e) {
      return err(EngineError{"internal", std::string("could not send a reply part: ") + e.what(), false});
    }
  }
  if (auto r = send_texts_as_parts(ctx, list, {texts.begin(), texts.end()}, budget); !r) return r;
  *target = json::array();
  return {};
}

Result<void, EngineError> send_texts_as_parts(ReplyChannel& ctx, const std::string& list,
                                              const std::vector<std::string_view>& items, std::size_t budget) {
  std::string part = "[";
  std::size_t used = 0;
  auto flush = [&]() -> Result<void, EngineError> {
    part += ']';
    if (auto r = ctx.send_part_text(list, part); !r)
      return err(EngineError{"internal", "could not send a reply part: " + r.error().text, false});
    part = "[";
    used = 0;
    return {};
  };
  for (std::string_view text : items) {
    // The budget counts items and commas only; the brackets and the frame around them need room
    // beyond it.
    const std::size_t size = text.size() + 1;  // and its comma
    if (used > 0 && used + size > budget)
      if (auto r = flush(); !r) return r;
    if (used > 0) part += ',';
    part += text;
    used += size;
  }
  if (used > 0)
    if (auto r = flush(); !r) return r;
  return {};
}

// Puts the list where its key sorts among the object's ascending keys: "b" goes between "a" and
// "c", or last when no key is greater. The object must not hold `key` itself, or it would be
// written twice. Invalid UTF-8 in the object throws.
std::string write_with_list(const json& object, const std::string& key, const std::vector<std::string_view>& items) {
  std::size_t size = 2 + key.size() + 4;
  for (std::string_view text : items) size += text.size() + 1;
  std::string out;
  out.reserve(size + 4096);
  out += '{';
  bool written = false, first = true;
  auto member = [&](const std::string& name) {
    if (!first) out += ',';
    first = false;
    out += json(name).dump(-1, ' ', false, json::error_handler_t::strict);
    out += ':';
  };
  auto list = [&] {
    member(key);
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out += ',';
      out += items[i];
    }
    out += ']';
    written = true;
  };
  for (const auto& [name, value] : object.items()) {
    if (!written && key < name) list();
    member(name);
    out += value.dump(-1, ' ', false, json::error_handler_t::strict);
  }
  if (!written) list();
  out += '}';
  return out;
}

// Only a literal true counts; 1 or "true" does not.
bool wants_parts(const json& params) {
  auto it = params.find("parts");
  return it != params.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace corvane::engine
