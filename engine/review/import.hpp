// Imports into the personal library: a source (a folder on this computer, a repository, a release
// of the public catalogue) becomes a bundle, the bundle is staged for the user to confirm, and the
// apply step installs exactly the staged files as a new skill.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/events.hpp"
#include "core/settings.hpp"
#include "library/bundle.hpp"
#include "review/review.hpp"

namespace corvane::engine {

class Library;

// The skill name a bundle's SKILL.md gives, else `fallback`; and the folder name it becomes.
std::string bundle_slug(const Bundle& bundle, const std::string& fallback);

// Whether a text holds nothing but white space.
bool is_blank(const std::string& text);

// The skills in the chosen folders and below them, and the group name the first folder suggests.
Result<json, EngineError> discover_folders(const std::vector<std::string>& paths);

// A skill of a GitHub repository to import, as review.importGitHub asks for it or a shared skill
// link names it.
struct GitHubImport {
  std::string repository;
  std::optional<std::string> folder, ref, name, expected_commit;
  std::vector<std::string> agents;
};

// A shared skill link: corvane://skill?repository=...&folder=...&ref=...
Result<GitHubImport, EngineError> parse_shared_link(const std::string& link);

// The imports: each review stages a source's files in `reviews`, each apply step installs exactly
// the staged files into `library` and tells `events`. `settings` name the folders that stand in for
// GitHub and the public catalogue; a catalogue release's files are checked in `state_dir`.
class Imports {
 public:
  Imports(Library& library, ReviewStore& reviews, EventLog& events, const Settings& settings, std::string state_dir);

  // A folder on this computer (import.cpp).
  Result<json, EngineError> review_folder(const std::string& path, const std::optional<std::string>& name,
                                          const std::vector<std::string>& agents, bool allow_existing);
  Result<json, EngineError> apply_folder(const StagedReview& review, const Bundle& files, const ApplyRequest& request);

  // A GitHub repository (github.cpp).
  Result<json, EngineError> discover_github(const std::string& repository, const std::optional<std::string>& folder,
                                            const std::optional<std::string>& ref);
  Result<json, EngineError> review_github(const GitHubImport& request);
  Result<json, EngineError> apply_github(const StagedReview& review, const Bundle& files, const ApplyRequest& request);

  // A release of the public catalogue (public_catalogue.cpp).
  Result<json, EngineError> discover_public(const std::optional<std::string>& cursor);
  Result<json, EngineError> start_inspection(const std::optional<std::string>& publication,
                                             const std::optional<std::string>& release);
  Result<json, EngineError> continue_inspection(const std::string& id);
  Result<json, EngineError> read_inspected(const std::string& id, const std::string& path);
  Result<json, EngineError> review_hosted(const std::string& id, const std::string& root, const std::string& name);
  Result<json, EngineError> apply_hosted(const StagedReview& review, const Bundle& files, const ApplyRequest& request);

 private:
  // Stages `bundle` as an import of `kind` under the folder name `slug`. Checks that it is a skill
  // (a SKILL.md at its top) and that the agents are known; adds slug, nameTaken, destination and
  // agents to `fields`, and slug and agents to `source`. With `allow_existing` false a taken name
  // is refused.
  Result<json, EngineError> stage(const std::string& kind, const Bundle& bundle, const std::string& slug,
                                  const std::vector<std::string>& agents, bool allow_existing, json fields,
                                  json source);
  // Installs a staged import: under the name the apply step gives (when not blank), else the
  // staged folder name. Answers {id, folder, slug}.
  Result<json, EngineError> install(const StagedReview& review, const Bundle& files, const ApplyRequest& request);

  // public_catalogue.cpp
  std::string inspections_root() const;
  Result<std::string, EngineError> catalogue_root() const;
  Result<json, EngineError> load_catalogue() const;
  Result<json, EngineError> load_inspection(const std::string& id) const;
  std::optional<std::pair<std::string, json>> unfinished_inspection(const std::string& publication,
                                                                    const std::string& release) const;
  Result<Bundle, EngineError> inspected_files(const std::string& id, const json& doc) const;

  Library& library_;
  ReviewStore& reviews_;
  EventLog& events_;
  const Settings& settings_;
  const std::string state_dir_;
};

}  // namespace corvane::engine
