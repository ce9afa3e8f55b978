// The secret check: before a skill's files are staged for the user to confirm, they are searched
// for text that looks like a key, a token or a password, so that the user can see it before the
// files go to an account or a group.
#pragma once

#include <string_view>
#include <vector>

#include "library/bundle.hpp"

namespace corvane::engine {

struct SecretFinding {
  std::string path;
  std::size_t line = 0;  // 1-based
  std::string label;     // what the text looks like: "AWS access key"
  std::string summary;   // the same as a sentence: "Looks like an AWS access key"
  std::string kind;      // the class of secret: "cloud_credential", "token", ...
  std::string redacted;  // the matching text with its secret part masked
};

// Findings in one text, in line order; at most one per kind and line.
std::vector<SecretFinding> scan_text(std::string_view path, std::string_view text);

// The `sensitive` field of a staged change: null without findings, else {findings: [...]}.
// Binary files and the part of a file past its first mebibyte are not searched.
json scan_bundle(const std::vector<BundleFile>& files);

// Whether a `sensitive` field, as scan_bundle makes it, holds any finding.
bool has_findings(const json& sensitive);

}  // namespace corvane::engine
