/*
 * Checks a compiled asset table against itself and returns the first fault as text, or an empty
 * string. Each entry is looked up, decompressed, hashed if it is a script, and scanned for the
 * files it loads, which must be in the table too. The scanners for pages, scripts and styles share
 * one step that turns a reference into a table path, where an empty path means there is nothing to
 * look up. They match text patterns instead of parsing, so they see just the forms spelled out
 * here.
 */
#include "config/asset_verify.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <regex>

namespace corvane::config {

std::string script_hash_source(std::string_view bytes) {
  // Hashing needs no initialisation, but sodium_init is idempotent and cheap.
  if (sodium_init() < 0) return {};  // only when the library cannot start at all
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // The length macro counts the terminating zero, so a 32-byte digest needs 44 characters plus
  // one. That zero is what lets the return line append b64 as a C string.
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

std::string module_script_path(std::string_view html) {
  static const std::regex script_tag(R"(<script\b[^>]*>)", std::regex::icase);
  static const std::regex module_type(R"(\btype\s*=\s*["']?module\b)", std::regex::icase);
  static const std::regex source(R"(\bsrc\s*=\s*["']([^"']+)["'])", std::regex::icase);
  // The regex iterators keep pointing into this copy, so it has to outlive the loop.
  const std::string text(html);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), script_tag); it != std::sregex_iterator(); ++it) {
    const std::string tag = it->str();
    std::smatch src;
    // Attribute order doesn't matter because type and src are searched separately. A script tag
    // that lacks either is passed over, and the first tag with both decides the result.
    if (!std::regex_search(tag, module_type) || !std::regex_search(tag, src, source)) continue;
    std::string path = src[1].str();
    // Only the dot goes, so "./assets/x.js" becomes "/assets/x.js"; the next line gives
    // "assets/x.js" the same form.
    if (path.rfind("./", 0) == 0) path.erase(0, 1);
    if (path.empty() || path.front() != '/') path.insert(0, "/");
    return path;
  }
  return {};
}

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The result keeps its closing slash because table_path appends the file name directly:
// "/assets/a.js" gives "/assets/".
std::string folder_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string("/") : std::string(path.substr(0, slash + 1));
}

// A reference as a table path: "/x" as it is, "./x" and "x" beside `base`
// (a folder ending in "/"); none for another origin, a data: address or a
// fragment.
std::string table_path(std::string_view reference, const std::string& base) {
  // A query or fragment is not part of a table path: "/a.svg?v=1" becomes "/a.svg", and a bare
  // "#x" becomes empty and is dropped below.
  reference = reference.substr(0, reference.find_first_of("?#"));
  if (reference.empty() || reference.find(':') != std::string_view::npos || reference.substr(0, 2) == "//") return {};
  if (reference.front() == '/') return std::string(reference);
  if (reference.substr(0, 2) == "./") reference.remove_prefix(2);
  return base + std::string(reference);
}

bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }

// The text of the string literal opening at `at` (a quote), or nothing when it
// does not close on the same line within a file name's length.
std::string_view literal_at(std::string_view text, std::size_t at) {
  const char quote = text[at];
  // The limit allows at most 510 characters between the quotes. A backslash also ends the search,
  // since escapes are not decoded. An empty literal and one that never closes look the same to the
  // caller.
  for (std::size_t end = at + 1; end < text.size() && end - at < 512; ++end) {
    if (text[end] == quote) return text.substr(at + 1, end - at - 1);
    if (text[end] == '\n' || text[end] == '\\') return {};
  }
  return {};
}

// Whether the code before `at` ends in `from`, `import` or `import(`.
bool follows_import(std::string_view text, std::size_t at) {
  // Steps back over spaces, at most one opening bracket, and spaces again, so both `from "./x.js"`
  // and `import ( "./x.js"` leave `end` just behind the keyword.
  std::size_t end = at;
  while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  if (end > 0 && text[end - 1] == '(') --end;
  while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  const std::string_view before = text.substr(0, end);
  for (const std::string_view word : {std::string_view("from"), std::string_view("import")}) {
    if (!ends_with(before, word)) continue;
    const std::size_t start = before.size() - word.size();
    // The keyword must stand alone: `xfrom"./a.js"` and `obj.import("./a.js")` are not imports.
    if (start == 0 || !(std::isalnum(static_cast<unsigned char>(before[start - 1])) || before[start - 1] == '_' ||
                        before[start - 1] == '$' || before[start - 1] == '.'))
      return true;
  }
  return false;
}

// Keeps the order of first appearance, so the first missing file reported is the first one the
// scan met.
void add_unique(std::vector<std::string>& out, std::string path) {
  if (!path.empty() && std::find(out.begin(), out.end(), path) == out.end()) out.push_back(std::move(path));
}

std::vector<std::string> script_references(std::string_view path, std::string_view code) {
  std::vector<std::string> out;
  const std::string base = folder_of(path);
  // Every quote is tried as an opening one, even one that closes a literal, because pairing quotes
  // properly would need a parser. Advancing by a single character means a stray quote can't hide
  // the next reference; the tests below discard the false literals this produces.
  for (std::size_t at = 0; at < code.size(); ++at) {
    if (!is_quote(code[at])) continue;
    const std::string_view text = literal_at(code, at);
    // A relative name counts only after an import, as elsewhere it may be plain data. An
    // "/assets/" address counts anywhere, unless a space, angle bracket or brace shows it to be
    // markup or a template such as `/assets/${name}`.
    if (text.substr(0, 2) == "./" && (ends_with(text, ".js") || ends_with(text, ".css")) && follows_import(code, at))
      add_unique(out, table_path(text, base));
    else if (text.substr(0, 8) == "/assets/" && text.find_first_of(" <>{}") == std::string_view::npos)
      add_unique(out, std::string(text));
  }
  // The bundler's list of style sheets to load before a chunk runs names them
  // from the site's root ("assets/x.css").
  const std::string_view deps_start = "__vite__mapDeps=";
  if (const std::size_t deps = code.find(deps_start); deps != std::string_view::npos) {
    const std::size_t open = code.find("m.f=[", deps);
    // If either bracket is missing, `close` is npos and the loop below doesn't run.
    const std::size_t close = open == std::string_view::npos ? open : code.find(']', open);
    for (std::size_t at = open; close != std::string_view::npos && at < close; ++at)
      if (is_quote(code[at])) {
        const std::string_view text = literal_at(code, at);
        add_unique(out, table_path(text, "/"));
        // Lands on the closing quote, and the loop's increment then steps past it. With
        // "assets/x.css" opening at 10, 13 is added to reach 23, and the scan resumes at 24.
        at += text.size() + 1;
      }
  }
  return out;
}

std::vector<std::string> page_references(std::string_view path, std::string_view html) {
  // A link element counts whatever its rel, so a local icon must be in the table just like a style
  // sheet.
  static const std::regex tag(R"(<(script|link)\b[^>]*>)", std::regex::icase);
  static const std::regex source(R"(\b(?:src|href)\s*=\s*["']([^"']+)["'])", std::regex::icase);
  std::vector<std::string> out;
  const std::string base = folder_of(path);
  const std::string text(html);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), tag); it != std::sregex_iterator(); ++it) {
    const std::string element = it->str();
    std::smatch src;
    if (std::regex_search(element, src, source)) add_unique(out, table_path(src[1].str(), base));
  }
  return out;
}

std::vector<std::string> style_references(std::string_view path, std::string_view css) {
  std::vector<std::string> out;
  const std::string base = folder_of(path);
  for (std::size_t at = css.find("url("); at != std::string_view::npos; at = css.find("url(", at + 4)) {
    std::size_t start = at + 4;
    const std::size_t end = css.find(')', start);
    // With no closing bracket after this point, no later url( could be closed either.
    if (end == std::string_view::npos) break;
    std::string_view reference = css.substr(start, end - start);
    if (!reference.empty() && is_quote(reference.front()) && reference.size() >= 2)
      reference = reference.substr(1, reference.size() - 2);
    add_unique(out, table_path(reference, base));
  }
  return out;
}

}  // namespace

std::vector<std::string> referenced_files(std::string_view path, std::string_view bytes) {
  if (ends_with(path, ".html")) return page_references(path, bytes);
  if (ends_with(path, ".js")) return script_references(path, bytes);
  if (ends_with(path, ".css")) return style_references(path, bytes);
  return {};
}

std::string missing_reference(std::string_view path, std::string_view bytes,
                              const std::function<bool(std::string_view)>& holds) {
  for (const std::string& reference : referenced_files(path, bytes))
    if (!holds(reference)) return std::string(path) + " loads " + reference;
  return {};
}

std::string verify_asset_table(const AssetTable& table) {
  std::string bytes;
  std::size_t scripts = 0;
  const auto holds = [&table](std::string_view path) { return table.find(path) != nullptr; };
  for (const EmbeddedAsset& entry : table.entries) {
    // Comparing addresses, not just paths, also catches two entries with the same path: the lookup
    // can return only one of them.
    if (table.find(entry.path) != &entry) return "lookup does not find " + std::string(entry.path);
    if (!decompress(entry, bytes)) return "cannot decompress " + std::string(entry.path);
    const std::string_view path = entry.path;
    if (ends_with(path, ".html")) {
      // Only the presence of an entry is tested, so a page without inline scripts still needs one,
      // with an empty list.
      bool listed = false;
      for (const PageScriptHashes& page : table.page_script_hashes) listed = listed || page.page == path;
      if (!listed) return "no inline-script entry for the page " + std::string(path);
    }
    if (ends_with(path, ".js")) {
      ++scripts;
      const std::string actual = script_hash_source(bytes);
      if (std::find(table.script_hashes.begin(), table.script_hashes.end(), actual) == table.script_hashes.end())
        return "no embedded script hash matches " + std::string(path) + " (" + actual + ")";
    }
    if (std::string missing = missing_reference(path, bytes, holds); !missing.empty())
      return missing + ", which the table does not hold";
  }

  const EmbeddedAsset* page = table.find("/index.html");
  if (page == nullptr) return "the table has no /index.html";
  std::string html;
  if (!decompress(*page, html)) return "cannot decompress /index.html";
  if (module_script_path(html).empty()) return "/index.html loads no module script";

  // The loop showed that each script has a hash; the count shows there are no spare ones. Four
  // hashes for three scripts fail here.
  if (table.script_hashes.size() != scripts)
    return "the table carries " + std::to_string(table.script_hashes.size()) + " script hashes for " +
           std::to_string(scripts) + " scripts";
  return {};
}

}  // namespace corvane::config
