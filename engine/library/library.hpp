// The personal skill library on this computer.
//
// Layout, with HOME the library home (`--library-home`, else CORVANE_LIBRARY_HOME, else the user's
// home folder):
//   HOME/.agents/skills/<name>/SKILL.md   the shared skills folder: one folder per active skill
//   HOME/<agent folder>/<name>            a link to the skill for each agent that has it on
// and in the profile's state directory:
//   library/index.json                    skill ids, activation and remembered agents
//   library/inactive/<name>/              skills turned off on this computer (no agent sees them)
//   library/revisions/<id>/               earlier SKILL.md texts
//   library/removed/<removedId>/          recently removed skills, restorable
//
// Every operation runs under one lock; a write that is refused changes nothing. Changes made
// outside the engine are announced as "library.changed": the system tells of them (inotify) where
// it can, else a walk of the library every few seconds finds them; neither holds the lock while it
// walks. Each skill's record is kept and made again only when its folder (or its links) changed.
#pragma once

#include <condition_variable>
#include <chrono>
#include <memory>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "library/agents.hpp"
#include "library/bundle.hpp"
#include "core/events.hpp"
#include "fs/fsutil.hpp"
#include "core/methods.hpp"
#include "core/serve_config.hpp"
#include "library/watcher.hpp"
#include "wire/clock.hpp"

namespace corvane::engine {

// Where the library lives for a host's configuration.
std::string resolve_library_home(const ServeConfig& config);

// A skill the library knows: its id stays the same across renames and activation changes.
struct SkillEntry {
  std::string id;
  std::string folder;  // the folder's name
  bool active = true;
  std::vector<std::string> remembered;  // agents to link again when an inactive skill is turned on
  std::int64_t created_at = 0;
  // The folder's inode as last seen by this process (not saved): a folder renamed outside keeps it.
  std::uint64_t inode = 0;
};

// One agent's state for one skill, as the views show it.
struct AgentState {
  std::string state;  // "on", "off" or "not_configured"
  std::string detail;
  bool can_change = false;
};

using LibResult = Result<json, EngineError>;

// A skill's record as library.list answers it: compact JSON text (keys in ascending order), written
// once when the record is made and shared by every list until the skill changes.
struct RecordText {
  std::string id;
  std::string text;
  std::size_t cloud_at = 0;  // where the value of "cloudSkillId" (null, as the library knows none) begins
};
using SharedRecord = std::shared_ptr<const RecordText>;

// What library.list answers, before the account and the groups add theirs: every member but the
// skills as a value, and the skills' records as written.
struct Listing {
  json head;
  std::vector<SharedRecord> skills;
};

class Library {
 public:
  // `settings` say how often the fallback walk looks and whether it is the only way to look.
  Library(std::string home, const std::string& state_dir, EventLog& events, const Settings& settings,
          Clock& clock = system_clock());
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  const std::string& home() const { return home_; }
  const std::string& skills_root() const { return skills_root_; }

  // Skills. Writing a record can throw json::type_error (text that is not UTF-8).
  Result<Listing, EngineError> list();
  LibResult read(const std::string& id);
  LibResult save(const std::string& id, const std::string& text, const std::string& expected_revision);
  LibResult create(const std::string& name, const std::optional<std::string>& description,
                   const std::optional<std::string>& text, const std::vector<std::string>& agents);
  LibResult rename(const std::string& id, const std::string& name);
  LibResult duplicate(const std::string& id, const std::string& name,
                      const std::optional<std::vector<std::string>>& agents);
  LibResult remove(const std::string& id);
  LibResult removed();
  LibResult restore(const std::string& removed_id);
  LibResult revisions(const std::string& id);
  LibResult revision_read(const std::string& id, const std::string& revision_id);

  // Files inside a skill.
  LibResult read_file(const std::string& id, const std::string& path);
  LibResult save_file(const std::string& id, const std::string& path, const std::optional<std::string>& expected,
                      const std::optional<std::string>& text, const std::optional<std::string>& base64);
  LibResult remove_file(const std::string& id, const std::string& path);
  LibResult rename_file(const std::string& id, const std::string& path, const std::string& new_path);
  LibResult remove_folder(const std::string& id, const std::string& path);

  // Agents and activation.
  LibResult set_agent(const std::string& id, const std::string& agent, bool enabled,
                      const std::optional<std::string>& expected_fingerprint);
  LibResult set_active(const std::string& id, bool active, const std::optional<std::string>& expected_fingerprint);
  LibResult set_agent_for_all(const std::string& agent, bool enabled);

  // Whole skills as sets of files, for sync and imports (library_content.cpp).
  struct SkillSummary {
    std::string folder;  // the folder's name
    std::string name;    // the display name
    bool active = true;
    std::vector<std::string> agents;  // linked (or, while inactive, remembered) agents
  };
  std::optional<SkillSummary> describe(const std::string& id);
  // Every skill's folder name by id, in one look at the disk.
  std::map<std::string, std::string> folders();
  // Every regular file of the skill; links, clutter and special files are left out.
  Result<Bundle, EngineError> contents(const std::string& id);
  // A new skill in the folder `slug` holding `files`, turned on for `agents`: {id, folder}.
  LibResult install(const std::string& slug, const std::vector<BundleFile>& files, const std::vector<std::string>& agents);
  // Makes the skill hold exactly `files`, file by file; what a bundle leaves out (links, clutter)
  // stays as it is. The replaced SKILL.md is kept as an earlier version.
  Result<void, EngineError> replace_contents(const std::string& id, const std::vector<BundleFile>& files);
  // Whether a new skill could take the folder name `slug`.
  bool folder_free(const std::string& slug);
  // Whether no skill goes by `name` (or a name of the same folder form).
  bool name_free(const std::string& name);

  // Starts watching the library for changes made outside the engine (an editor, a file manager);
  // each change appends "library.changed" to the event log. Idempotent (library_watch.cpp).
  void watch();

 private:
  // library.cpp
  void load_index();
  Result<void, EngineError> save_index();
  void reconcile();
  // A folder's inode, or 0 when it is not a folder.
  static std::uint64_t inode_of(const std::string& path);
  // Folder names of the skills directly inside `root`: real folders (not links) that hold a
  // SKILL.md file. Hidden folders (our own temporary ones among them) are not skills.
  static std::set<std::string> scan_skill_folders(const std::string& root);
  Result<SkillEntry*, EngineError> find(const std::string& id);
  // The skill with `id` and its folder, opened (never through a link).
  struct OpenEntry {
    SkillEntry* entry;
    UniqueFd dir;
  };
  Result<OpenEntry, EngineError> open_entry(const std::string& id);
  // Takes a skill that was just moved into place into the index, links it for `agents` and
  // answers {id, folder}.
  LibResult adopt(SkillEntry e, const std::vector<const AgentInfo*>& agents);
  std::string folder_path(const SkillEntry& e) const;
  std::string link_path(const AgentInfo& agent, const std::string& folder) const;
  bool folder_taken(const std::string& folder, const SkillEntry* except = nullptr) const;
  json record(const SkillEntry& e, const std::map<std::string, bool>& configured) const;
  std::map<std::string, bool> configured_agents() const;
  // A skill's record as `record` makes it, written once and kept until its folder or links change.
  SharedRecord cached_record(const SkillEntry& e, const std::map<std::string, bool>& configured,
                             const std::string& configured_key);
  std::string new_skill_id() const;
  // The skill's name as its front matter gives it, else its folder's name.
  std::string display_name(const SkillEntry& e) const;
  // Whether a skill other than `except` goes by `name` (or a name of the same folder form).
  bool name_in_use(const std::string& name, const SkillEntry* except = nullptr) const;
  Result<void, EngineError> check_new_folder(const std::string& slug, const std::vector<const AgentInfo*>& agents,
                                             const SkillEntry* except = nullptr) const;

  // library_watch.cpp
  // Walking: what the walk compares, every file of every skill and every agent folder's entries.
  std::string signature() const;
  // Takes what the system queued since the last look into the records and the index's scan;
  // `own` when the engine itself just made the changes (then they are not announced).
  void take_notified(bool own);
  void note_own_change();
  void watch_loop();
  void notified_loop();
  void walking_loop();
  void wake_watcher();

  // library_skills.cpp
  Result<void, EngineError> keep_revision(const std::string& id, const std::string& text, std::int64_t saved_at_ms);
  // Keeps an earlier version of another file of the skill, as a save replaces it or a delete
  // removes it (`removed`), where the history can bring it back.
  Result<void, EngineError> keep_file_version(const std::string& id, const std::string& path, std::string_view bytes,
                                              std::int64_t saved_at_ms, bool removed);
  Result<void, EngineError> write_skill_md(const SkillEntry& e, const std::string& old_text,
                                           std::int64_t old_mtime_ns, const std::string& text, mode_t mode);

  // library_agents.cpp
  AgentState agent_state(const SkillEntry& e, const AgentInfo& agent, bool configured) const;
  std::vector<std::string> linked_agents(const SkillEntry& e) const;
  std::string fingerprint(const SkillEntry& e) const;
  Result<void, EngineError> check_fingerprint(const SkillEntry& e, const std::optional<std::string>& expected) const;
  Result<void, EngineError> link(const SkillEntry& e, const AgentInfo& agent);
  void unlink(const SkillEntry& e, const AgentInfo& agent);
  Result<std::vector<const AgentInfo*>, EngineError> agents_from(const std::vector<std::string>& ids) const;
  void link_all(const SkillEntry& e, const std::vector<const AgentInfo*>& agents);
  // Removes the agents' links to a skill whose folder is gone, and answers their agents.
  std::vector<const AgentInfo*> take_dangling_links(const SkillEntry& e);

  const std::string home_;
  const std::string skills_root_;
  const std::string state_root_;
  const std::string inactive_root_;
  const std::string removed_root_;
  const std::string revisions_root_;
  const std::string index_path_;
  EventLog& events_;

  std::mutex mu_;
  std::vector<SkillEntry> index_;  // guarded by mu_

  // The watcher; what is not said otherwise is guarded by mu_.
  Clock& clock_;
  const std::chrono::milliseconds walk_interval_;
  const bool walk_only_;
  bool watching_ = false;
  bool stopping_ = false;
  std::unique_ptr<ChangeNotifier> notifier_;  // while the system tells of changes
  bool scan_needed_ = true;       // notified: skill folders may have come or gone since the last scan
  bool outside_pending_ = false;  // notified: changes from outside not announced yet
  std::string last_signature_;    // walking: what the last walk saw
  std::uint64_t own_changes_ = 0;  // walking: the engine's own changes so far
  std::uint64_t walked_changes_ = 0;  // walking: own_changes_ when the last walk began
  UniqueFd wake_;                 // an eventfd that wakes the notified watcher
  std::condition_variable stop_cv_;
  std::thread watcher_;

  // Records as the list answers them, by skill id.
  struct CachedRecord {
    std::string folder;
    bool active = true;
    std::vector<std::string> remembered;
    std::string configured;
    std::string stamp;  // walking: what the skill's SKILL.md and links looked like
    SharedRecord record;  // none once something changed
  };
  std::map<std::string, CachedRecord> records_;  // guarded by mu_
};

// The form of the skill ids this library gives: "skill-" and lower-case hex.
bool is_skill_id(std::string_view id);

// The answer for a file-system operation that failed.
EngineError io_failure(const std::string& what, const IoError& e);
// The answer for a path inside a skill that could not be reached.
EngineError walk_failure(const std::string& path, const fsx::WalkError& e);
// The refusal of a folder name another skill of the library already has.
EngineError name_taken();
// Opens a skill's folder (never through a link).
Result<UniqueFd, EngineError> open_skill_dir(const std::string& folder);

}  // namespace corvane::engine
