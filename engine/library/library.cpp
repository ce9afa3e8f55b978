// The library's store: where it lives, its index of skills and the skill records. What watches
// it for changes made outside the engine is in library_watch.cpp.
#include "library/library.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "fs/fsutil.hpp"
#include "library/skillmd.hpp"
#include "text/encoding.hpp"
#include "text/stamps.hpp"
#include "wire/paths.hpp"

namespace corvane::engine {

namespace fs = std::filesystem;

bool is_skill_id(std::string_view id) {
  return id.size() > 6 && id.substr(0, 6) == "skill-" &&
         id.substr(6).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}


EngineError io_failure(const std::string& what, const IoError& e) {
  // The system's reason alone: the diagnostic text carries absolute paths, which say nothing to the
  // user and whose words could be taken for something they are not.
  std::string reason;
  if (e.os_error != 0) {
    char buf[256];
    reason = strerror_r(e.os_error, buf, sizeof buf);
  } else {
    auto colon = e.text.rfind(": ");
    reason = colon == std::string::npos ? e.text : e.text.substr(colon + 2);
  }
  return refusal("io_error", "Couldn't " + what + ": " + reason + ".");
}

EngineError name_taken() { return refusal("name_taken", "A skill with that name already exists in your library."); }

EngineError walk_failure(const std::string&, const fsx::WalkError& e) {
  switch (e.failure) {
    case fsx::WalkFailure::Missing: return refusal("not_found", "That file or folder doesn't exist in this skill.");
    case fsx::WalkFailure::SymbolicLink:
      return refusal("invalid_path", "That path goes through a symbolic link. Only files inside the skill folder can be used.");
    case fsx::WalkFailure::NotDirectory: return refusal("invalid_path", "That path runs through a file, not a folder.");
    case fsx::WalkFailure::NotFile: return refusal("invalid_path", "That path isn't a regular file.");
    case fsx::WalkFailure::Io: break;
  }
  return io_failure("open the file", e.io);
}

Result<UniqueFd, EngineError> open_skill_dir(const std::string& folder) {
  auto dir = fsx::open_dir(folder);
  if (!dir) return err(io_failure("open the skill folder", dir.error().io));
  return std::move(dir).value();
}

namespace {

// Only what has lain untouched this long is taken for a write that was killed: one going on right
// now, by the engine of another profile that shares this home, is left alone.
constexpr auto kInterruptedAfter = std::chrono::minutes(1);

// Removes what saves killed part way left in the skill folders under `root` as the library opens:
// they are never part of a skill, and need no one's decision.
void remove_killed_writes(const std::string& root) {
  const auto before = fs::file_time_type::clock::now() - kInterruptedAfter;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code e;
    if (!fsx::is_write_temp(it->path().filename().string()) || !it->is_regular_file(e) || it->is_symlink(e)) continue;
    if (const auto at = fs::last_write_time(it->path(), e); !e && at < before) fs::remove(it->path(), e);
  }
}

std::string absolute_dir(const std::string& path) {
  std::error_code ec;
  std::string out = fs::absolute(path, ec).lexically_normal().string();
  if (ec) out = path;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string stat_stamp(int at, const std::string& path) {
  struct stat st{};
  if (::fstatat(at, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return "-";
  return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
         std::to_string(st.st_ctim.tv_nsec);
}

}  // namespace

std::string resolve_library_home(const ServeConfig& config) {
  if (config.library_home && !config.library_home->empty()) return absolute_dir(*config.library_home);
  if (const auto& v = config.settings.library_home) return absolute_dir(*v);
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return absolute_dir(home);
  // No home folder at all: keep the library beside the engine's own state.
  return join_path(config.state_dir, "home");
}

Library::Library(std::string home, const std::string& state_dir, EventLog& events, const Settings& settings, Clock& clock)
    : home_(std::move(home)),
      skills_root_(join_path(join_path(home_, ".agents"), "skills")),
      state_root_(join_path(state_dir, "library")),
      inactive_root_(join_path(state_root_, "inactive")),
      removed_root_(join_path(state_root_, "removed")),
      revisions_root_(join_path(state_root_, "revisions")),
      index_path_(join_path(state_root_, "index.json")),
      events_(events),
      clock_(clock),
      walk_interval_(settings.watch),
      walk_only_(settings.watch_by_walking) {
  // Our own folders live in the state directory; the shared skills folder in the home is created
  // only when a skill is first written there.
  for (const auto& d : {inactive_root_, removed_root_, revisions_root_}) (void)fsx::make_dirs(d, 0700);
  load_index();
  remove_killed_writes(skills_root_);
  remove_killed_writes(inactive_root_);
}

void Library::load_index() {
  auto text = fsx::read_whole(index_path_);
  if (!text) return;
  json doc = json::parse(*text, nullptr, false);
  if (!doc.is_object() || !doc["skills"].is_array()) return;  // unreadable: the scan rebuilds it
  for (const auto& s : doc["skills"]) {
    if (!s.is_object() || !s.value("id", json()).is_string() || !s.value("folder", json()).is_string()) continue;
    SkillEntry e;
    e.id = s["id"];
    e.folder = s["folder"];
    // The id names folders of the state directory and the folder one in the library: neither may
    // be anything but a plain name.
    if (!is_skill_id(e.id) || e.folder.empty() || e.folder[0] == '.' || e.folder.find('/') != std::string::npos)
      continue;
    e.active = s.value("active", true);
    e.created_at = s.value("createdAt", std::int64_t{0});
    if (s.contains("remembered") && s["remembered"].is_array())
      for (const auto& a : s["remembered"])
        if (a.is_string()) e.remembered.push_back(a);
    index_.push_back(std::move(e));
  }
}

Result<void, EngineError> Library::save_index() {
  json skills = json::array();
  for (const auto& e : index_)
    skills.push_back({{"id", e.id}, {"folder", e.folder}, {"active", e.active}, {"remembered", e.remembered},
                      {"createdAt", e.created_at}});
  if (auto r = fsx::make_dirs(state_root_, 0700); !r) return err(io_failure("prepare the library's state", r.error()));
  if (auto r = fsx::write_atomic(index_path_, json{{"skills", skills}}.dump(2)); !r)
    return err(io_failure("save the library's index", r.error()));
  return {};
}

std::uint64_t Library::inode_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

std::set<std::string> Library::scan_skill_folders(const std::string& root) {
  std::set<std::string> out;
  auto dir = fsx::open_dir(root);
  if (!dir) return out;
  int dup_fd = ::fcntl(dir->get(), F_DUPFD_CLOEXEC, 0);
  DIR* d = dup_fd >= 0 ? ::fdopendir(dup_fd) : nullptr;
  if (!d) {
    if (dup_fd >= 0) ::close(dup_fd);
    return out;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  for (const auto& name : names) {
    if (name.empty() || name[0] == '.' || !text::valid_utf8(name)) continue;
    if (fsx::entry_at(dir->get(), name).kind != fsx::EntryKind::Directory) continue;
    if (fsx::entry_at(dir->get(), name + "/SKILL.md").kind != fsx::EntryKind::File) continue;
    out.insert(name);
  }
  return out;
}

void Library::reconcile() {
  if (notifier_) {
    take_notified(false);
    if (notifier_ && !scan_needed_) return;  // the system saw no skill folder come or go
    scan_needed_ = false;
  }
  std::set<std::string> active = scan_skill_folders(skills_root_);
  std::set<std::string> inactive = scan_skill_folders(inactive_root_);
  bool changed = false;
  std::vector<SkillEntry> kept;
  // Active skills gone from disk (moved or deleted outside the engine), with the agents that were
  // linked to them: their links now lead nowhere and go.
  std::vector<std::pair<SkillEntry, std::vector<const AgentInfo*>>> gone;
  for (auto& e : index_) {
    auto& pool = e.active ? active : inactive;
    if (pool.erase(e.folder)) {
      if (e.inode == 0) e.inode = inode_of(folder_path(e));
      kept.push_back(std::move(e));
      continue;
    }
    changed = true;
    if (e.active) {
      auto agents = take_dangling_links(e);
      gone.emplace_back(std::move(e), std::move(agents));
    }
  }
  // A skill folder renamed outside the engine is the same skill under its new name: it keeps its id
  // (and so its sync and history) and its agents' links follow it, where it used to drop out of
  // every agent while a new skill took its place. The new folder is known by the inode this process
  // saw, or, without one (the engine started since), as the only folder that came while the only
  // skill went.
  auto take_renamed = [&](const std::string& folder) {
    SkillEntry renamed = std::move(gone.front().first);
    std::vector<const AgentInfo*> agents = std::move(gone.front().second);
    gone.erase(gone.begin());
    renamed.folder = folder;
    renamed.inode = inode_of(folder_path(renamed));
    link_all(renamed, agents);
    kept.push_back(std::move(renamed));
  };
  for (auto it = active.begin(); it != active.end();) {
    const std::uint64_t inode = inode_of(join_path(skills_root_, *it));
    auto same = std::find_if(gone.begin(), gone.end(), [&](const auto& g) { return inode != 0 && g.first.inode == inode; });
    if (same == gone.end()) {
      ++it;
      continue;
    }
    std::rotate(gone.begin(), same, same + 1);
    take_renamed(*it);
    it = active.erase(it);
  }
  if (gone.size() == 1 && gone.front().first.inode == 0 && active.size() == 1) {
    take_renamed(*active.begin());
    active.clear();
  }
  // Else, as a person would tell them apart: a folder renamed while the engine was not looking
  // (or copied and the old one deleted) still carries the skill's name in its SKILL.md, which is
  // the name the gone folder had. Only a match that is one to one on both sides counts.
  if (!gone.empty() && !active.empty()) {
    std::map<std::string, std::vector<std::string>> came_by_name;
    for (const auto& folder : active) {
      const std::string name = slugify(display_name(SkillEntry{.folder = folder}));
      if (!name.empty()) came_by_name[name].push_back(folder);
    }
    std::map<std::string, std::size_t> gone_by_name;
    for (const auto& g : gone) ++gone_by_name[slugify(g.first.folder)];
    for (std::size_t i = 0; i < gone.size();) {
      const std::string name = slugify(gone[i].first.folder);
      auto came = came_by_name.find(name);
      if (came == came_by_name.end() || came->second.size() != 1 || gone_by_name[name] != 1) {
        ++i;
        continue;
      }
      const std::string folder = came->second.front();
      const auto at = gone.begin() + static_cast<std::ptrdiff_t>(i);
      std::rotate(gone.begin(), at, at + 1);
      take_renamed(folder);
      active.erase(folder);
    }
  }
  // Folders that appeared outside the engine become skills of the library.
  for (bool is_active : {true, false})
    for (const auto& folder : is_active ? active : inactive) {
      kept.push_back({new_skill_id(), folder, is_active, {}, stamps::now_ms()});
      changed = true;
    }
  index_ = std::move(kept);
  std::sort(index_.begin(), index_.end(), [](const SkillEntry& a, const SkillEntry& b) {
    return a.folder != b.folder ? a.folder < b.folder : a.active > b.active;
  });
  if (changed) (void)save_index();  // a failed save is redone by the next scan
}

Result<SkillEntry*, EngineError> Library::find(const std::string& id) {
  reconcile();
  for (auto& e : index_)
    if (e.id == id) return &e;
  return err(refusal("not_found", "There is no skill with the id " + id + " in your library."));
}

Result<Library::OpenEntry, EngineError> Library::open_entry(const std::string& id) {
  auto found = find(id);
  if (!found) return err(std::move(found).error());
  auto dir = open_skill_dir(folder_path(**found));
  if (!dir) return err(std::move(dir).error());
  return OpenEntry{*found, std::move(dir).value()};
}

LibResult Library::adopt(SkillEntry entry, const std::vector<const AgentInfo*>& agents) {
  entry.inode = inode_of(folder_path(entry));
  index_.push_back(std::move(entry));
  const SkillEntry e = index_.back();
  link_all(e, agents);
  if (auto r = save_index(); !r) return err(std::move(r).error());
  note_own_change();
  return json{{"id", e.id}, {"folder", folder_path(e)}};
}

std::string Library::folder_path(const SkillEntry& e) const {
  return join_path(e.active ? skills_root_ : inactive_root_, e.folder);
}

std::string Library::link_path(const AgentInfo& agent, const std::string& folder) const {
  return join_path(join_path(home_, agent.skills_dir), folder);
}

bool Library::folder_taken(const std::string& folder, const SkillEntry* except) const {
  for (const auto& e : index_)
    if (&e != except && e.folder == folder) return true;
  std::error_code ec;
  for (const auto& root : {skills_root_, inactive_root_})
    if (fs::symlink_status(join_path(root, folder), ec).type() != fs::file_type::not_found) {
      if (except && join_path(root, folder) == folder_path(*except)) continue;
      return true;
    }
  return false;
}

Result<void, EngineError> Library::check_new_folder(const std::string& slug, const std::vector<const AgentInfo*>& agents,
                                                    const SkillEntry* except) const {
  if (slug.empty()) return err(refusal("invalid_name", "Choose a name with at least one letter or digit."));
  if (folder_taken(slug, except) || name_in_use(slug, except))
    return err(name_taken());
  std::error_code ec;
  for (const AgentInfo* a : agents) {
    if (a->reads_shared_folder) continue;
    if (fs::symlink_status(link_path(*a, slug), ec).type() != fs::file_type::not_found)
      return err(refusal("name_taken", std::string(a->name) + "'s skills folder already has an entry with that name. Choose another name."));
  }
  return {};
}

std::string Library::new_skill_id() const { return "skill-" + stamps::random_hex(8); }

std::string Library::display_name(const SkillEntry& e) const {
  if (auto dir = fsx::open_dir(folder_path(e)))
    if (auto md = fsx::read_file_at(dir->get(), "SKILL.md", 64 * 1024)) {
      auto fm = parse_front_matter(text::utf8_sanitize(md->bytes));
      if (fm.name && !fm.name->empty()) return *fm.name;
    }
  return e.folder;
}

bool Library::name_in_use(const std::string& name, const SkillEntry* except) const {
  // Compared as folder names: "Theme Factory" and "theme-factory" read as one skill to a person
  // choosing in the sidebar, and to an agent that finds skills by name.
  const std::string slug = slugify(name);
  if (slug.empty()) return false;
  for (const auto& e : index_)
    if (&e != except && slugify(display_name(e)) == slug) return true;
  return false;
}

std::map<std::string, bool> Library::configured_agents() const {
  std::map<std::string, bool> out;
  std::error_code ec;
  for (const auto& a : agent_catalog())
    out[std::string(a.id)] = fs::is_directory(join_path(home_, agent_root(a)), ec);
  return out;
}

json Library::record(const SkillEntry& e, const std::map<std::string, bool>& configured) const {
  const std::string folder = folder_path(e);
  FrontMatter fm;
  if (auto dir = fsx::open_dir(folder)) {
    if (auto md = fsx::read_file_at(dir->get(), "SKILL.md", 64 * 1024)) fm = parse_front_matter(text::utf8_sanitize(md->bytes));
  }
  json agents = json::array();
  json availability = json::object();
  for (const auto& a : agent_catalog()) {
    AgentState s = agent_state(e, a, configured.at(std::string(a.id)));
    if (s.state == "on") agents.push_back(a.id);
    availability[std::string(a.id)] = {{"state", s.state}, {"detail", s.detail}, {"canChange", s.can_change}};
  }
  const std::string name = fm.name && !fm.name->empty() ? *fm.name : e.folder;
  return {
      {"id", e.id},
      {"localId", e.id},
      {"folder", folder},
      {"skillFile", join_path(folder, "SKILL.md")},
      {"installName", e.folder},
      {"name", text::utf8_sanitize(name)},
      {"summary", text::utf8_sanitize(fm.description.value_or(""))},
      {"agents", agents},
      {"agentAvailability", availability},
      {"managed", "none"},
      {"active", e.active},
      {"canToggleActive", true},
      {"fingerprint", fingerprint(e)},
      {"statusDetail", e.active ? "Available" : "Inactive on this computer"},
      {"cloudSkillId", nullptr},
      {"source", nullptr},
      {"plugin", nullptr},
      {"locations", json::array({folder})},
      {"warnings", fm.present ? json::array() : json::array({"SKILL.md has no front matter."})},
  };
}

Result<Listing, EngineError> Library::list() {
  std::lock_guard lock(mu_);
  reconcile();
  const auto configured = configured_agents();
  std::string configured_key;
  for (const auto& [id, on] : configured) configured_key += on ? '1' : '0';
  json catalog = json::array();
  for (const auto& a : agent_catalog())
    catalog.push_back({{"id", a.id},
                       {"name", a.name},
                       {"configured", configured.at(std::string(a.id))},
                       {"reloadHint", a.reload_hint},
                       {"supportsGroupToggle", a.supports_group_toggle},
                       {"skillsDir", a.skills_dir}});
  Listing out;
  out.head = json{{"libraryHome", home_}, {"skillsFolder", skills_root_}, {"agentCatalog", std::move(catalog)},
                  {"skills", json::array()}, {"texts", json::array()}, {"warnings", json::array()}};
  out.skills.reserve(index_.size());
  for (const auto& e : index_) out.skills.push_back(cached_record(e, configured, configured_key));
  return out;
}

SharedRecord Library::cached_record(const SkillEntry& e, const std::map<std::string, bool>& configured,
                                   const std::string& configured_key) {
  // Without the system's word on changes, a look at SKILL.md and the links tells whether the
  // skill changed since its record was made.
  std::string stamp;
  if (!notifier_) {
    stamp = stat_stamp(AT_FDCWD, join_path(folder_path(e), "SKILL.md"));
    for (const auto& a : agent_catalog())
      if (!a.reads_shared_folder) stamp += "|" + stat_stamp(AT_FDCWD, link_path(a, e.folder));
  }
  auto [it, added] = records_.try_emplace(e.id);
  CachedRecord& c = it->second;
  if (added || !c.record || c.folder != e.folder || c.active != e.active || c.remembered != e.remembered ||
      c.configured != configured_key || c.stamp != stamp) {
    auto written = std::make_shared<RecordText>();
    written->id = e.id;
    written->text = record(e, configured).dump(-1, ' ', false, json::error_handler_t::strict);
    // The account's id for the skill goes in at list time; the library writes it as null.
    static constexpr std::string_view kCloud = ",\"cloudSkillId\":";
    written->cloud_at = written->text.find(kCloud) + kCloud.size();
    c = {e.folder, e.active, e.remembered, configured_key, std::move(stamp), std::move(written)};
  }
  return c.record;
}

}  // namespace corvane::engine
