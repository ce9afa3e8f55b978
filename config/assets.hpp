#pragma once
// The embedded front end: every file of the front-end build, brotli-compressed
// into a read-only table that a build step generates. Lookup by path is one
// hash and one comparison (a perfect hash whose seed the generator found).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvane::config {

struct EmbeddedAsset {
  std::string_view path;      // begins with "/"
  const char* data;           // brotli stream
  std::size_t size;           // compressed size
  std::size_t original_size;  // size once decompressed
};

// The hashes of one page's inline scripts (each "'sha256-<base64>'").
struct PageScriptHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

struct AssetTable {
  std::span<const EmbeddedAsset> entries;
  std::span<const std::int16_t> slots;  // power-of-two length; -1 marks a free slot
  std::uint32_t seed = 0;
  // Hashes that hold for every page: one for each script chunk.
  std::span<const std::string_view> script_hashes;
  std::span<const PageScriptHashes> page_script_hashes;

  const EmbeddedAsset* find(std::string_view path) const noexcept;
  // The inline-script hashes of `page`; empty for a page without an entry.
  std::span<const std::string_view> page_hashes(std::string_view page) const noexcept;
};

// Decompresses an entry. Returns false when the stream is corrupt or does not
// decompress to exactly `original_size` bytes.
bool decompress(const EmbeddedAsset& asset, std::string& out);

}  // namespace corvane::config
