// Unsaved drafts kept in the profile: the workspace hands over the text of an open document with
// unsaved edits as it changes, so that quitting (or a crash) does not lose it, and offers it back
// when that document is next opened.
#pragma once

#include <optional>
#include <string>

#include "wire/frame.hpp"
#include "wire/result.hpp"

namespace corvane::commands {

// The profile's file of kept drafts, in its state directory.
inline constexpr const char* kKeptDraftsFile = "drafts.json";

// Every kept draft: [{skillId, path, text}], oldest first. A missing or unreadable store is empty.
json read_kept_drafts(const std::string& state_dir);

// Keeps `text` as the draft of the skill's file, replacing the one kept before, or with no text
// removes it. The store is replaced whole through a rename, so a crash midway leaves the old one.
Result<void, std::string> keep_draft(const std::string& state_dir, const std::string& skill_id,
                                     const std::string& path, const std::optional<std::string>& text);

}  // namespace corvane::commands
