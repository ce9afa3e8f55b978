// Compact JSON text written straight into a buffer: the bytes nlohmann's dump writes (object keys
// in the map's ascending byte order, strings escaped only where they must be, UTF-8 kept as it is,
// non-finite numbers as null), in one pass with no per-character calls.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace corvane {

// Appends the compact text of `value` to `out`. Throws what nlohmann's strict dump throws (a
// string that is not valid UTF-8).
void append_json_text(std::string& out, const nlohmann::json& value);

}  // namespace corvane
