// The random ids and wall-clock times that name and date what the engine writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::engine::stamps {

// A random lower-case hex text of 2 * `bytes` characters.
std::string random_hex(std::size_t bytes);
// Milliseconds since the Unix epoch.
std::int64_t now_ms();

}  // namespace corvane::engine::stamps
