// The update manifest the endpoint serves, and the platform key that picks this machine's package.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "wire/result.hpp"

namespace corvane::update {

// What the manifest offers this platform.
struct Manifest {
  std::string version;               // as written ("version", or "name" in its place)
  std::optional<std::string> notes;  // release notes; none when absent or null
  std::string url;                   // the package
  std::string signature;             // Base64 text of the package's minisign signature file
};

// "linux-" followed by the machine's architecture as the kernel names it ("linux-x86_64").
std::string platform_key();

// Reads the manifest and picks the entry for `key` from "platforms", or the top-level "url" and
// "signature" when there is no "platforms". The error (never shown to the user) says what is wrong:
// not a JSON object, no version, no entry for the platform, no package address or signature.
Result<Manifest, std::string> parse_manifest(std::string_view text, std::string_view key);

}  // namespace corvane::update
