#pragma once
// The hash behind the asset table's perfect-hash lookup. The generator searches
// for a seed under which every path lands in its own slot; the lookup at run
// time repeats the same computation, so both sides must share this one routine.

#include <cstdint>
#include <string_view>

namespace corvane::config {

constexpr std::uint32_t asset_path_hash(std::string_view path, std::uint32_t seed) noexcept {
  std::uint32_t h = 2166136261u ^ (seed * 0x9e3779b9u);
  for (const char c : path) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  // Final avalanche so that the low bits (the slot index) depend on every byte.
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

}  // namespace corvane::config
