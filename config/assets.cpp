#include "config/assets.hpp"

#include <brotli/decode.h>

#include "config/asset_hash.hpp"

namespace corvane::config {

const EmbeddedAsset* AssetTable::find(std::string_view path) const noexcept {
  if (slots.empty()) return nullptr;
  const std::size_t slot = asset_path_hash(path, seed) & (slots.size() - 1);
  const std::int16_t index = slots[slot];
  if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) return nullptr;
  const EmbeddedAsset& candidate = entries[static_cast<std::size_t>(index)];
  return candidate.path == path ? &candidate : nullptr;
}

std::span<const std::string_view> AssetTable::page_hashes(std::string_view page) const noexcept {
  for (const PageScriptHashes& entry : page_script_hashes) {
    if (entry.page == page) return entry.hashes;
  }
  return {};
}

bool decompress(const EmbeddedAsset& asset, std::string& out) {
  out.resize(asset.original_size);
  std::size_t decoded = out.size();
  // One call: the size after decompression is recorded in the table, so the
  // buffer is exact and a stream that would exceed it is an error.
  const BrotliDecoderResult result = BrotliDecoderDecompress(
      asset.size, reinterpret_cast<const std::uint8_t*>(asset.data), &decoded,
      reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.original_size) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace corvane::config
