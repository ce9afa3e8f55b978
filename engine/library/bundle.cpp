/*
 * Turns a folder into an in-memory set of files and back, and describes such sets by digests.
 * Reading runs a recursive walk over one shared state, so the limits hold for the whole tree, and
 * ends with a sort by path. The walk works on folder descriptors and single names, skips entries
 * it can't take, and stops with an error once a limit is passed. Manifests carry paths, sizes,
 * flags and digests without the contents, and hashing and comparing sets need nothing more.
 */
#include "library/bundle.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "fs/fsutil.hpp"
#include "library/skillmd.hpp"
#include "text/encoding.hpp"
#include "wire/paths.hpp"

namespace corvane::engine {

namespace {


// Whole units, rounded down: 20 * 1024 * 1024 gives "20 MB" and 1536 * 1024 gives "1 MB".
std::string size_text(std::uint64_t bytes) {
  if (bytes >= 1024 * 1024) return std::to_string(bytes / (1024 * 1024)) + " MB";
  return std::to_string(bytes / 1024) + " KB";
}

EngineError too_deep(const BundleLimits& limits, const std::string& at) {
  return refusal("too_deep", "Folders nest deeper than " + std::to_string(limits.max_depth) + " levels at " + at +
                                 ". Skills are usually flatter.");
}

EngineError too_many_files(const BundleLimits& limits) {
  return refusal("too_large", "This folder holds more than " + std::to_string(limits.max_files) +
                                  " files. Skills are usually much smaller.");
}

EngineError too_many_bytes(const BundleLimits& limits) {
  return refusal("too_large", "This folder holds more than " + size_text(limits.max_bytes) +
                                  " of files. Skills are usually much smaller.");
}

}  // namespace

std::vector<std::string> list_names(int dirfd) {
  std::vector<std::string> names;
  // fdopendir takes over the descriptor it is given and closedir closes it, so the listing runs on
  // a duplicate and the caller's dirfd stays open.
  int dup_fd = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
  if (dup_fd < 0) return names;
  DIR* dir = ::fdopendir(dup_fd);
  if (!dir) {
    ::close(dup_fd);
    return names;
  }
  while (dirent* d = ::readdir(dir)) {
    std::string name = d->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(dir);
  // readdir promises no order; sorting makes the walk visit entries, and so meet a limit, in the
  // same order each time.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Passed by reference through the whole recursion, so files and bytes from sibling folders count
// against the same limits. It holds a reference to the limits, which must outlive it.
struct Walk {
  const BundleLimits& limits;
  Bundle out;
  std::uint64_t bytes = 0;
};

Result<void, EngineError> walk(Walk& w, int dirfd, const std::string& prefix, int depth) {
  // The starting folder is depth 0, so with max_depth 16 a folder sixteen levels down is still
  // read and one at seventeen ends the walk.
  if (depth > w.limits.max_depth) return err(too_deep(w.limits, prefix));
  for (const auto& name : list_names(dirfd)) {
    const std::string shown = text::utf8_sanitize(name);
    const std::string path = prefix.empty() ? shown : prefix + "/" + shown;
    if (!text::valid_utf8(name)) {
      w.out.ignored.push_back({path, "The name isn't valid UTF-8."});
      continue;
    }
    if (is_clutter(name)) {
      w.out.ignored.push_back({path, "System file."});
      continue;
    }
    if (fsx::is_write_temp(name)) continue;  // half a save, never part of the skill
    const auto info = fsx::entry_at(dirfd, name);
    // A continue in here goes on to the next name; only a regular file breaks out of the switch
    // and reaches the reading below.
    switch (info.kind) {
      case fsx::EntryKind::SymbolicLink: w.out.ignored.push_back({path, "Symbolic links aren't copied."}); continue;
      case fsx::EntryKind::Other: w.out.ignored.push_back({path, "Only regular files and folders are copied."}); continue;
      case fsx::EntryKind::None: continue;  // gone while we looked
      case fsx::EntryKind::Directory: {
        auto sub = fsx::open_dir_at(dirfd, name);
        if (!sub) {
          // Replaced by a link between the look and the open: still never followed.
          w.out.ignored.push_back({path, "The folder couldn't be opened."});
          continue;
        }
        // An error from a subfolder is a passed limit, so it ends the whole read, unlike an entry
        // that is merely ignored.
        if (auto r = walk(w, sub->get(), path, depth + 1); !r) return r;
        continue;
      }
      case fsx::EntryKind::File: break;
    }
    if (w.out.files.size() >= w.limits.max_files) return err(too_many_files(w.limits));
    // Can't wrap below zero: bytes grows only after a file has been found to fit in the room left.
    const std::uint64_t room = w.limits.max_bytes - w.bytes;
    // One byte more than the room tells an oversized file from one that fits exactly.
    auto file = fsx::read_file_at(dirfd, name, room + 1);
    if (!file) {
      if (file.error().failure == fsx::WalkFailure::Missing) continue;
      // The entry was a regular file when looked at, so a link here took its place in between; it
      // is reported like other links.
      if (file.error().failure == fsx::WalkFailure::SymbolicLink) {
        w.out.ignored.push_back({path, "Symbolic links aren't copied."});
        continue;
      }
      w.out.ignored.push_back({path, "The file couldn't be read."});
      continue;
    }
    // With 10 bytes of room up to 11 are asked for: getting 11 refuses the bundle, getting 10
    // fills it exactly. An empty file still fits when no room is left.
    if (file->bytes.size() > room) return err(too_many_bytes(w.limits));
    w.bytes += file->bytes.size();
    BundleFile f;
    f.meta.path = path;
    f.meta.size = file->bytes.size();
    // Only the owner's execute bit counts, so 0755 and 0700 both read as executable and 0644
    // doesn't.
    f.meta.executable = (file->mode & S_IXUSR) != 0;
    f.meta.sha256 = text::sha256_hex(file->bytes);
    // Moved last, since the size and digest above are taken from these bytes.
    f.bytes = std::move(file->bytes);
    w.out.files.push_back(std::move(f));
  }
  return {};
}

bool by_path(const BundleFile& a, const BundleFile& b) { return a.meta.path < b.meta.path; }

}  // namespace

std::uint64_t Bundle::total_bytes() const {
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.meta.size;
  return total;
}

std::vector<FileMeta> Bundle::metas() const {
  std::vector<FileMeta> out;
  out.reserve(files.size());
  for (const auto& f : files) out.push_back(f.meta);
  return out;
}

// The pointer leads into files and holds only until that vector is changed or destroyed; null
// means no file has exactly this path.
const BundleFile* Bundle::find(std::string_view path) const {
  for (const auto& f : files)
    if (f.meta.path == path) return &f;
  return nullptr;
}

std::string bundle_display_name(const Bundle& content, const std::string& fallback) {
  // Only a SKILL.md at the top of the bundle matches; one in a subfolder has a longer path.
  if (const BundleFile* md = content.find("SKILL.md")) {
    auto fm = parse_front_matter(text::utf8_sanitize(md->bytes));
    if (fm.name && !fm.name->empty()) return *fm.name;
  }
  return fallback;
}

// Whole names except for the "._" prefix, so ".gitignore" is kept. The walk asks before opening a
// folder, so nothing under ".git" is read.
bool is_clutter(std::string_view name) {
  return name == ".git" || name == ".DS_Store" || name.substr(0, 2) == "._";
}

Result<Bundle, EngineError> read_bundle(int dirfd, const BundleLimits& limits) {
  Walk w{limits, {}, 0};
  if (auto r = walk(w, dirfd, "", 0); !r) return err(std::move(r).error());
  // Sorted names in each folder don't add up to sorted paths: the walk gives "a/x" before "a.txt",
  // but "." sorts before "/", so by path "a.txt" comes first.
  std::sort(w.out.files.begin(), w.out.files.end(), by_path);
  return std::move(w.out);
}

Result<Bundle, EngineError> read_bundle_at(const std::string& path, const BundleLimits& limits) {
  auto dir = fsx::open_dir(path);
  if (!dir) {
    // The folder's own name: a whole path says little and could hold words the answer may not.
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // "/srv/skills/pdf/" has lost its last slash by now and gives "pdf"; a path with no slash is
    // kept whole.
    folder = folder.substr(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/') + 1);
    switch (dir.error().failure) {
      case fsx::WalkFailure::Missing: return err(refusal("not_found", "The folder " + folder + " doesn't exist."));
      case fsx::WalkFailure::SymbolicLink:
        return err(refusal("invalid_path", folder + " is a symbolic link. Choose the folder it points to."));
      case fsx::WalkFailure::NotDirectory:
      case fsx::WalkFailure::NotFile: return err(refusal("invalid_path", folder + " isn't a folder."));
      case fsx::WalkFailure::Io: break;
    }
    return err(refusal("io_error", "The folder " + folder + " couldn't be opened."));
  }
  return read_bundle(dir->get(), limits);
}

Result<void, EngineError> check_limits(const Bundle& bundle, const BundleLimits& limits) {
  if (bundle.files.size() > limits.max_files) return err(too_many_files(limits));
  if (bundle.total_bytes() > limits.max_bytes) return err(too_many_bytes(limits));
  for (const auto& f : bundle.files) {
    // A file's folder lies one level down per "/"; the walk refuses a folder past max_depth.
    int level = 0;
    // With max_depth 16 the seventeenth "/" is refused, and the text before it names the same
    // folder the walk would have reported.
    for (std::size_t i = 0; i < f.meta.path.size(); ++i)
      if (f.meta.path[i] == '/' && ++level > limits.max_depth) return err(too_deep(limits, f.meta.path.substr(0, i)));
  }
  return {};
}

// Size and digest are computed from the bytes, replacing whatever the caller put there; path and
// executable flag are taken as given.
Bundle make_bundle(std::vector<BundleFile> files) {
  Bundle b;
  for (auto& f : files) {
    f.meta.size = f.bytes.size();
    f.meta.sha256 = text::sha256_hex(f.bytes);
  }
  b.files = std::move(files);
  std::sort(b.files.begin(), b.files.end(), by_path);
  return b;
}

json manifest_json(const std::vector<FileMeta>& files) {
  json out = json::array();
  for (const auto& f : files)
    out.push_back({{"path", f.path}, {"size", f.size}, {"executable", f.executable}, {"sha256", f.sha256}});
  return out;
}

std::vector<FileMeta> manifest_from_json(const json& files) {
  std::vector<FileMeta> out;
  if (!files.is_array()) return out;
  for (const auto& f : files) {
    // A missing key yields a null json, which isn't a string, so entries without a path or digest
    // are skipped. Size and executable may be absent and then default to 0 and false.
    if (!f.is_object() || !f.value("path", json()).is_string() || !f.value("sha256", json()).is_string()) continue;
    out.push_back({f["path"], f.value("size", std::uint64_t{0}), f.value("executable", false), f["sha256"]});
  }
  return out;
}

// Sorting pointers makes the result independent of the order of the input without copying or
// reordering it. Each file adds its path, a zero byte, its digest and " x" or " -" with a line
// end; changing this text changes every hash. Sizes stay out, as the digest already covers the
// content.
std::string manifest_hash(const std::vector<FileMeta>& files) {
  std::vector<const FileMeta*> sorted;
  for (const auto& f : files) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->path < b->path; });
  std::string text;
  for (const auto* f : sorted) {
    text += f->path;
    text += '\0';
    text += f->sha256;
    text += f->executable ? " x\n" : " -\n";
  }
  return text::sha256_hex(text);
}

Result<void, IoError> write_bundle(const std::string& folder, const std::vector<BundleFile>& files) {
  // mkdir fails if the folder exists, and this return comes before the cleanup below is in play,
  // so a folder that was already there is never removed.
  if (::mkdir(folder.c_str(), 0755) != 0) return err(IoError::from_errno(errno, folder));
  auto fail = [&](IoError e) {
    (void)fsx::remove_tree(folder);
    return err(std::move(e));
  };
  auto root = fsx::open_dir(folder);
  if (!root) return fail(root.error().io);
  for (const auto& f : files) {
    auto names = fsx::split_inside(f.meta.path);
    if (!names) return fail(IoError::make(IoKind::Other, "invalid path " + f.meta.path));
    auto parent = fsx::walk_parent(root->get(), *names, true);
    if (!parent) return fail(parent.error().io);
    if (auto r = fsx::write_atomic_at(parent->get(), names->back(), f.bytes, f.meta.executable ? 0755 : 0644); !r)
      return fail(r.error());
  }
  return {};
}

// Walks two maps sorted by path side by side: from {a, b} to {b, c} gives a removed, b compared, c
// added, in path order. If a list repeats a path, its last entry counts.
json compare_manifests(const std::vector<FileMeta>& from, const std::vector<FileMeta>& to) {
  std::map<std::string, const FileMeta*> a, b;
  for (const auto& f : from) a[f.path] = &f;
  for (const auto& f : to) b[f.path] = &f;
  json changes = json::array();
  auto ia = a.begin();
  auto ib = b.begin();
  while (ia != a.end() || ib != b.end()) {
    if (ib == b.end() || (ia != a.end() && ia->first < ib->first)) {
      changes.push_back({{"path", ia->first}, {"change", "removed"}, {"fromSize", ia->second->size}, {"toSize", nullptr}});
      ++ia;
    } else if (ia == a.end() || ib->first < ia->first) {
      changes.push_back({{"path", ib->first}, {"change", "added"}, {"fromSize", nullptr}, {"toSize", ib->second->size}});
      ++ib;
    } else {
      const FileMeta& x = *ia->second;
      const FileMeta& y = *ib->second;
      // Content is checked first, so a file whose digest and flag both differ is "changed"; with
      // both equal it is left out.
      const char* change = x.sha256 != y.sha256 ? "changed" : x.executable != y.executable ? "mode" : nullptr;
      if (change) changes.push_back({{"path", x.path}, {"change", change}, {"fromSize", x.size}, {"toSize", y.size}});
      ++ia;
      ++ib;
    }
  }
  return changes;
}

bool has_scripts(const std::vector<FileMeta>& files) {
  static constexpr std::string_view kScriptExtensions[] = {".sh", ".bash", ".zsh", ".fish", ".py",  ".rb",  ".pl", ".js",
                                                           ".mjs", ".cjs", ".ts",  ".mts",  ".ps1", ".bat", ".cmd"};
  for (const auto& f : files) {
    if (f.executable) return true;
    std::string lower = f.path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The last dot of the whole path: "tools/Run.SH" gives ".sh" and matches, while "v1.2/run"
    // gives ".2/run" and matches nothing.
    auto dot = lower.rfind('.');
    if (dot == std::string::npos) continue;
    for (auto ext : kScriptExtensions)
      if (std::string_view(lower).substr(dot) == ext) return true;
  }
  return false;
}

}  // namespace corvane::engine
