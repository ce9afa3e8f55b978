// Imports into the personal library: a source (a folder on this computer, a repository, a release
// of the public catalogue) becomes a bundle, the bundle is staged for the user to confirm, and the
// apply step installs exactly the staged files as a new skill.
#pragma once

#include <string>
#include <vector>

#include "library/bundle.hpp"
#include "review/review.hpp"

namespace corvane::engine {

class EngineState;

// The skill name a bundle's SKILL.md gives, else `fallback`; and the folder name it becomes.
std::string bundle_slug(const Bundle& bundle, const std::string& fallback);

// Stages `bundle` as an import of `kind` under the folder name `slug`. Checks that it is a skill (a
// SKILL.md at its top) and that the agents are known; adds slug, nameTaken, destination and agents
// to `fields`, and slug and agents to `source`. With `allow_existing` false a taken name is refused.
Result<json, EngineError> stage_import(EngineState& state, const std::string& kind, const Bundle& bundle,
                                       const std::string& slug, const std::vector<std::string>& agents,
                                       bool allow_existing, json fields, json source);

// Installs a staged import: under the name the apply step gives (when not blank), else the staged
// folder name. Answers {id, folder, slug}.
Result<json, EngineError> install_import(EngineState& state, const StagedReview& review, const Bundle& files,
                                         const ApplyRequest& request);

// Whether a text holds nothing but white space.
bool is_blank(const std::string& text);

void register_import_methods(MethodTable& table);
void register_github_methods(MethodTable& table);
void register_public_methods(MethodTable& table);

}  // namespace corvane::engine
