// Whole skills as sets of files: what sync sends and receives, and what imports install.
#include <fcntl.h>
#include <unistd.h>

#include <map>

#include "fs/fsutil.hpp"
#include "library/library.hpp"
#include "library/skillmd.hpp"
#include "text/stamps.hpp"
#include "wire/paths.hpp"

namespace corvane::engine {

namespace {

// Removes the folders that the file at `names` left empty, up to the skill folder.
void prune_empty(int root, const std::vector<std::string>& names) {
  // For a/b/f.txt, depth 2 removes b inside a, then depth 1 removes a inside the root. A folder
  // that still holds something refuses removal and ends the climb. `names` must not be empty, or
  // size() - 1 would wrap around.
  for (std::size_t depth = names.size() - 1; depth > 0; --depth) {
    auto parent = fsx::walk_dirs(root, std::vector<std::string>(names.begin(), names.begin() + depth - 1), false);
    if (!parent || ::unlinkat(parent->get(), names[depth - 1].c_str(), AT_REMOVEDIR) != 0) return;
  }
}

}  // namespace

std::optional<Library::SkillSummary> Library::describe(const std::string& id) {
  std::lock_guard lock(mu_);
  auto found = find(id);
  if (!found) return std::nullopt;
  const SkillEntry& e = **found;
  // linked_agents answers nothing for an inactive skill, so its remembered agents stand in.
  return SkillSummary{e.folder, display_name(e), e.active, e.active ? linked_agents(e) : e.remembered};
}

std::map<std::string, std::string> Library::folders() {
  std::lock_guard lock(mu_);
  reconcile();
  std::map<std::string, std::string> out;
  for (const auto& e : index_) out[e.id] = e.folder;
  return out;
}

// The lock is held for the whole read, so no other operation of the library can change the skill
// halfway through.
Result<Bundle, EngineError> Library::contents(const std::string& id) {
  std::lock_guard lock(mu_);
  auto open = open_entry(id);
  if (!open) return err(std::move(open).error());
  const UniqueFd& dir = open->dir;
  return read_bundle(dir.get());
}

bool Library::folder_free(const std::string& slug) {
  std::lock_guard lock(mu_);
  reconcile();
  // The display name counts too: a skill in another folder may already go by this name in its
  // front matter.
  return !slug.empty() && !folder_taken(slug) && !name_in_use(slug);
}

bool Library::name_free(const std::string& name) {
  std::lock_guard lock(mu_);
  reconcile();
  return !name_in_use(name);
}

LibResult Library::install(const std::string& slug, const std::vector<BundleFile>& files,
                           const std::vector<std::string>& agent_ids) {
  std::lock_guard lock(mu_);
  // Folders added outside must be in the index before the name checks below, and all refusals come
  // before the first write.
  reconcile();
  auto agents = agents_from(agent_ids);
  if (!agents) return err(std::move(agents).error());
  if (!is_plain_folder_name(slug)) return err(refusal("invalid_name", "Choose a name with at least one letter or digit."));
  if (auto r = check_new_folder(slug, *agents); !r) return err(std::move(r).error());
  if (auto r = fsx::make_dirs(skills_root_); !r) return err(io_failure("create the shared skills folder", r.error()));

  // Written under a hidden name, then renamed into place: never half a skill.
  const std::string tmp = join_path(skills_root_, ".add-" + stamps::random_hex(6));
  if (auto r = write_bundle(tmp, files); !r) return err(io_failure("add the skill", r.error()));
  // Fails rather than replaces if the folder appeared after the check. The temporary folder is a
  // sibling of the final one, so this is a plain rename within one directory.
  if (auto r = fsx::rename_noreplace(tmp, join_path(skills_root_, slug)); !r) {
    (void)fsx::remove_tree(tmp);
    return err(io_failure("add the skill", r.error()));
  }
  // The inode is left at 0, meaning not seen yet. adopt links the agents, which is why the folder
  // must be in place first.
  return adopt({new_skill_id(), slug, true, {}, stamps::now_ms()}, *agents);
}

Result<void, EngineError> Library::replace_contents(const std::string& id, const std::vector<BundleFile>& files) {
  std::lock_guard lock(mu_);
  auto open = open_entry(id);
  if (!open) return err(std::move(open).error());
  const SkillEntry& e = *open->entry;
  const UniqueFd& dir = open->dir;
  auto current = read_bundle(dir.get());
  if (!current) return err(std::move(current).error());

  // Points into the caller's `files`, and is used only to tell which current files are no longer
  // wanted.
  std::map<std::string, const BundleFile*> wanted;
  for (const auto& f : files) wanted[f.meta.path] = &f;
  // Files that go away first, so that a file may become a folder of the same name.
  for (const auto& f : current->files) {
    if (wanted.count(f.meta.path)) continue;
    auto names = fsx::split_inside(f.meta.path);
    if (!names) continue;
    auto parent = fsx::walk_parent(dir.get(), *names, false);
    if (!parent) continue;
    // A file that is already gone counts as removed.
    if (::unlinkat(parent->get(), names->back().c_str(), 0) != 0 && errno != ENOENT)
      return err(io_failure("remove " + f.meta.path, IoError::from_errno(errno)));
    // Also lets a folder become a file: once a/b is removed, the empty a goes, and a file named a
    // can be written.
    prune_empty(dir.get(), *names);
  }
  for (const auto& f : files) {
    const BundleFile* now = current->find(f.meta.path);
    // Unchanged files aren't rewritten, so an identical SKILL.md adds no earlier version. After an
    // error midway, the files already done stay, and a repeated call handles just what still
    // differs.
    if (now && now->meta.sha256 == f.meta.sha256 && now->meta.executable == f.meta.executable) continue;
    auto names = fsx::split_inside(f.meta.path);
    if (!names) return err(refusal("invalid_path", "A file of it isn't a path inside the skill folder."));
    const mode_t mode = f.meta.executable ? 0755 : 0644;
    // Only the SKILL.md at the top is the skill's own text; docs/SKILL.md is saved like any other
    // file.
    if (names->size() == 1 && names->front() == "SKILL.md") {
      // The time is passed in nanoseconds, so milliseconds are multiplied by 1,000,000: 5 ms gives
      // 5,000,000. With no SKILL.md so far, the old text is empty.
      if (auto r = write_skill_md(e, now ? now->bytes : std::string(), stamps::now_ms() * 1000000, f.bytes, mode); !r)
        return r;
      continue;
    }
    auto parent = fsx::walk_parent(dir.get(), *names, true);
    if (!parent) return err(walk_failure(f.meta.path, parent.error()));
    if (auto r = fsx::write_atomic_at(parent->get(), names->back(), f.bytes, mode); !r)
      return err(io_failure("save " + f.meta.path, r.error()));
  }
  note_own_change();
  return {};
}

}  // namespace corvane::engine
