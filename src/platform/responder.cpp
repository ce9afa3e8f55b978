/*
 * Turns a requested address into a complete answer from the embedded files. respond reduces the
 * address to a table key, finds the entry for it, unpacks that entry and derives the content type
 * from its path. For HTML it then writes fresh nonces into the unpacked body and names them in the
 * policy it returns, so body and policy belong together and must be sent as a pair. No state is
 * kept between requests: the configured policy is copied before anything is added to it.
 */
#include "platform/responder.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace corvane::platform {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX becomes its byte; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" is copied as it stands.
    if (in[i] == '%' && i + 2 < in.size()) {
      const int hi = hex_value(in[i + 1]);
      const int lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // "%2F" gives 2 * 16 + 15 = 47, the slash. The loop goes on behind the escape and does not
        // decode its result again: "%2541" ends as "%41", not "A".
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += in[i];
  }
  return out;
}

bool ends_with_ci(std::string_view s, std::string_view suffix) {
  // Without this test the start of the comparison would lie before the beginning of s.
  if (s.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), s.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) {
                      // tolower is undefined for negative values, which a plain char above 127 can
                      // be, hence the casts.
                      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                    });
}

std::string base64(const unsigned char* bytes, std::size_t size) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < size; i += 3) {
    // Packs up to three bytes into 24 bits, with zeros for those past the end, and cuts them into
    // four groups of six. The single byte 77 gives the indexes 19 and 16, and so "TQ==".
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (i + 1 < size ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                            (i + 2 < size ? std::uint32_t{bytes[i + 2]} : 0);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += i + 1 < size ? alphabet[(n >> 6) & 63] : '=';
    out += i + 2 < size ? alphabet[n & 63] : '=';
  }
  return out;
}

// Replaces every occurrence of `placeholder` with its own fresh nonce.
std::vector<std::string> fill_nonces(std::string& html, std::string_view placeholder, const NonceSource& nonce) {
  std::vector<std::string> nonces;
  for (std::size_t at = html.find(placeholder); at != std::string::npos; at = html.find(placeholder, at)) {
    nonces.push_back(nonce());
    html.replace(at, placeholder.size(), nonces.back());
    // Goes on behind the inserted nonce, so its text is not searched for the placeholder.
    at += nonces.back().size();
  }
  return nonces;
}

void add_sources(config::Csp& csp, std::string_view name, const std::vector<std::string>& nonces,
                 std::span<const std::string_view> hashes) {
  // With nothing to add the policy stays as configured. Creating the directive here anyway would
  // end its fallback to default-src.
  if (nonces.empty() && hashes.empty()) return;
  auto directive = std::find_if(csp.begin(), csp.end(), [&](const config::CspDirective& d) { return d.name == name; });
  if (directive == csp.end()) {
    csp.push_back({std::string(name), {}});
    // The iterator was at the end and push_back may have moved the elements, so it is set anew to
    // the added entry.
    directive = csp.end() - 1;
  }
  auto& sources = directive->sources;
  // A directive created here no longer inherits from default-src, so without 'self' files of the
  // page's own origin would need a nonce or hash.
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.emplace_back("'self'");
  for (const std::string& n : nonces) sources.push_back("'nonce-" + n + "'");
  // Hashes go in as the table holds them, so they must already be complete quoted CSP sources,
  // unlike the nonces wrapped above.
  for (const std::string_view h : hashes) sources.emplace_back(h);
}

}  // namespace

std::string random_nonce() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    // getrandom may deliver fewer bytes than asked, or -1 when a signal interrupts it. Only
    // delivered bytes count, and the loop asks for the rest. The 16 bytes become 24 characters.
    if (n > 0) filled += static_cast<std::size_t>(n);
  }
  return base64(bytes.data(), bytes.size());
}

bool is_app_address(std::string_view address) {
  if (address == "about:blank" || address == "about:srcdoc") return true;
  if (address.substr(0, app_origin.size()) != app_origin) return false;
  const std::string_view rest = address.substr(app_origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string lookup_key(std::string_view address) {
  // Query and fragment are cut off before decoding, so an escaped "%3F" stays part of the file
  // name.
  address = address.substr(0, address.find_first_of("?#"));
  std::string_view path;
  if (address.substr(0, app_origin.size()) == app_origin) {
    const std::string_view rest = address.substr(app_origin.size());
    // "corvane-app://localhost.evil/x" or ":8080/x" is another origin.
    if (rest.empty() || rest.front() == '/') path = rest;
  }
  std::string decoded = percent_decode(path);
  // "/docs/" becomes "/docs", then "docs", and gets its slash back below. An empty path, which is
  // also what an address of another origin leaves, becomes "/index.html". The default also makes
  // front() valid in the last step.
  if (!decoded.empty() && decoded.back() == '/') decoded.pop_back();
  if (!decoded.empty() && decoded.front() == '/') decoded.erase(0, 1);
  if (decoded.empty()) decoded = "index.html";
  if (decoded.front() != '/') decoded.insert(0, "/");
  return decoded;
}

const config::EmbeddedAsset* resolve_asset(const config::AssetTable& table, std::string_view key) {
  if (const auto* exact = table.find(key)) return exact;
  const std::string with_html = std::string(key) + ".html";
  if (const auto* page = table.find(with_html)) return page;
  const std::string with_index = std::string(key) + "/index.html";
  if (const auto* index = table.find(with_index)) return index;
  // An unknown key such as "/settings" gets the start page, so routes handled by the page's own
  // script load. A missing image gets it as well, with status 200.
  return table.find("/index.html");
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".woff2", "font/woff2"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
  }};
  for (const auto& [extension, type] : types) {
    // The dot belongs to the suffix, so "/js" does not match, while "/LOGO.PNG" does.
    if (ends_with_ci(path, extension)) return type;
  }
  return "application/octet-stream";
}

std::string page_csp(const config::Csp& configured, const config::AssetTable& table, std::string_view page,
                     std::string& html, const NonceSource& nonce) {
  config::Csp csp = configured;
  std::vector<std::string_view> script_hashes(table.script_hashes.begin(), table.script_hashes.end());
  const auto page_hashes = table.page_hashes(page);
  script_hashes.insert(script_hashes.end(), page_hashes.begin(), page_hashes.end());

  // fill_nonces changes html as it collects the nonces, so the policy fits this one copy of the
  // page. The hashes are views into the table, and add_sources copies them.
  add_sources(csp, "script-src", fill_nonces(html, script_nonce_placeholder, nonce), script_hashes);
  // Styles have no hashes, so a page without style placeholders keeps the configured style-src.
  add_sources(csp, "style-src", fill_nonces(html, style_nonce_placeholder, nonce), {});
  return config::csp_text(csp);
}

AssetResponse respond(std::string_view address, const config::AppConfig& config, const NonceSource& nonce) {
  AssetResponse response;
  const config::EmbeddedAsset* asset =
      config.assets == nullptr ? nullptr : resolve_asset(*config.assets, lookup_key(address));
  if (asset == nullptr) {
    // Only when the table lacks even the page, which the build rules out.
    response.status = 404;
    response.content_type = "text/plain";
    response.body = "Not found";
    return response;
  }
  // Set before unpacking, so a 500 answer still names the entry that failed.
  response.path = std::string(asset->path);
  if (!config::decompress(*asset, response.body)) {
    response.status = 500;
    response.content_type = "text/plain";
    response.body = "Corrupt embedded file";
    return response;
  }
  // The type follows the entry found, not the address: "/docs" answered by "/docs.html" is
  // text/html.
  response.content_type = std::string(content_type_for(asset->path));
  // Needs the unpacked body, in which the placeholders are replaced. The body can change length
  // here, so its size must be taken after respond returns.
  if (response.content_type == "text/html")
    response.csp = page_csp(config.csp, *config.assets, asset->path, response.body, nonce);
  return response;
}

}  // namespace corvane::platform
