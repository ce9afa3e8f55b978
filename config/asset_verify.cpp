#include "config/asset_verify.hpp"

#include <sodium.h>

#include <regex>

namespace corvane::config {

std::string script_hash_source(std::string_view bytes) {
  // Hashing needs no initialisation, but sodium_init is idempotent and cheap.
  if (sodium_init() < 0) return {};  // only when the library cannot start at all
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

std::string module_script_path(std::string_view html) {
  static const std::regex script_tag(R"(<script\b[^>]*>)", std::regex::icase);
  static const std::regex module_type(R"(\btype\s*=\s*["']?module\b)", std::regex::icase);
  static const std::regex source(R"(\bsrc\s*=\s*["']([^"']+)["'])", std::regex::icase);
  const std::string text(html);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), script_tag); it != std::sregex_iterator(); ++it) {
    const std::string tag = it->str();
    std::smatch src;
    if (!std::regex_search(tag, module_type) || !std::regex_search(tag, src, source)) continue;
    std::string path = src[1].str();
    if (path.rfind("./", 0) == 0) path.erase(0, 1);
    if (path.empty() || path.front() != '/') path.insert(0, "/");
    return path;
  }
  return {};
}

std::string verify_asset_table(const AssetTable& table) {
  std::string bytes;
  for (const EmbeddedAsset& entry : table.entries) {
    if (table.find(entry.path) != &entry) return "lookup does not find " + std::string(entry.path);
    if (!decompress(entry, bytes)) return "cannot decompress " + std::string(entry.path);
    const std::string_view path = entry.path;
    if (path.size() >= 5 && path.substr(path.size() - 5) == ".html") {
      bool listed = false;
      for (const PageScriptHashes& page : table.page_script_hashes) listed = listed || page.page == path;
      if (!listed) return "no inline-script entry for the page " + std::string(path);
    }
  }

  const EmbeddedAsset* page = table.find("/index.html");
  if (page == nullptr) return "the table has no /index.html";
  std::string html;
  if (!decompress(*page, html)) return "cannot decompress /index.html";
  const std::string bundle_path = module_script_path(html);
  if (bundle_path.empty()) return "/index.html loads no module script";
  const EmbeddedAsset* bundle = table.find(bundle_path);
  if (bundle == nullptr) return "/index.html loads " + bundle_path + ", which the table does not hold";
  std::string script;
  if (!decompress(*bundle, script)) return "cannot decompress " + bundle_path;

  if (table.script_hashes.size() != 1) return "expected exactly one script hash";
  const std::string actual = script_hash_source(script);
  if (table.script_hashes.front() != actual)
    return "the embedded script hash " + std::string(table.script_hashes.front()) + " does not match " +
           bundle_path + " (" + actual + ")";
  return {};
}

}  // namespace corvane::config
