// The few things the engine reads and writes in a skill's SKILL.md: the folder name a skill name
// becomes, and the `name` and `description` of its front matter.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::engine {

// Longest folder name the library gives a skill, in characters (agents read at most 64 characters
// of a name) and in bytes (well inside a file name's limit, with room for a "-2" after it).
inline constexpr std::size_t kMaxSkillSlug = 64;
inline constexpr std::size_t kMaxSkillSlugBytes = 200;

// A skill name as a folder name, by the rule the add-skill wizard shows its names by: lower-cased
// (full Unicode mapping), cut at every run of characters that are neither Unicode letters nor
// numbers, the pieces joined by one "-"; then at most 64 characters. Empty when no letter or
// number is left.
std::string slugify(std::string_view name);

// Whether `name` can stay a skill's folder name as it is: lower-case Unicode letters and numbers
// in pieces joined by "-" (runs of "-" included, as older names have them), within the limits above.
bool is_plain_folder_name(std::string_view name);

struct FrontMatter {
  bool present = false;
  std::optional<std::string> name;
  std::optional<std::string> description;
};

// Reads `name` and `description` from the block between the first line "---" and the next line
// "---" (or "..."). Quoted values are unquoted; block values ("|", ">") are joined into one line.
FrontMatter parse_front_matter(std::string_view text);

// The text with the front matter's `name` set to `name`: the first `name:` line of the block is
// replaced, or one is added at the top of the block. Text without front matter is returned as is.
std::string with_front_matter_name(std::string_view text, std::string_view name);

// A YAML scalar for `value`: plain when that reads back unchanged, else double-quoted.
std::string yaml_scalar(std::string_view value);

// The SKILL.md a new skill starts with when no text is given.
std::string initial_skill_md(std::string_view slug, std::string_view description);

}  // namespace corvane::engine
