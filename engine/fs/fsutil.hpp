// File-system routines of the engine's library: confined paths, atomic writes and tree moves. Everything that touches a skill's inside goes through the
// descriptor-based walk here, so that no path and no symbolic link can lead out of the skill.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/fd.hpp"
#include "wire/io_error.hpp"
#include "wire/result.hpp"

namespace corvane::engine::fsx {

// Why a path given by a client cannot name something inside a skill folder.
enum class PathProblem { Empty, Absolute, DotSegment, EmptySegment, Nul };

// Splits a path relative to a skill folder into its names. Refused: empty paths, absolute paths,
// "." and ".." names, empty names ("a//b"), NUL bytes. With `trailing_slash_ok` one or more final
// "/" are dropped first (a folder path may end in one).
Result<std::vector<std::string>, PathProblem> split_inside(std::string_view path, bool trailing_slash_ok = false);

// How a walk through a skill folder ended when it could not reach its target.
enum class WalkFailure { Missing, SymbolicLink, NotDirectory, NotFile, Io };
struct WalkError {
  WalkFailure failure;
  IoError io;  // the system's error
};

// Opens the directory `name` inside `dirfd` without following a symbolic link.
Result<UniqueFd, WalkError> open_dir_at(int dirfd, const std::string& name);
// Opens an absolute directory path whose last name must not be a symbolic link.
Result<UniqueFd, WalkError> open_dir(const std::string& path);
// Walks `names` down from `dirfd`, each a real directory (never a link); with `create` missing
// directories are made (mode 0755).
Result<UniqueFd, WalkError> walk_dirs(int dirfd, const std::vector<std::string>& names, bool create);

// Walks to the folder that holds the last of `names` (which must not be empty).
Result<UniqueFd, WalkError> walk_parent(int dirfd, const std::vector<std::string>& names, bool create);

// What lies at `name` inside `dirfd`, without following a link.
enum class EntryKind { None, File, Directory, SymbolicLink, Other };
struct EntryInfo {
  EntryKind kind = EntryKind::None;
  std::uint64_t size = 0;
  mode_t mode = 0;
  std::int64_t mtime_ns = 0;
};
EntryInfo entry_at(int dirfd, const std::string& name);

// Reads up to `limit` bytes of the regular file `name` in `dirfd` (never through a link), and its
// whole size.
struct FileBytes {
  std::string bytes;
  std::uint64_t size = 0;
  mode_t mode = 0;
  std::int64_t mtime_ns = 0;
  std::string sha256;  // of the whole file, filled by read_file_hashed only
};
Result<FileBytes, WalkError> read_file_at(int dirfd, const std::string& name, std::uint64_t limit = UINT64_MAX);

// Like read_file_at, and also hashes the whole file (beyond `limit`) with SHA-256.
Result<FileBytes, WalkError> read_file_hashed(int dirfd, const std::string& name, std::uint64_t limit);

// Writes `bytes` to a temporary file beside `name`, syncs it and renames it over `name`: readers
// see the old content or the new, never a mix.
Result<void, IoError> write_atomic_at(int dirfd, const std::string& name, std::string_view bytes, mode_t mode);
// The same for an absolute path whose folder exists (state files of the engine).
Result<void, IoError> write_atomic(const std::string& path, std::string_view bytes, mode_t mode = 0600);
// Whether `name` is the hidden temporary name a write_atomic writes under before it renames the
// file into place: what a write killed part way leaves, never a file of its own.
bool is_write_temp(std::string_view name);
// The whole content of a plain file by path; none when it cannot be read.
std::optional<std::string> read_whole(const std::string& path);

// Renames `from` to `to` (which must not exist); across file systems it copies, then removes the
// original. Symbolic links inside are copied as links.
Result<void, IoError> move_tree(const std::string& from, const std::string& to);
// Renames within one file system, refusing to replace anything at `to`.
Result<void, IoError> rename_noreplace(const std::string& from, const std::string& to);
// Copies the regular files and folders of `from` into the new folder `to`; links are left out.
Result<void, IoError> copy_tree(const std::string& from, const std::string& to);
// Removes a file or a whole folder without following links.
Result<void, IoError> remove_tree(const std::string& path);
// Creates a folder and its parents (mode 0755 for new ones, or `mode`).
Result<void, IoError> make_dirs(const std::string& path, mode_t mode = 0755);

// The regular files under a folder (relative paths with "/", sorted), never entering links; names
// that are not UTF-8 are left out, since no client could name them.
struct FileEntry {
  std::string path;
  std::uint64_t size = 0;
  bool executable = false;
  std::int64_t mtime_ns = 0;
};
std::vector<FileEntry> list_files(int dirfd);

}  // namespace corvane::engine::fsx
