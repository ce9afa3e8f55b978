// corvane-assetgen: turns the front-end build output into a C++ source that
// embeds every file brotli-compressed, with a perfect-hash lookup by path, the
// hash of every script chunk for the content security policy, and the hashes
// of each page's inline scripts. A file that a page, script or style sheet
// loads and the output lacks fails the generation.
//
//   corvane-assetgen <dist folder> <output .cpp> <qualified function name>
//
// The generated function returns `const corvane::config::AssetTable&`.

#include <algorithm>
#include <brotli/encode.h>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/asset_hash.hpp"
#include "config/asset_verify.hpp"

namespace fs = std::filesystem;

namespace {

struct File {
  std::string path;  // "/assets/index-x.js"
  std::string bytes;
  std::string compressed;
};

struct Page {
  std::string path;
  std::vector<std::string> hashes;
};

bool ends_with(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::optional<std::string> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

BrotliEncoderMode mode_for(const std::string& path) {
  if (ends_with(path, ".woff2")) return BROTLI_MODE_FONT;
  if (ends_with(path, ".html") || ends_with(path, ".js") || ends_with(path, ".css") || ends_with(path, ".svg"))
    return BROTLI_MODE_TEXT;
  return BROTLI_MODE_GENERIC;
}

std::optional<std::string> compress(const std::string& bytes, BrotliEncoderMode mode) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    return std::nullopt;
  out.resize(size);
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The hashes of the inline scripts of an HTML page: every <script> element
// without a src attribute, hashed over the text between its tags.
std::vector<std::string> inline_script_hashes(const std::string& html) {
  std::vector<std::string> hashes;
  const std::string lowered = lower(html);
  std::size_t at = 0;
  while ((at = lowered.find("<script", at)) != std::string::npos) {
    const std::size_t tag_end = lowered.find('>', at);
    if (tag_end == std::string::npos) break;
    const std::string tag = lowered.substr(at, tag_end - at);
    const std::size_t close = lowered.find("</script", tag_end);
    if (close == std::string::npos) break;
    bool has_src = false;
    for (std::size_t p = tag.find("src"); p != std::string::npos; p = tag.find("src", p + 3)) {
      const bool starts_word = p > 0 && std::isspace(static_cast<unsigned char>(tag[p - 1]));
      std::size_t q = p + 3;
      while (q < tag.size() && std::isspace(static_cast<unsigned char>(tag[q]))) ++q;
      if (starts_word && q < tag.size() && tag[q] == '=') has_src = true;
    }
    if (!has_src) hashes.push_back(corvane::config::script_hash_source(std::string_view(html).substr(tag_end + 1, close - tag_end - 1)));
    at = close;
  }
  return hashes;
}

// A seed and a power-of-two slot count under which no two paths share a slot.
bool find_perfect_hash(const std::vector<File>& files, std::uint32_t& seed, std::vector<std::int16_t>& slots) {
  std::size_t size = 8;
  while (size < files.size() * 2) size *= 2;
  for (; size <= (1u << 15); size *= 2) {
    for (std::uint32_t s = 0; s < 100000; ++s) {
      std::vector<std::int16_t> table(size, -1);
      bool ok = true;
      for (std::size_t i = 0; i < files.size() && ok; ++i) {
        auto& slot = table[corvane::config::asset_path_hash(files[i].path, s) & (size - 1)];
        if (slot != -1) ok = false;
        else slot = static_cast<std::int16_t>(i);
      }
      if (ok) {
        seed = s;
        slots = std::move(table);
        return true;
      }
    }
  }
  return false;
}

std::string cpp_string(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

// Bytes as string-literal pieces of fixed-width octal escapes (an escape can
// never swallow the character after it).
void write_bytes(std::ostream& out, std::string_view bytes) {
  static const char* digits = "01234567";
  if (bytes.empty()) {
    out << "    \"\"";
    return;
  }
  for (std::size_t i = 0; i < bytes.size(); i += 64) {
    out << (i == 0 ? "    \"" : "\n    \"");
    for (std::size_t j = i; j < std::min(bytes.size(), i + 64); ++j) {
      const auto b = static_cast<unsigned char>(bytes[j]);
      out << '\\' << digits[b >> 6] << digits[(b >> 3) & 7] << digits[b & 7];
    }
    out << '"';
  }
}

int fail(const std::string& message) {
  std::cerr << "corvane-assetgen: " << message << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: corvane-assetgen <dist folder> <output .cpp> <qualified function name>");
  const fs::path dist = argv[1];
  const fs::path output = argv[2];
  const std::string symbol = argv[3];

  std::error_code ec;
  if (!fs::is_directory(dist, ec))
    return fail("front-end build output not found at " + dist.string() + " (build the front end first)");

  std::vector<File> files;
  for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name[0] == '.') {  // tool metadata such as .vite/ is not served
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    auto bytes = read_file(it->path());
    if (!bytes) return fail("cannot read " + it->path().string());
    files.push_back({"/" + fs::relative(it->path(), dist).generic_string(), std::move(*bytes), {}});
  }
  if (ec) return fail("cannot list " + dist.string() + ": " + ec.message());
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });
  if (files.size() > 32767) return fail("too many files");

  const auto page = std::find_if(files.begin(), files.end(), [](const File& f) { return f.path == "/index.html"; });
  if (page == files.end()) return fail("the build output has no index.html");

  // Every script is a chunk the pages may load: each gets its hash, and a
  // file that a page, script or style sheet loads must be in the output.
  const auto holds = [&files](std::string_view path) {
    return std::any_of(files.begin(), files.end(), [path](const File& f) { return f.path == path; });
  };
  std::vector<std::string> script_hashes;
  for (const File& f : files) {
    if (ends_with(f.path, ".js")) script_hashes.push_back(corvane::config::script_hash_source(f.bytes));
    if (const std::string missing = corvane::config::missing_reference(f.path, f.bytes, holds); !missing.empty())
      return fail(missing + ", which the build output does not hold");
  }
  if (corvane::config::module_script_path(page->bytes).empty()) return fail("index.html loads no module script");

  std::vector<Page> pages;
  for (File& f : files) {
    if (ends_with(f.path, ".html")) pages.push_back({f.path, inline_script_hashes(f.bytes)});
    auto compressed = compress(f.bytes, mode_for(f.path));
    if (!compressed) return fail("brotli failed on " + f.path);
    f.compressed = std::move(*compressed);
  }

  std::uint32_t seed = 0;
  std::vector<std::int16_t> slots;
  if (!find_perfect_hash(files, seed, slots)) return fail("no perfect hash found for the paths");

  std::string ns;
  std::string function = symbol;
  if (const auto cut = symbol.rfind("::"); cut != std::string::npos) {
    ns = symbol.substr(0, cut);
    function = symbol.substr(cut + 2);
  }

  std::ostringstream out;
  out << "// Generated by corvane-assetgen from the front-end build output. Do not edit.\n"
      << "#include \"config/assets.hpp\"\n\n#include <cstdint>\n#include <string_view>\n\nnamespace {\n\n"
      << "using corvane::config::EmbeddedAsset;\nusing corvane::config::PageScriptHashes;\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "// " << files[i].path << ": " << files[i].bytes.size() << " bytes, " << files[i].compressed.size()
        << " compressed\nconst char data_" << i << "[] =\n";
    write_bytes(out, files[i].compressed);
    out << ";\n\n";
  }
  out << "const EmbeddedAsset entries[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i)
    out << "    {" << cpp_string(files[i].path) << ", data_" << i << ", " << files[i].compressed.size() << ", "
        << files[i].bytes.size() << "},\n";
  out << "};\n\nconst std::int16_t slots[] = {";
  for (std::size_t i = 0; i < slots.size(); ++i) out << (i % 16 == 0 ? "\n    " : " ") << slots[i] << ',';
  out << "\n};\n\nconst std::string_view script_hashes[] = {";
  for (const std::string& h : script_hashes) out << cpp_string(h) << ", ";
  out << "\"\"};\n\n";  // as with the pages, a trailing entry keeps the array non-empty
  for (std::size_t i = 0; i < pages.size(); ++i) {
    out << "const std::string_view page_hashes_" << i << "[] = {";
    for (const std::string& h : pages[i].hashes) out << cpp_string(h) << ", ";
    out << "\"\"};\n";  // a trailing entry keeps the array non-empty; the span leaves it out
  }
  out << "\nconst PageScriptHashes page_script_hashes[] = {\n";
  for (std::size_t i = 0; i < pages.size(); ++i)
    out << "    {" << cpp_string(pages[i].path) << ", {page_hashes_" << i << ", " << pages[i].hashes.size()
        << "}},\n";
  out << "};\n\n}  // namespace\n\n";
  if (!ns.empty()) out << "namespace " << ns << " {\n\n";
  out << "const corvane::config::AssetTable& " << function << "() {\n"
      << "  static const corvane::config::AssetTable table{entries, slots, " << seed
      << "u, {script_hashes, " << script_hashes.size() << "}, page_script_hashes};\n  return table;\n}\n";
  if (!ns.empty()) out << "\n}  // namespace " << ns << "\n";

  const fs::path temporary = output.string() + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file) return fail("cannot write " + temporary.string());
  }
  fs::rename(temporary, output, ec);
  if (ec) return fail("cannot write " + output.string() + ": " + ec.message());
  return 0;
}
