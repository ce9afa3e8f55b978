// Installing a verified package: the install folder the application runs from, the rule that it
// is Corvane's own, and the swap of a staged copy for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "update/fetch.hpp"
#include "update/minisign.hpp"
#include "wire/result.hpp"

namespace corvane::update {

// Caps: the manifest, and a package (a generous size for the application with its engine).
inline constexpr std::uint64_t kManifestCap = 1u << 20;
inline constexpr std::uint64_t kPackageCap = 512ull << 20;

// The install folder of the executable `exe`, by the one rule of wire/install_layout.hpp: <prefix>
// when it is <prefix>/bin/corvane-desktop with <prefix>/libexec/corvane/corvane beside it. A build
// tree (it has the same layout and a CMakeCache.txt) is no install folder.
std::optional<std::string> install_prefix_of(const std::string& exe);

// A prefix the updater may replace: a real folder (not a link), not a shared system folder, holding
// nothing but what a Corvane package holds (bin/ with corvane programs only, libexec/corvane, share,
// lib), on the same file system as its parent, and writable by the user together with its parent.
// The error says which rule failed.
Result<void, std::string> check_own_prefix(const std::string& prefix);

struct PackageSource {
  std::string url;
  Signature signature;
  PublicKey key;
  Transport transport;
  std::uint64_t cap = kPackageCap;
};

// Downloads the package into a work folder beside `prefix`, verifies the whole file, unpacks it
// into a staging folder there, checks that it holds an executable bin/corvane-desktop and
// libexec/corvane/corvane, swaps the staging folder and `prefix` in one step and removes the old
// version. On any failure the work folder is removed and `prefix` is as it was.
Result<void, std::string> install_package(const std::string& prefix, const PackageSource& source);

}  // namespace corvane::update
