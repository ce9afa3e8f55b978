#pragma once
// Consistency checks of a generated asset table; the build runs them on every
// table it compiles.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/assets.hpp"

namespace corvane::config {

// "'sha256-<standard Base64 of the SHA-256 digest>'": a script hash as the
// content security policy writes it.
std::string script_hash_source(std::string_view bytes);

// The module script that an HTML page loads, as a table path; empty when the
// page loads none.
std::string module_script_path(std::string_view html);

// The other build files that the file at `path` loads, as table paths: for a
// page (".html") the sources of its scripts and style sheets; for a script
// (".js") the chunks it imports (`from"./x.js"`, `import"./x.js"`,
// `import(`./x.js`)`), the style sheets of the bundler's preload list and the
// "/assets/..." addresses it names; for a style sheet (".css") its url()s.
// Addresses of other origins and data: addresses are not files.
std::vector<std::string> referenced_files(std::string_view path, std::string_view bytes);

// The first reference among `files` (path and bytes) that `holds` does not
// find, as "<file> loads <path>"; empty when every reference is held.
std::string missing_reference(std::string_view path, std::string_view bytes,
                              const std::function<bool(std::string_view)>& holds);

// Empty when the table is sound: every entry is found by its path and
// decompresses to its recorded size, "/index.html" loads a module script,
// every file that a page, script or style sheet loads is in the table, the
// script hashes are exactly those of the table's scripts, and every page has
// its inline-script entry. Otherwise the first fault found.
std::string verify_asset_table(const AssetTable& table);

}  // namespace corvane::config
