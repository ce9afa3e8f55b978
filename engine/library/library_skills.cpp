// Whole skills: reading and saving SKILL.md with its earlier versions, creating, renaming,
// duplicating, removing into the recently removed list and restoring from it.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "fs/fsutil.hpp"
#include "fs/json_file.hpp"
#include "library/library.hpp"
#include "library/skillmd.hpp"
#include "text/encoding.hpp"
#include "text/stamps.hpp"
#include "wire/paths.hpp"
#include "wire/text.hpp"

namespace corvane::engine {

namespace fs = std::filesystem;

namespace {

// Earlier SKILL.md texts kept per skill; the oldest go first.
constexpr std::size_t kKeptRevisions = 100;
// How long a removed skill stays restorable.
constexpr std::int64_t kRemovedDays = 30;
// The largest SKILL.md a read answers with, as it stands in a frame.
constexpr std::size_t kMaxSkillMdReply = 960 * 1024;

// Accepts the prefix followed by at least one character, all from the alphabet. "removed-" alone
// fails, "removed-3fa9" passes. Ids that pass are joined into paths, and neither alphabet used
// below has a slash or a dot in it.
bool is_token(std::string_view s, std::string_view prefix, std::string_view alphabet) {
  if (s.size() <= prefix.size() || s.substr(0, prefix.size()) != prefix) return false;
  return s.substr(prefix.size()).find_first_not_of(alphabet) == std::string_view::npos;
}
bool is_removed_id(std::string_view s) { return is_token(s, "removed-", "0123456789abcdef"); }
// The form is digits, a dash, then lowercase hex, as in "1700000000000-ab12cd34ef56". The dash
// must not come first, or the time would be empty. The second part is passed with its dash, which
// serves as the prefix for is_token.
bool is_revision_id(std::string_view s) {
  auto dash = s.find('-');
  return dash != std::string_view::npos && dash > 0 && s.substr(0, dash).find_first_not_of("0123456789") == std::string_view::npos &&
         is_token(s.substr(dash), "-", "0123456789abcdef");
}

// The revision's time is its name's first part.
std::int64_t revision_time(std::string_view revision_id) {
  // std::stoll throws when there are no digits to read, so call this only with an id that
  // is_revision_id accepted. The example above gives 1700000000000, in milliseconds.
  return std::stoll(std::string(revision_id.substr(0, revision_id.find('-'))));
}

// What a rewrite needs from the file it replaces: the exact bytes to keep as the earlier version,
// the permission bits to give the new file, and the time to stamp the kept version with.
struct SkillMd {
  std::string bytes;
  mode_t mode = 0644;
  std::int64_t mtime_ns = 0;
};

Result<SkillMd, EngineError> read_skill_md(int dirfd, std::uint64_t limit = UINT64_MAX) {
  auto md = fsx::read_file_at(dirfd, "SKILL.md", limit);
  if (!md) return err(walk_failure("SKILL.md", md.error()));
  return SkillMd{std::move(md->bytes), md->mode & 07777, md->mtime_ns};
}

}  // namespace

// Files the old text under the time it was last changed, not the time it was replaced, then trims
// the oldest. `id` is the skill's own id and not its folder name, so the history survives a
// rename.
Result<void, EngineError> Library::keep_revision(const std::string& id, const std::string& text, std::int64_t saved_at_ms) {
  const std::string dir = join_path(revisions_root_, id);
  if (auto r = fsx::make_dirs(dir, 0700); !r) return err(io_failure("keep the earlier version", r.error()));
  char stamp[32];
  // Padded with zeros to 13 digits so that names sort by time as plain strings: 999 becomes
  // "0000000000999".
  std::snprintf(stamp, sizeof stamp, "%013lld", static_cast<long long>(saved_at_ms));
  // The hash part keeps apart two texts with the same millisecond. The same text with the same
  // time gives the same name and just replaces its equal.
  const std::string name = std::string(stamp) + "-" + text::sha256_hex(text).substr(0, 12) + ".md";
  if (auto r = fsx::write_atomic(join_path(dir, name), text); !r)
    return err(io_failure("keep the earlier version", r.error()));
  // Listed after the write, so the new version counts toward the limit. Only ".md" names are
  // taken; the other files' versions in this folder have a limit of their own.
  std::vector<std::string> kept;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->path().extension() == ".md") kept.push_back(it->path().string());
  std::sort(kept.begin(), kept.end());
  // Written as a sum because kept.size() - kKeptRevisions would wrap for a short list. With 103
  // versions, i is 0, 1 and 2, and the newest 100 stay. A failed removal is ignored, as the new
  // version is already written.
  for (std::size_t i = 0; i + kKeptRevisions < kept.size(); ++i) fs::remove(kept[i], ec);
  return {};
}

// The other files' versions sit beside SKILL.md's, under ids of the same form: "<id>.file" holds
// the bytes and "<id>.json" names the file ({"path", "removed"}).
Result<void, EngineError> Library::keep_file_version(const std::string& id, const std::string& path, std::string_view bytes,
                                                     std::int64_t saved_at_ms, bool removed) {
  const std::string dir = join_path(revisions_root_, id);
  if (auto r = fsx::make_dirs(dir, 0700); !r) return err(io_failure("keep the earlier version", r.error()));
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%013lld", static_cast<long long>(saved_at_ms));
  // The path is hashed along with the bytes, so two files with equal content and equal time still
  // get different ids. The NUL marks where the path ends, since a checked path can't contain one.
  const std::string rid = std::string(stamp) + "-" + text::sha256_hex(path + '\0' + std::string(bytes)).substr(0, 12);
  const json about = {{"path", path}, {"removed", removed}};
  // The bytes go first and the description second. The list of revisions leaves out a ".file"
  // whose ".json" can't be read, so a write cut off between the two is not shown.
  if (auto r = fsx::write_atomic(join_path(dir, rid + ".file"), bytes); !r)
    return err(io_failure("keep the earlier version", r.error()));
  if (auto r = fsx::write_atomic(join_path(dir, rid + ".json"), about.dump()); !r)
    return err(io_failure("keep the earlier version", r.error()));
  // The limit is counted over all of the skill's other files together, not for each file. Only the
  // ids are collected, so both halves of a version can be removed below.
  std::vector<std::string> kept;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->path().extension() == ".file") kept.push_back(it->path().stem().string());
  std::sort(kept.begin(), kept.end());
  for (std::size_t i = 0; i + kKeptRevisions < kept.size(); ++i) {
    fs::remove(join_path(dir, kept[i] + ".file"), ec);
    fs::remove(join_path(dir, kept[i] + ".json"), ec);
  }
  return {};
}

// The one way the code here replaces an existing skill's SKILL.md. It opens the folder through
// folder_path(e), so the entry must already name the folder where the skill now is.
Result<void, EngineError> Library::write_skill_md(const SkillEntry& e, const std::string& old_text,
                                                  std::int64_t old_mtime_ns, const std::string& text, mode_t mode) {
  // An unchanged text adds no version and doesn't touch the file, so callers needn't compare
  // first.
  if (old_text == text) return {};
  // Kept before the write: if this fails, SKILL.md still has its old text.
  if (auto r = keep_revision(e.id, old_text, old_mtime_ns / 1000000); !r) return r;
  auto dir = open_skill_dir(folder_path(e));
  if (!dir) return err(std::move(dir).error());
  if (auto r = fsx::write_atomic_at(dir->get(), "SKILL.md", text, mode); !r)
    return err(io_failure("save SKILL.md", r.error()));
  return {};
}

LibResult Library::read(const std::string& id) {
  std::lock_guard lock(mu_);
  auto open = open_entry(id);
  if (!open) return err(std::move(open).error());
  const SkillEntry& e = *open->entry;
  const UniqueFd& dir = open->dir;
  auto md = read_skill_md(dir.get());
  if (!md) return err(std::move(md).error());
  std::string text = text::utf8_sanitize(md->bytes);
  // Measured as escaped JSON, because that is how it travels. A quote or a newline takes two bytes
  // there, so 500 KiB of quotes becomes 1000 KiB and is refused although the file is under the
  // limit.
  if (text::json_escaped_size(text) > kMaxSkillMdReply)
    return err(refusal("too_large", "This skill's SKILL.md is too large to open here."));
  json files = json::array();
  std::string manifest;
  for (const auto& f : fsx::list_files(dir.get())) {
    auto names = fsx::split_inside(f.path);
    // Walks to the file's folder again instead of trusting the listing, as the tree may change
    // meanwhile. A bad path or a failed walk becomes an error of the same type, so all failures
    // end at the one `continue` below, and `names` is used only when it holds a value.
    auto parent = names ? fsx::walk_dirs(dir.get(), {names->begin(), names->end() - 1}, false)
                        : Result<UniqueFd, fsx::WalkError>(err(fsx::WalkError{fsx::WalkFailure::Io, {}}));
    auto bytes = parent ? fsx::read_file_at(parent->get(), names->back())
                        : Result<fsx::FileBytes, fsx::WalkError>(err(fsx::WalkError{fsx::WalkFailure::Io, {}}));
    if (!bytes) continue;  // gone or replaced while we looked
    const std::string sha = text::sha256_hex(bytes->bytes);
    // One record per file: path, NUL, hash, newline. Adding, removing, renaming or editing a file
    // changes contentHash; a change of permissions alone doesn't. The records follow the order of
    // list_files, so another order would give another hash.
    manifest += f.path + '\0' + sha + '\n';
    files.push_back({{"path", f.path}, {"size", bytes->size}, {"executable", (bytes->mode & S_IXUSR) != 0}, {"sha256", sha}});
  }
  // The revision is the hash of the raw bytes, not of the cleaned text sent beside it, because
  // save compares it with what is on disk.
  return json{{"id", e.id},
              {"name", display_name(e)},
              {"folder", folder_path(e)},
              {"text", std::move(text)},
              {"revision", text::sha256_hex(md->bytes)},
              {"contentHash", text::sha256_hex(manifest)},
              {"files", std::move(files)},
              {"managed", "none"},
              {"active", e.active}};
}

// Replaces SKILL.md if it still has the revision the caller opened. The folder keeps its name even
// when the front matter's name changes; only rename moves it.
LibResult Library::save(const std::string& id, const std::string& text, const std::string& expected_revision) {
  std::lock_guard lock(mu_);
  auto open = open_entry(id);
  if (!open) return err(std::move(open).error());
  const SkillEntry& e = *open->entry;
  const UniqueFd& dir = open->dir;
  auto md = read_skill_md(dir.get());
  if (!md) return err(std::move(md).error());
  if (text::sha256_hex(md->bytes) != expected_revision)
    return err(refusal("conflict", "This skill's SKILL.md changed since you opened it. Reload it and try again."));
  if (!text::valid_utf8(md->bytes)) {
    // It was read with U+FFFD in place of the bytes that are not UTF-8: a text written back would
    // put those in for good. The same text again changes nothing; anything else keeps the bytes.
    if (text == text::utf8_sanitize(md->bytes)) return json{{"revision", expected_revision}};
    return err(refusal("not_text",
                       "This skill's SKILL.md holds bytes that aren't UTF-8 text, so it can't be saved here without "
                       "changing them. Edit it in a text editor that keeps its encoding."));
  }
  // A new name another skill already has would put two skills of one name before the agents, and
  // the sidebar could not tell them apart. A name that was already shared is left to be mended.
  auto name_of = [&](const std::string& t) {
    // A skill without a name in its front matter, or with an empty one, goes by its folder, so
    // taking the name out counts as changing it to the folder's name.
    auto fm = parse_front_matter(t);
    return fm.name && !fm.name->empty() ? *fm.name : e.folder;
  };
  // Names are compared by slug, so another spelling with the same slug is no change and skips the
  // check against other skills.
  const std::string new_name = name_of(text);
  if (slugify(new_name) != slugify(name_of(md->bytes)) && name_in_use(new_name, &e))
    return err(name_taken());
  if (auto r = write_skill_md(e, md->bytes, md->mtime_ns, text, md->mode); !r) return err(std::move(r).error());
  note_own_change();
  return json{{"revision", text::sha256_hex(text)}};
}

LibResult Library::create(const std::string& name, const std::optional<std::string>& description,
                          const std::optional<std::string>& text, const std::vector<std::string>& agent_ids) {
  std::lock_guard lock(mu_);
  reconcile();
  auto agents = agents_from(agent_ids);
  if (!agents) return err(std::move(agents).error());
  const std::string slug = slugify(name);
  // Refuses a bad or taken name before anything is made on disk, so there is nothing to clean up.
  if (auto r = check_new_folder(slug, *agents); !r) return err(std::move(r).error());
  if (auto r = fsx::make_dirs(skills_root_); !r) return err(io_failure("create the shared skills folder", r.error()));

  // Built beside its place under a hidden name, then renamed into it: never half a skill.
  const std::string tmp = join_path(skills_root_, ".new-" + stamps::random_hex(6));
  std::string desc(trim_unicode_space(description.value_or("")));
  if (desc.empty()) desc = "Describe when agents should use this skill.";
  // A given text is written as it is and the description then plays no part. Only the starter text
  // gets the slug and the description put in.
  const std::string md = text ? *text : initial_skill_md(slug, desc);
  // For every failure from here on: removes the half-built folder, then reports. The cleanup's own
  // result is dropped so that the first error is the one reported.
  auto fail = [&](const std::string& what, const IoError& e) {
    (void)fsx::remove_tree(tmp);
    return err(io_failure(what, e));
  };
  if (auto r = fsx::make_dirs(tmp); !r) return fail("create the skill", r.error());
  if (auto r = fsx::write_atomic(join_path(tmp, "SKILL.md"), md, 0644); !r) return fail("create the skill", r.error());
  // Both names are in the same folder, so this is one rename and not a copy. It doesn't replace a
  // folder that took the name after the check above.
  if (auto r = fsx::rename_noreplace(tmp, join_path(skills_root_, slug)); !r) return fail("create the skill", r.error());

  return adopt({new_skill_id(), slug, true, {}, stamps::now_ms()}, *agents);
}

// Moves the folder if the slug changes, then makes the front matter's name match. The id stays,
// and with it the earlier versions filed under it.
LibResult Library::rename(const std::string& id, const std::string& name) {
  std::lock_guard lock(mu_);
  auto found = find(id);
  if (!found) return err(std::move(found).error());
  // A reference into the index: setting e.folder below changes the index itself, which save_index
  // then writes out.
  SkillEntry& e = **found;
  const std::string slug = slugify(name);
  if (slug != e.folder) {
    // Noted before the links are taken down, since the same agents are linked again afterwards,
    // whether the move worked or not.
    const std::vector<std::string> linked = linked_agents(e);
    auto agents = agents_from(linked);
    if (auto r = check_new_folder(slug, *agents, &e); !r) return err(std::move(r).error());
    for (const AgentInfo* a : *agents) unlink(e, *a);
    const std::string root = e.active ? skills_root_ : inactive_root_;
    // On failure e.folder still holds the old name, so link_all puts the old links back.
    if (auto r = fsx::rename_noreplace(join_path(root, e.folder), join_path(root, slug)); !r) {
      link_all(e, *agents);
      return err(io_failure("rename the skill", r.error()));
    }
    // Set before link_all and save_index, which must both see the new folder.
    e.folder = slug;
    link_all(e, *agents);
    if (auto r = save_index(); !r) return err(std::move(r).error());
  }
  // The front matter's name follows the folder, as agents expect.
  auto dir = open_skill_dir(folder_path(e));
  if (!dir) return err(std::move(dir).error());
  // Runs even when the slug was the same, which mends a front matter name that had drifted from
  // the folder. The old text is kept as an earlier version if this changes it.
  if (auto md = read_skill_md(dir->get()))
    if (auto r = write_skill_md(e, md->bytes, md->mtime_ns, with_front_matter_name(md->bytes, slug), md->mode); !r)
      return err(std::move(r).error());
  note_own_change();
  return json{{"id", e.id}, {"folder", folder_path(e)}};
}

LibResult Library::duplicate(const std::string& id, const std::string& name,
                             const std::optional<std::vector<std::string>>& agent_ids) {
  std::lock_guard lock(mu_);
  auto found = find(id);
  if (!found) return err(std::move(found).error());
  const SkillEntry source = **found;  // a copy: the index grows below
  // Agents named by the caller win. Otherwise an active skill passes on its present links, and an
  // inactive one, which has none, the agents remembered for it.
  auto agents = agents_from(agent_ids ? *agent_ids : source.active ? linked_agents(source) : source.remembered);
  if (!agents) return err(std::move(agents).error());
  const std::string slug = slugify(name);
  if (auto r = check_new_folder(slug, *agents); !r) return err(std::move(r).error());
  if (auto r = fsx::make_dirs(skills_root_); !r) return err(io_failure("create the shared skills folder", r.error()));

  // Copied under a hidden name in the same root, then renamed into place, so a copy that stops
  // halfway never appears under the new name.
  const std::string tmp = join_path(skills_root_, ".copy-" + stamps::random_hex(6));
  auto fail = [&](const IoError& e) {
    (void)fsx::remove_tree(tmp);
    return err(io_failure("copy the skill", e));
  };
  if (auto r = fsx::copy_tree(folder_path(source), tmp); !r) return fail(r.error());
  // Written directly and not through write_skill_md: the copy has no id yet, and the source's text
  // is no earlier version of it. The file's permissions are carried over.
  if (auto md = fsx::read_file_at(AT_FDCWD, join_path(tmp, "SKILL.md")))
    if (auto r = fsx::write_atomic(join_path(tmp, "SKILL.md"), with_front_matter_name(md->bytes, slug), md->mode & 07777); !r)
      return fail(r.error());
  if (auto r = fsx::rename_noreplace(tmp, join_path(skills_root_, slug)); !r) return fail(r.error());

  // The copy gets an id of its own, so it starts without the source's history. It is always
  // active, even if the source was not.
  return adopt({new_skill_id(), slug, true, {}, stamps::now_ms()}, *agents);
}

LibResult Library::remove(const std::string& id) {
  std::lock_guard lock(mu_);
  auto found = find(id);
  if (!found) return err(std::move(found).error());
  // A copy, because the entry is erased from the index below while its fields are still needed.
  const SkillEntry e = **found;
  const std::string removed_id = "removed-" + stamps::random_hex(8);
  const std::string dir = join_path(removed_root_, removed_id);
  // Read before the links are removed, as they could not be found afterwards. Restore links the
  // same agents again.
  const std::vector<std::string> agents = e.active ? linked_agents(e) : e.remembered;
  // What restore and the removed list work from: installName, id, active and agents bring the
  // skill back, the rest is for showing. removedAt is in seconds, unlike the index's milliseconds.
  const json entry = {{"removedId", removed_id},
                      {"id", e.id},
                      {"name", display_name(e)},
                      {"installName", e.folder},
                      {"folder", folder_path(e)},
                      {"removedAt", stamps::now_ms() / 1000},
                      {"reason", "manual"},
                      {"cloudSkillId", nullptr},
                      {"active", e.active},
                      {"agents", agents}};
  auto fail = [&](const IoError& io) {
    (void)fsx::remove_tree(dir);
    return err(io_failure("remove the skill", io));
  };
  if (auto r = fsx::make_dirs(dir, 0700); !r) return fail(r.error());
  // Written before the skill is moved, so a skill that has arrived here has the record that
  // restore can't do without.
  if (auto r = fsx::write_atomic(join_path(dir, "entry.json"), entry.dump(2)); !r) return fail(r.error());
  // Goes through the whole catalog, not just the agents noted above.
  for (const auto& a : agent_catalog()) unlink(e, a);
  // If the move fails, the noted agents are linked again and the record is removed, and the index
  // has not been touched yet.
  if (auto r = fsx::move_tree(folder_path(e), join_path(dir, "skill")); !r) {
    link_all(e, *agents_from(agents));
    return fail(r.error());
  }
  index_.erase(std::remove_if(index_.begin(), index_.end(), [&](const SkillEntry& x) { return x.id == e.id; }),
               index_.end());
  if (auto r = save_index(); !r) return err(std::move(r).error());
  note_own_change();
  return json{{"removedId", removed_id}};
}

// Lists what can be restored, newest first, and on the way deletes what is past its time. That
// cleanup happens only when the list is asked for, not on a timer.
LibResult Library::removed() {
  std::lock_guard lock(mu_);
  std::vector<json> items;
  // In seconds, like removedAt: at 1700000000 the cutoff is 1700000000 - 2592000 = 1697408000. An
  // entry from exactly then is still listed.
  const std::int64_t cutoff = stamps::now_ms() / 1000 - kRemovedDays * 24 * 3600;
  std::error_code ec;
  for (auto it = fs::directory_iterator(removed_root_, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string rid = it->path().filename().string();
    if (!is_removed_id(rid)) continue;
    auto text = fsx::read_whole(join_path(it->path().string(), "entry.json"));
    // With exceptions off, broken JSON gives a discarded value, which is no object, so the next
    // line skips it. Entries without a whole-number time are skipped too and not deleted, as their
    // age is unknown.
    json entry = text ? json::parse(*text, nullptr, false) : json();
    if (!entry.is_object() || !entry.value("removedAt", json()).is_number_integer()) continue;
    if (entry["removedAt"].get<std::int64_t>() < cutoff) {
      // Past the restorable period: gone for good.
      (void)fsx::remove_tree(it->path().string());
      continue;
    }
    // The id comes from the folder's name and not from the record, because restore finds the
    // folder by it.
    items.push_back({{"removedId", rid},
                     {"name", entry.value("name", "")},
                     {"removedAt", entry["removedAt"]},
                     {"reason", entry.value("reason", "manual")},
                     {"folder", entry.value("folder", "")},
                     {"id", entry.value("id", json())},
                     {"cloudSkillId", entry.value("cloudSkillId", json())}});
  }
  // Entries removed in the same second are ordered by id, so the list keeps one order between
  // calls.
  std::sort(items.begin(), items.end(), [](const json& a, const json& b) {
    return a["removedAt"] != b["removedAt"] ? a["removedAt"] > b["removedAt"] : a["removedId"] < b["removedId"];
  });
  return json{{"items", items}};
}

LibResult Library::restore(const std::string& removed_id) {
  std::lock_guard lock(mu_);
  auto gone = [&] { return err(refusal("not_found", "That skill is no longer in Recently Removed.")); };
  // Checked before the id becomes part of a path. A malformed id gets the same answer as one that
  // is gone.
  if (!is_removed_id(removed_id)) return gone();
  const std::string dir = join_path(removed_root_, removed_id);
  auto text = fsx::read_whole(join_path(dir, "entry.json"));
  json entry = text ? json::parse(*text, nullptr, false) : json();
  if (!entry.is_object() || fsx::entry_at(AT_FDCWD, join_path(dir, "skill")).kind != fsx::EntryKind::Directory)
    return gone();
  reconcile();

  // Back under its old name, or the first free one after it.
  const std::string old_name = entry.value("installName", "");
  // An old name that is still a plain folder name is taken back unchanged; anything else is made
  // into a slug, and an empty result gets a fixed name.
  std::string base = is_plain_folder_name(old_name) ? old_name : slugify(old_name);
  if (base.empty()) base = "restored-skill";
  std::string slug = base;
  // With "notes" and "notes-2" taken this settles on "notes-3". The last one tried is "-999", and
  // the line below refuses if that is taken as well.
  for (int n = 2; folder_taken(slug) && n < 1000; ++n) slug = base + "-" + std::to_string(n);
  if (folder_taken(slug)) return err(name_taken());

  // Agents that are no longer known are dropped here, so one of them can't make agents_from fail
  // for the whole list at the end.
  std::vector<std::string> agent_ids;
  if (entry.contains("agents") && entry["agents"].is_array())
    for (const auto& a : entry["agents"])
      if (a.is_string() && find_agent(a.get<std::string>())) agent_ids.push_back(a);
  const bool active = entry.value("active", true);
  // The old id is used again when it is valid and free, which brings back the earlier versions,
  // since remove leaves those where they are. Otherwise the skill gets a new one.
  std::string id = entry.value("id", "");
  if (!is_skill_id(id) || std::any_of(index_.begin(), index_.end(), [&](auto& x) { return x.id == id; }))
    id = new_skill_id();

  // An inactive skill stores its agents in the entry to be linked later; an active one leaves that
  // empty and has adopt link them.
  SkillEntry e{id, slug, active, active ? std::vector<std::string>{} : agent_ids, stamps::now_ms()};
  if (active)
    if (auto r = fsx::make_dirs(skills_root_); !r) return err(io_failure("create the shared skills folder", r.error()));
  if (auto r = fsx::move_tree(join_path(dir, "skill"), folder_path(e)); !r) return err(io_failure("restore the skill", r.error()));
  // Only when a number was added does the front matter's name need to follow. The result is
  // ignored, as the skill is already back in place and a name that differs is no reason to report
  // failure.
  if (slug != base)
    if (auto d = open_skill_dir(folder_path(e)))
      if (auto md = read_skill_md(d->get())) (void)write_skill_md(e, md->bytes, md->mtime_ns, with_front_matter_name(md->bytes, slug), md->mode);
  (void)fsx::remove_tree(dir);
  return adopt(std::move(e), active ? *agents_from(agent_ids) : std::vector<const AgentInfo*>{});
}

LibResult Library::revisions(const std::string& id) {
  std::lock_guard lock(mu_);
  auto found = find(id);
  if (!found) return err(std::move(found).error());
  std::vector<json> out;
  std::error_code ec;
  // A skill without earlier versions has no folder here: the iterator sets `ec`, the loop doesn't
  // run and the answer is an empty list.
  for (auto it = fs::directory_iterator(join_path(revisions_root_, id), ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const bool skill_md = it->path().extension() == ".md";
    if (!skill_md && it->path().extension() != ".file") continue;
    const std::string rid = it->path().stem().string();
    // Must come before revision_time, which needs the digits this makes sure of.
    if (!is_revision_id(rid)) continue;
    json entry = {{"revisionId", rid}, {"savedAt", revision_time(rid)}, {"bytes", it->file_size(ec)}};
    if (!skill_md) {
      // Another file's version says which file it is, and whether it was deleted.
      const json about = fsx::read_json(join_path(join_path(revisions_root_, id), rid + ".json"));
      if (!about.is_object() || !about.value("path", json()).is_string()) continue;
      entry["path"] = about["path"];
      if (about.value("removed", false)) entry["removed"] = true;
    }
    out.push_back(std::move(entry));
  }
  // Newest first. Comparing the ids as strings is enough because their times are padded to one
  // width.
  std::sort(out.begin(), out.end(), [](const json& a, const json& b) { return a["revisionId"] > b["revisionId"]; });
  return json{{"revisions", out}};
}

// Tries the id as a SKILL.md version first, then as another file's, whose reply also has a path
// and a size.
LibResult Library::revision_read(const std::string& id, const std::string& revision_id) {
  std::lock_guard lock(mu_);
  auto found = find(id);
  if (!found) return err(std::move(found).error());
  std::optional<std::string> text;
  const std::string dir = join_path(revisions_root_, id);
  if (is_revision_id(revision_id)) text = fsx::read_whole(join_path(dir, revision_id + ".md"));
  if (text) return json{{"revisionId", revision_id}, {"text", text::utf8_sanitize(*text)}};
  // A malformed id gives a null value here, so no file is opened for it and it ends in the same
  // not_found as a version that was trimmed away.
  const json about = is_revision_id(revision_id) ? fsx::read_json(join_path(dir, revision_id + ".json")) : json();
  std::optional<std::string> bytes;
  // Read only when the description names a path, so the reply below can use about["path"] whenever
  // there are bytes.
  if (about.is_object() && about.value("path", json()).is_string()) bytes = fsx::read_whole(join_path(dir, revision_id + ".file"));
  if (!bytes) return err(refusal("not_found", "That earlier version of SKILL.md is no longer kept."));
  json reply = {{"revisionId", revision_id}, {"path", about["path"]}, {"size", bytes->size()}};
  if (about.value("removed", false)) reply["removed"] = true;
  // Text as text; anything else (an image, say) as it was, in base64.
  if (text::valid_utf8(*bytes) && bytes->find('\0') == std::string::npos) reply["text"] = *bytes;
  else reply["base64"] = text::base64_encode(*bytes);
  return reply;
}

}  // namespace corvane::engine
