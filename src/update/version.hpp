// Semantic versions as the update check orders them: major, minor, patch, then pre-release, which
// orders before its release. Build metadata takes no part in the order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::update {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers; empty for a release
};

// "1.2.3", "1.2.3-beta.2", "1.2.3+build.7", with an optional leading "v". None when malformed
// (missing parts, leading zeros in numbers, empty identifiers, characters outside [0-9A-Za-z-]).
std::optional<SemVer> parse_semver(std::string_view text);

// Negative, zero or positive as `a` orders before, with or after `b`.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace corvane::update
