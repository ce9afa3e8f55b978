// Long lists of a reply go out as reply parts, each frame well within the frame limit; the client
// appends their items to the list of the same name in the final result.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/methods.hpp"

namespace corvane::engine {

// Encoded bytes of items per reply part: leaves ample room in a frame for the part's envelope.
inline constexpr std::size_t kPartBudget = 768 * 1024;

// Splits `items` (an array) into runs of at most `budget` encoded bytes, in order; an item larger
// than the budget travels alone.
std::vector<json> chunk_items(const json& items, std::size_t budget = kPartBudget);

// Moves the items of the list at `list` (a dotted path into `result`) into reply parts, leaving an
// empty list in the result. A missing or empty list sends nothing.
Result<void, EngineError> send_as_parts(ReplyChannel& ctx, json& result, const std::string& list,
                                        std::size_t budget = kPartBudget);

// Sends `items`, each already written as compact JSON, as reply parts of the list `list`: the
// runs chunk_items makes, the bytes write_frame would send. Nothing is sent for no items.
Result<void, EngineError> send_texts_as_parts(ReplyChannel& ctx, const std::string& list,
                                              const std::vector<std::string_view>& items,
                                              std::size_t budget = kPartBudget);

// The compact JSON text of `object` (keys in ascending order) with the member `key` an array of
// `items`, each already written; `object` itself must not hold `key`.
std::string write_with_list(const json& object, const std::string& key, const std::vector<std::string_view>& items);

// Whether the request asked for reply parts.
bool wants_parts(const json& params);

}  // namespace corvane::engine
