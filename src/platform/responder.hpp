#pragma once
// The asset responder: answers a page request of the application origin from
// the embedded table. Pure apart from the nonce source, so the host's scheme
// handler is a thin wrapper and the rules are tested without a web view.

#include <functional>
#include <string>
#include <string_view>

#include "config/app_config.hpp"

namespace corvane::platform {

inline constexpr std::string_view app_scheme = "corvane-app";
inline constexpr std::string_view app_origin = "corvane-app://localhost";

// Placeholders a page may carry where a fresh nonce belongs.
inline constexpr std::string_view script_nonce_placeholder = "__CORVANE_SCRIPT_NONCE__";
inline constexpr std::string_view style_nonce_placeholder = "__CORVANE_STYLE_NONCE__";

// Whether a navigation to `address` stays inside the application origin (the
// empty frames "about:blank" and "about:srcdoc" count as inside).
bool is_app_address(std::string_view address);

// Returns a fresh random nonce (Base64 characters) on every call.
using NonceSource = std::function<std::string()>;
std::string random_nonce();

struct AssetResponse {
  int status = 200;
  std::string path;  // the table entry that answered; empty when none did
  std::string content_type;
  std::string csp;  // set for HTML pages only
  std::string body;
};

// Steps 1-3 of answering: the table key for a requested address.
std::string lookup_key(std::string_view address);

// Step 4: the entry that answers `key` (key, key + ".html", key + "/index.html",
// then "/index.html"), or none when even the page is missing.
const config::EmbeddedAsset* resolve_asset(const config::AssetTable& table, std::string_view key);

// The content type for a file name by its extension.
std::string_view content_type_for(std::string_view path);

// The policy sent with an HTML page: the configured policy with nonces for the
// page's placeholders (which `html` gets in their place) and the script hashes
// added to script-src and style-src.
std::string page_csp(const config::Csp& configured, const config::AssetTable& table, std::string_view page,
                     std::string& html, const NonceSource& nonce);

// The whole answer for one request.
AssetResponse respond(std::string_view address, const config::AppConfig& config, const NonceSource& nonce);

}  // namespace corvane::platform
