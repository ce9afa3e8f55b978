#pragma once
// Consistency checks of a generated asset table; the build runs them on every
// table it compiles.

#include <string>
#include <string_view>

#include "config/assets.hpp"

namespace corvane::config {

// "'sha256-<standard Base64 of the SHA-256 digest>'": a script hash as the
// content security policy writes it.
std::string script_hash_source(std::string_view bytes);

// The module script that an HTML page loads, as a table path; empty when the
// page loads none.
std::string module_script_path(std::string_view html);

// Empty when the table is sound: every entry is found by its path and
// decompresses to its recorded size, "/index.html" loads a module script that
// the table holds, the one global script hash is that script's hash, and every
// page has its inline-script entry. Otherwise the first fault found.
std::string verify_asset_table(const AssetTable& table);

}  // namespace corvane::config
