// The files inside a skill. Every path is split and checked first, then reached by a walk that
// never follows a link, so nothing outside the skill folder can be read, written or removed.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_reply.hpp"
#include "fs/fsutil.hpp"
#include "library/library.hpp"
#include "text/encoding.hpp"
#include "wire/frame.hpp"

namespace corvane::engine {

namespace {

// Turns the split error into the refusal the user sees. The switch has no default: Nul breaks out
// to the last return, so each listed problem has its own message. Only remove_folder passes folder
// = true.
Result<std::vector<std::string>, EngineError> inside(const std::string& path, bool folder = false) {
  auto names = fsx::split_inside(path, folder);
  if (names) return std::move(names).value();
  switch (names.error()) {
    case fsx::PathProblem::Empty: return err(refusal("invalid_path", "Give a path inside the skill folder."));
    case fsx::PathProblem::Absolute:
      return err(refusal("invalid_path", "That is an absolute path. Paths must stay inside the skill folder."));
    case fsx::PathProblem::DotSegment:
      return err(refusal("invalid_path", "That path uses \"..\" or \".\". Paths must stay inside the skill folder."));
    case fsx::PathProblem::EmptySegment: return err(refusal("invalid_path", "That path has an empty folder name in it."));
    case fsx::PathProblem::Nul: break;
  }
  return err(refusal("invalid_path", "A path can't contain a NUL character."));
}

// Matches the top-level file alone: "docs/SKILL.md" splits into two names and is treated like any
// other file.
bool is_skill_md(const std::vector<std::string>& names) { return names.size() == 1 && names[0] == "SKILL.md"; }

// Callers come here once they know the entry is not what they need. The last line is for what the
// tests above leave over, such as a socket or a device. The path is not used in the message.
EngineError wrong_kind(const std::string&, fsx::EntryKind kind) {
  if (kind == fsx::EntryKind::SymbolicLink)
    return refusal("invalid_path", "That path is a symbolic link. Only files inside the skill folder can be used.");
  if (kind == fsx::EntryKind::Directory) return refusal("invalid_path", "That is a folder, not a file.");
  if (kind == fsx::EntryKind::None) return refusal("not_found", "That file or folder doesn't exist in this skill.");
  return refusal("invalid_path", "That path isn't a regular file.");
}

// The folder that holds the file at `names`, when that is a regular file.
Result<UniqueFd, EngineError> file_parent(int dir, const std::vector<std::string>& names, const std::string& path) {
  // The false means no folder is created on the way. Callers go on to use names.back() against the
  // returned descriptor, so the check below and the later read or unlink go through the same open
  // folder.
  auto parent = fsx::walk_parent(dir, names, false);
  if (!parent) return err(walk_failure(path, parent.error()));
  if (auto kind = fsx::entry_at(parent->get(), names.back()).kind; kind != fsx::EntryKind::File)
    return err(wrong_kind(path, kind));
  return std::move(parent).value();
}

// Removes the folders that the last file of `names` left empty, up to the skill folder.
void prune_empty_parents(int root, const std::vector<std::string>& names) {
  // For {"a", "b", "c.txt"} this tries "b" inside "a", then "a" inside the root. The last name is
  // never touched, so the caller must have removed or moved it already. A single name gives no
  // rounds, and an empty list would wrap the size, so names must hold at least one.
  for (std::size_t depth = names.size() - 1; depth > 0; --depth) {
    auto parent = fsx::walk_dirs(root, std::vector<std::string>(names.begin(), names.begin() + depth - 1), false);
    // AT_REMOVEDIR fails on a folder that still has entries, and that failure is what ends the
    // climb: a parent of a folder that stays can't be empty either.
    if (!parent || ::unlinkat(parent->get(), names[depth - 1].c_str(), AT_REMOVEDIR) != 0) return;
  }
}

}  // namespace

LibResult Library::read_file(const std::string& id, const std::string& path) {
  auto names = inside(path);
  if (!names) return err(std::move(names).error());
  std::lock_guard lock(mu_);
  auto open = open_entry(id);
  if (!open) return err(std::move(open).error());
  const UniqueFd& dir = open->dir;
  auto parent = file_parent(dir.get(), *names, path);
  if (!parent) return err(std::move(parent).error());

  // The hash comes from the same call that save_file uses for its conflict check, so both sides
  // compare the same kind of revision.
  auto file = fsx::read_file_hashed(parent->get(), names->back(), file_read_budget(path));
  if (!file) return err(walk_failure(path, file.error()));
  return file_read_reply(path, file->bytes, file->size, (file->mode & S_IXUSR) != 0, file->sha256);
}

// `expected` is the revision the caller last saw. Without it the save means a new file and is
// refused if one is there; with it the file must still exist and still have that hash. Content and
// path are checked before the lock is taken, so a malformed request never waits for it.
LibResult Library::save_file(const std::string& id, const std::string& path, const std::optional<std::string>& expected,
                             const std::optional<std::string>& text, const std::optional<std::string>& base64) {
  // Equal has_value() means both were given or neither, and either case is refused. An empty text
  // still counts as given, so an empty file can be saved.
  if (text.has_value() == base64.has_value())
    return err(refusal("invalid_params", "Give the new content either as text or as base64."));
  std::string content;
  if (text) {
    content = *text;
  } else {
    auto bytes = text::base64_decode(*base64);
    if (!bytes) return err(refusal("invalid_params", "The base64 content isn't valid Base64."));
    content = std::move(*bytes);
  }
  auto names = inside(path);
  if (!names) return err(std::move(names).error());
  std::lock_guard lock(mu_);
  auto open = open_entry(id);
  if (!open) return err(std::move(open).error());
  const SkillEntry& e = *open->entry;
  const UniqueFd& dir = open->dir;

  // Compare with what is there now before anything is created.
  mode_t mode = 0644;
  std::optional<std::string> current;  // the current file's revision
  std::string current_bytes;  // kept as the earlier version once the new one is written
  std::int64_t mtime_ns = 0;
  // Looks without creating, so a save refused as a conflict leaves no new folders behind. A
  // missing parent folder just means there is no current file; any other walk failure ends the
  // save.
  auto parent = fsx::walk_parent(dir.get(), *names, false);
  if (parent) {
    auto kind = fsx::entry_at(parent->get(), names->back()).kind;
    if (kind == fsx::EntryKind::File) {
      // No size limit here: the whole of the old content is needed, as it becomes the kept
      // version.
      auto cur = fsx::read_file_hashed(parent->get(), names->back(), UINT64_MAX);
      if (!cur) return err(walk_failure(path, cur.error()));
      current = cur->sha256;
      current_bytes = std::move(cur->bytes);
      // Drops the file type bits and keeps the permissions, so 0100755 becomes 0755 and a script
      // stays executable after the save. A new file gets 0644.
      mode = cur->mode & 07777;
      mtime_ns = cur->mtime_ns;
    } else if (kind != fsx::EntryKind::None) {
      return err(wrong_kind(path, kind));
    }
  } else if (parent.error().failure != fsx::WalkFailure::Missing) {
    return err(walk_failure(path, parent.error()));
  }
  if (!expected && current)
    return err(refusal("conflict", "That file already exists in this skill. Open it to change it."));
  // Must come before the next check, which dereferences `current`.
  if (expected && !current) return err(refusal("conflict", "That file was removed since you opened it."));
  if (expected && *expected != *current)
    return err(refusal("conflict", "That file changed since you opened it. Reload it and try again."));

  if (!parent) {
    // Only now, with every conflict ruled out, are the missing folders made.
    parent = fsx::walk_parent(dir.get(), *names, true);
    if (!parent) return err(walk_failure(path, parent.error()));
  }
  // SKILL.md has its own kind of earlier version, without a path beside it, so it goes through
  // write_skill_md, which keeps the old text itself.
  if (is_skill_md(*names)) {
    if (auto r = write_skill_md(e, current_bytes, mtime_ns, content, mode); !r) return err(std::move(r).error());
  } else {
    // Every save keeps the earlier version, of whichever file.
    if (current && current_bytes != content)
      if (auto r = keep_file_version(e.id, path, current_bytes, mtime_ns / 1000000, false); !r) return err(std::move(r).error());
    // Comes after the version is kept: if keeping it failed, the save has already returned and the
    // old file is still in place.
    if (auto r = fsx::write_atomic_at(parent->get(), names->back(), content, mode); !r)
      return err(io_failure("save the file", r.error()));
  }
  note_own_change();
  // The hash of the bytes just written, which the caller can send as `expected` on its next save
  // without reading the file again.
  return json{{"path", path}, {"revision", text::sha256_hex(content)}};
}

LibResult Library::remove_file(const std::string& id, const std::string& path) {
  auto names = inside(path);
  if (!names) return err(std::move(names).error());
  if (is_skill_md(*names))
    return err(refusal("invalid_path", "SKILL.md can't be deleted on its own. Remove the skill instead."));
  std::lock_guard lock(mu_);
  auto open = open_entry(id);
  if (!open) return err(std::move(open).error());
  const UniqueFd& dir = open->dir;
  auto parent = file_parent(dir.get(), *names, path);
  if (!parent) return err(std::move(parent).error());
  // The delete says a copy is kept in the skill's history: kept first, or nothing is deleted.
  auto gone = fsx::read_file_at(parent->get(), names->back());
  if (!gone) return err(walk_failure(path, gone.error()));
  // The true marks the version as a deletion, which the list of revisions passes on. The time is
  // the file's last change in milliseconds, not the time of the delete.
  if (auto r = keep_file_version(open->entry->id, path, gone->bytes, gone->mtime_ns / 1000000, true); !r)
    return err(std::move(r).error());
  if (::unlinkat(parent->get(), names->back().c_str(), 0) != 0)
    return err(io_failure("delete it", IoError::from_errno(errno)));
  // Runs after the unlink, since a folder counts as empty only once its last file is gone.
  prune_empty_parents(dir.get(), *names);
  note_own_change();
  return json{{"removed", path}};
}

LibResult Library::rename_file(const std::string& id, const std::string& path, const std::string& new_path) {
  auto from = inside(path);
  if (!from) return err(std::move(from).error());
  auto to = inside(new_path);
  if (!to) return err(std::move(to).error());
  if (is_skill_md(*from) || is_skill_md(*to))
    return err(refusal("invalid_path", "SKILL.md keeps its name, and no other file can take it."));
  std::lock_guard lock(mu_);
  auto open = open_entry(id);
  if (!open) return err(std::move(open).error());
  const UniqueFd& dir = open->dir;
  // Checked before the same-name shortcut below, so renaming a missing file to itself is still
  // refused.
  auto src = file_parent(dir.get(), *from, path);
  if (!src) return err(std::move(src).error());
  // Without this, the look at the destination would find the file itself and answer with a
  // conflict.
  if (*from == *to) return json{{"path", new_path}};

  // First looked at without creating, so a taken name is refused before any folder is made.
  // Folders are created only when the walk reports one as missing.
  auto dst = fsx::walk_parent(dir.get(), *to, false);
  if (dst) {
    if (fsx::entry_at(dst->get(), to->back()).kind != fsx::EntryKind::None)
      return err(refusal("conflict", "A file with that name already exists in this skill."));
  } else if (dst.error().failure == fsx::WalkFailure::Missing) {
    dst = fsx::walk_parent(dir.get(), *to, true);
    if (!dst) return err(walk_failure(new_path, dst.error()));
  } else {
    return err(walk_failure(new_path, dst.error()));
  }
  // RENAME_NOREPLACE makes the kernel refuse an existing target, so a file that appears after the
  // check above is not overwritten. It then fails with EEXIST, answered like the earlier conflict.
  if (::renameat2(src->get(), from->back().c_str(), dst->get(), to->back().c_str(), RENAME_NOREPLACE) != 0) {
    // Saved at once, because the pruning makes system calls of its own that can overwrite errno.
    const int e = errno;
    prune_empty_parents(dir.get(), *to);  // folders made for it alone
    if (e == EEXIST) return err(refusal("conflict", "A file with that name already exists in this skill."));
    return err(io_failure("rename the file", IoError::from_errno(e)));
  }
  // Moving "a/x.txt" to "b/x.txt" can leave "a" empty, and it goes then.
  prune_empty_parents(dir.get(), *from);
  note_own_change();
  return json{{"path", new_path}};
}

LibResult Library::remove_folder(const std::string& id, const std::string& path) {
  auto names = inside(path, true);
  if (!names) return err(std::move(names).error());
  std::lock_guard lock(mu_);
  auto open = open_entry(id);
  if (!open) return err(std::move(open).error());
  // remove_tree takes a path, not a descriptor, so the folder's full path is put together from
  // this and the checked names.
  const std::string root = folder_path(*open->entry);
  const UniqueFd& dir = open->dir;
  auto parent = fsx::walk_parent(dir.get(), *names, false);
  if (!parent) return err(walk_failure(path, parent.error()));
  const auto kind = fsx::entry_at(parent->get(), names->back()).kind;
  if (kind == fsx::EntryKind::None) return err(refusal("not_found", "That file or folder doesn't exist in this skill."));
  // Told apart before the next test, which would otherwise call a link a file.
  if (kind == fsx::EntryKind::SymbolicLink) return err(wrong_kind(path, kind));
  if (kind != fsx::EntryKind::Directory) return err(refusal("invalid_path", "That is a file, not a folder."));
  std::string target = root;
  for (const auto& n : *names) target += "/" + n;
  // As for a file: a copy of each of the folder's files is kept first.
  if (auto sub = fsx::open_dir_at(parent->get(), names->back()); sub)
    for (const auto& f : fsx::list_files(sub->get())) {
      auto gone = fsx::read_file_at(sub->get(), f.path);
      if (!gone) return err(walk_failure(path + "/" + f.path, gone.error()));
      // Versions are filed under the path from the skill folder: for folder "docs" and listed file
      // "img/a.png" that is "docs/img/a.png". A failure returns while the folder is still whole.
      if (auto r = keep_file_version(open->entry->id, path + "/" + f.path, gone->bytes, gone->mtime_ns / 1000000, true); !r)
        return err(std::move(r).error());
    }
  // The walk above saw real folders all the way down; the removal does not follow links inside.
  if (auto r = fsx::remove_tree(target); !r) return err(io_failure("delete it", r.error()));
  // The folder itself is already gone; this climbs from its parent, so removing "a/b" also removes
  // "a" if nothing else is in it.
  prune_empty_parents(dir.get(), *names);
  note_own_change();
  return json{{"removed", path}};
}

}  // namespace corvane::engine
