/*
 * Keeps unsaved edits in one JSON file in the state directory, with one entry per pair of skill id
 * and path. keep_draft reads the whole store, replaces or removes one entry and writes everything
 * back through a temporary file. No lock covers that sequence; it relies on both commands running
 * at once on the main thread, because two overlapping calls could each write back a store without
 * the other's change.
 */
#include "commands/drafts.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/registry.hpp"
#include "wire/paths.hpp"

namespace corvane::commands {

namespace {

constexpr std::string_view kNotKept = "Corvane couldn't keep your unsaved edits.";

// value() throws when a member is present but not a string; entries from read_kept_drafts hold
// strings in both.
bool same_document(const json& entry, const std::string& skill_id, const std::string& path) {
  return entry.is_object() && entry.value("skillId", "") == skill_id && entry.value("path", "") == path;
}

}  // namespace

// A store that can't be opened or parsed, or has no list of drafts, reads as an empty list and not
// as an error.
json read_kept_drafts(const std::string& state_dir) {
  std::ifstream in(join_path(state_dir, kKeptDraftsFile), std::ios::binary);
  if (!in) return json::array();
  std::ostringstream text;
  text << in.rdbuf();
  json store = json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  json drafts = json::array();
  if (!store.is_object() || !store["drafts"].is_array()) return drafts;
  for (const json& entry : store["drafts"]) {
    if (!entry.is_object() || !entry["skillId"].is_string() || !entry["path"].is_string() || !entry["text"].is_string())
      continue;
    // Copies just these fields, so anything else in an entry is gone after the next write.
    drafts.push_back({{"skillId", entry["skillId"]}, {"path", entry["path"]}, {"text", entry["text"]}});
  }
  return drafts;
}

// No `text` removes the draft, while an empty string is kept as a draft. A kept draft goes to the
// end: with A and B stored, keeping A again gives B, A.
Result<void, std::string> keep_draft(const std::string& state_dir, const std::string& skill_id,
                                     const std::string& path, const std::optional<std::string>& text) {
  json drafts = read_kept_drafts(state_dir);
  json kept = json::array();
  bool changed = false;
  for (json& entry : drafts) {
    if (same_document(entry, skill_id, path)) changed = true;
    else kept.push_back(std::move(entry));
  }
  if (text) {
    kept.push_back({{"skillId", skill_id}, {"path", path}, {"text", *text}});
    changed = true;
  }
  // Removing a draft that isn't there leaves the disk untouched.
  if (!changed) return {};
  namespace fs = std::filesystem;
  std::error_code ec;
  // The error code is not looked at here: without the directory, opening the file below fails and
  // is reported there.
  fs::create_directories(state_dir, ec);
  const std::string target = join_path(state_dir, kKeptDraftsFile);
  // Written beside the target, so the rename stays within one directory and readers find either
  // the old store or the complete new one.
  const std::string fresh = target + ".new";
  // What a person typed is theirs alone: the store is readable by the user only.
  const mode_t before = ::umask(077);
  {
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    out << json{{"drafts", std::move(kept)}}.dump(-1, ' ', false, json::error_handler_t::replace);
    // Closing flushes the buffer, so the check after it also catches a write that fails only then,
    // such as on a full disk.
    out.close();
    if (!out) {
      ::umask(before);
      fs::remove(fresh, ec);
      return err(std::string(kNotKept));
    }
  }
  ::umask(before);
  if (std::rename(fresh.c_str(), target.c_str()) != 0) {
    fs::remove(fresh, ec);
    return err(std::string(kNotKept));
  }
  return {};
}

void register_draft_commands(CommandTable& table) {
  // On the main thread, like quitting: a draft the page handed over before a quit is then on disk
  // before the quit ends the process, which does not wait for the workers. The store is small.
  table.add(at_once_command("keep_draft", [](Args& a) -> Work {
    std::string skill_id = a.text("skillId");
    std::string path = a.text("path");
    std::optional<std::string> text = a.optional_text("text");
    return [skill_id, path, text](CommandContext& c) -> Outcome {
      if (auto kept = keep_draft(c.options.state_dir, skill_id, path, text); !kept) return err(kept.error());
      // The text is JSON, so the page's promise resolves with null.
      return Success{"null", ""};
    };
  }));
  table.add(at_once_command("kept_drafts", [](Args&) -> Work {
    return [](CommandContext& c) -> Outcome { return Success{reply_text(read_kept_drafts(c.options.state_dir)), ""}; };
  }));
}

}  // namespace corvane::commands
