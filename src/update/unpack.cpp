/*
 * Unpacks a gzip-compressed tar into a folder and checks that its names and links stay within that
 * folder. unpack_package goes entry by entry: it checks the name, type and link target, rewrites
 * the paths to lie under dest and lets libarchive write the entry to disk. links_stay_inside is a
 * second pass over the finished tree, which resolves links as the file system does. A failure
 * partway leaves what was already written, and install_package removes it with its work folder.
 */
#include "update/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace corvane::update {

namespace fs = std::filesystem;

namespace {

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;
using WriteArchive = std::unique_ptr<archive, decltype(&archive_write_free)>;

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> out;
  // Empty parts and "." fall away, but ".." is kept for the caller to judge: "./a//b/../c" gives
  // a, b, .., c.
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") out.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// The entry's name as components inside the package; none for an unsafe name. An empty list is
// the package's own top folder ("./").
std::optional<std::vector<std::string>> safe_name(const char* name) {
  if (!name || !*name || name[0] == '/') return std::nullopt;
  auto parts = components(name);
  for (const auto& p : parts)
    if (p == "..") return std::nullopt;
  return parts;
}

std::string joined(const std::string& root, const std::vector<std::string>& parts) {
  std::string out = root;
  for (const auto& p : parts) out += "/" + p;
  return out;
}

// A relative link target that, taken from the link's own folder, stays inside the package.
bool target_stays_inside(const std::vector<std::string>& link, const char* target) {
  if (!target || !*target || target[0] == '/') return false;
  // Starts in the link's own folder and walks the target: for bin/x, "../lib/y" goes from [bin] to
  // [] to [lib, y] and passes, while "../../y" meets ".." at [] and is refused.
  std::vector<std::string> at(link.begin(), link.end() - 1);
  std::string_view rest = target;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (part == "..") {
      if (at.empty()) return false;
      at.pop_back();
    } else if (!part.empty() && part != ".") {
      at.emplace_back(part);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return true;
}

std::string archive_failure(archive* a, const char* what) {
  const char* why = archive_error_string(a);
  return std::string(what) + (why ? std::string(": ") + why : std::string());
}

Result<void, std::string> copy_data(archive* in, archive* out) {
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int r = archive_read_data_block(in, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r != ARCHIVE_OK) return err(archive_failure(in, "the package is damaged"));
    if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK)
      return err(archive_failure(out, "the package could not be unpacked"));
  }
}

}  // namespace

Result<void, std::string> unpack_package(int fd, const std::string& dest) {
  // The download left the offset at the end of the file and verify_file does not move it, so
  // reading has to start again from 0.
  if (::lseek(fd, 0, SEEK_SET) != 0) return err(std::string("the package could not be read"));
  ReadArchive in(archive_read_new(), archive_read_free);
  WriteArchive out(archive_write_disk_new(), archive_write_free);
  if (!in || !out) return err(std::string("libarchive could not start"));
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Modes and times only; and never through a link already made, nor to "..".
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_fd(in.get(), fd, 64 * 1024) != ARCHIVE_OK)
    return err(archive_failure(in.get(), "the package is not a gzip-compressed tar"));

  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return err(archive_failure(in.get(), "the package is damaged"));

    const char* raw_name = archive_entry_pathname(entry);
    auto name = safe_name(raw_name);
    if (!name) return err("refused entry " + std::string(raw_name ? raw_name : "(none)") + ": unsafe name");
    const mode_t type = archive_entry_filetype(entry);
    const char* hardlink = archive_entry_hardlink(entry);
    if (hardlink) {
      auto target = safe_name(hardlink);
      if (!target || target->empty()) return err("refused entry " + std::string(raw_name) + ": link outside the package");
      // A hard link names its target by the path in the archive, so the target is moved under dest
      // like the entry's own name: with dest /w/tree, "./bin/a" becomes /w/tree/bin/a.
      archive_entry_set_hardlink(entry, joined(dest, *target).c_str());
    } else if (type == AE_IFLNK) {
      // A symbolic link's target is checked but stays as written; being relative, it still holds
      // after the tree is swapped into the prefix.
      if (!target_stays_inside(*name, archive_entry_symlink(entry)))
        return err("refused entry " + std::string(raw_name) + ": link outside the package");
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return err("refused entry " + std::string(raw_name) + ": not a file, folder or link");
    }
    // Its mode is not taken from the package either; install_package sets it.
    if (name->empty()) continue;  // the package's top folder is `dest` itself

    // Drops the set-user-ID and set-group-ID bits and keeps the rest: 04755 becomes 0755.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & ~static_cast<mode_t>(S_ISUID | S_ISGID));
    archive_entry_set_pathname(entry, joined(dest, *name).c_str());
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
      return err(archive_failure(out.get(), "the package could not be unpacked"));
    if (!hardlink && type == AE_IFREG && archive_entry_size(entry) > 0)
      if (auto copied = copy_data(in.get(), out.get()); !copied) return copied;
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
      return err(archive_failure(out.get(), "the package could not be unpacked"));
  }
  // libarchive puts off the modes and times of some folders until their contents are written and
  // sets them on closing, so this step can fail too.
  if (archive_write_close(out.get()) != ARCHIVE_OK)
    return err(archive_failure(out.get(), "the package could not be unpacked"));
  return {};
}

// Catches what the check of single targets cannot see: when a/b/d links to "../..", a top-level
// link to "a/b/d/.." reads as a/b but leads to the folder above the root.
Result<void, std::string> links_stay_inside(const std::string& root) {
  std::error_code ec;
  const fs::path base = fs::canonical(root, ec);
  if (ec) return err(std::string("the staged folder could not be read"));
  // The iterator does not descend through links to folders, so it cannot run in a circle or leave
  // the tree.
  for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    const fs::path resolved = fs::weakly_canonical(it->path(), ec);
    if (ec) return err("the link " + it->path().native() + " cannot be followed");
    auto rel = resolved.lexically_relative(base);
    // With base /w/tree, /w/tree/lib/a gives lib/a and passes, while /w/x gives ../x and is
    // refused.
    if (rel.empty() || *rel.begin() == "..") return err("the link " + it->path().native() + " leads outside the package");
  }
  if (ec) return err(std::string("the staged folder could not be read"));
  return {};
}

}  // namespace corvane::update
