/*
 * Reads, lists, writes and moves files, working from open directory descriptors wherever a skill's
 * inside is involved. A client's path is split into plain names, the folders are opened one by one
 * from a descriptor without following links, and the last name is then read, examined or written
 * relative to its parent's descriptor. Failures on the way carry both a classified reason and the
 * system's error. Writes go through a temporary file whose name pattern the listing recognises and
 * leaves out. The tree operations near the end take whole paths instead and use std::filesystem.
 */
#include "fs/fsutil.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "text/encoding.hpp"
#include "text/stamps.hpp"

namespace corvane::engine::fsx {

namespace fs = std::filesystem;

namespace {

WalkError walk_error(WalkFailure f, int e, const std::string& context) {
  return {f, IoError::from_errno(e, context)};
}

// Classifies a failed open of `name` in `dirfd`.
WalkError classify_open_failure(int dirfd, const std::string& name, int e) {
  if (e == ENOENT) return walk_error(WalkFailure::Missing, e, name);
  struct stat st{};
  // On Linux, opening a link with both O_DIRECTORY and O_NOFOLLOW gives ENOTDIR, the same error as
  // a regular file, so only a look at the entry itself tells them apart. `e` was taken beforehand
  // because fstatat may overwrite errno.
  if ((e == ELOOP || e == ENOTDIR) && ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return walk_error(WalkFailure::SymbolicLink, e, name);
    // The open found no directory but one is here now, so the entry changed in between and neither
    // specific reason fits.
    if (S_ISDIR(st.st_mode)) return walk_error(WalkFailure::Io, e, name);
    return walk_error(S_ISREG(st.st_mode) ? WalkFailure::NotDirectory : WalkFailure::NotFile, e, name);
  }
  return walk_error(WalkFailure::Io, e, name);
}

// Nanoseconds since the epoch: 1 s and 500000000 ns give 1500000000. The seconds are widened to 64
// bits before the multiplication.
std::int64_t mtime_of(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void list_into(int dirfd, const std::string& prefix, std::vector<FileEntry>& out, int depth) {
  // Deeper than any skill needs; a bound keeps a pathological tree from exhausting descriptors.
  if (depth > 32) return;
  // closedir also closes the descriptor given to fdopendir, so a duplicate is handed over and the
  // caller's `dirfd` stays open.
  int dup_fd = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
  if (dup_fd < 0) return;
  DIR* dir = ::fdopendir(dup_fd);
  if (!dir) {
    ::close(dup_fd);
    return;
  }
  // All names are gathered and the stream closed before descending, so the recursion does not hold
  // an open stream at each level.
  std::vector<std::string> names;
  while (dirent* d = ::readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(std::move(name));
  }
  ::closedir(dir);
  for (const auto& name : names) {
    if (!text::valid_utf8(name) || is_write_temp(name)) continue;
    struct stat st{};
    // An entry that vanished since it was read is skipped, as is a folder that cannot be opened
    // below; the listing has no way to report errors.
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string path = prefix.empty() ? name : prefix + "/" + name;
    if (S_ISREG(st.st_mode)) {
      out.push_back({path, static_cast<std::uint64_t>(st.st_size), (st.st_mode & S_IXUSR) != 0, mtime_of(st)});
    } else if (S_ISDIR(st.st_mode)) {
      auto sub = open_dir_at(dirfd, name);
      if (sub) list_into(sub->get(), path, out, depth + 1);
    }
  }
}

}  // namespace

// "a/b" gives {"a", "b"}. "a/b/" gives the same with `trailing_slash_ok`, and EmptySegment without
// it, because an empty name follows the last slash. "/" is Absolute either way, since that check
// comes before the slashes are dropped.
Result<std::vector<std::string>, PathProblem> split_inside(std::string_view path, bool trailing_slash_ok) {
  if (path.find('\0') != std::string_view::npos) return err(PathProblem::Nul);
  if (path.empty()) return err(PathProblem::Empty);
  if (path.front() == '/') return err(PathProblem::Absolute);
  if (trailing_slash_ok)
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return err(PathProblem::Empty);
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = path.find('/', start);
    std::string_view name = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (name.empty()) return err(PathProblem::EmptySegment);
    if (name == "." || name == "..") return err(PathProblem::DotSegment);
    names.emplace_back(name);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return names;
}

Result<UniqueFd, WalkError> open_dir_at(int dirfd, const std::string& name) {
  UniqueFd fd(::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return err(classify_open_failure(dirfd, name, errno));
  return fd;
}

// An absolute path makes openat ignore AT_FDCWD. O_NOFOLLOW guards just the last name, so links
// earlier in the path are followed.
Result<UniqueFd, WalkError> open_dir(const std::string& path) {
  return open_dir_at(AT_FDCWD, path);
}

Result<UniqueFd, WalkError> walk_dirs(int dirfd, const std::vector<std::string>& names, bool create) {
  // Starting from a duplicate gives the caller a descriptor of its own even when `names` is empty,
  // and leaves `dirfd` untouched.
  UniqueFd cur(::fcntl(dirfd, F_DUPFD_CLOEXEC, 0));
  if (!cur.valid()) return err(walk_error(WalkFailure::Io, errno, "dup"));
  for (const auto& name : names) {
    auto next = open_dir_at(cur.get(), name);
    if (!next && next.error().failure == WalkFailure::Missing && create) {
      // EEXIST means someone else made the entry after the failed open. The second open then
      // decides whether it is a real directory.
      if (::mkdirat(cur.get(), name.c_str(), 0755) != 0 && errno != EEXIST)
        return err(walk_error(WalkFailure::Io, errno, name));
      next = open_dir_at(cur.get(), name);
    }
    if (!next) return err(std::move(next).error());
    cur = std::move(next).value();
  }
  return cur;
}

// With a single name the walk has no steps and returns a duplicate of `dirfd`. An empty `names`
// would make `end() - 1` invalid.
Result<UniqueFd, WalkError> walk_parent(int dirfd, const std::vector<std::string>& names, bool create) {
  return walk_dirs(dirfd, std::vector<std::string>(names.begin(), names.end() - 1), create);
}

EntryInfo entry_at(int dirfd, const std::string& name) {
  struct stat st{};
  // Every failure, not just a missing entry, comes back as EntryKind::None.
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  EntryInfo info;
  info.kind = S_ISREG(st.st_mode)   ? EntryKind::File
              : S_ISDIR(st.st_mode) ? EntryKind::Directory
              : S_ISLNK(st.st_mode) ? EntryKind::SymbolicLink
                                    : EntryKind::Other;
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.mode = st.st_mode;
  info.mtime_ns = mtime_of(st);
  return info;
}

Result<FileBytes, WalkError> read_file_at(int dirfd, const std::string& name, std::uint64_t limit) {
  // Non-blocking, so that a FIFO planted in a skill cannot hang the reader.
  UniqueFd fd(::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    int e = errno;
    if (e == ELOOP) return err(walk_error(WalkFailure::SymbolicLink, e, name));
    return err(classify_open_failure(dirfd, name, e));
  }
  // Type, size and time come from the opened descriptor, so they describe the very file being read
  // even if the name is replaced meanwhile.
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return err(walk_error(WalkFailure::Io, errno, name));
  if (S_ISDIR(st.st_mode)) return err(walk_error(WalkFailure::NotFile, EISDIR, name));
  if (!S_ISREG(st.st_mode)) return err(walk_error(WalkFailure::NotFile, EINVAL, name));
  FileBytes out;
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.mode = st.st_mode;
  out.mtime_ns = mtime_of(st);
  // With limit 100 and a file of 1000 bytes, 100 bytes are read and `size` stays 1000. If the file
  // shrinks to 60 first, both end up as 60.
  const std::uint64_t want = std::min<std::uint64_t>(limit, out.size);
  out.bytes.resize(want);
  std::size_t got = 0;
  while (got < want) {
    ssize_t n = ::read(fd.get(), out.bytes.data() + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(walk_error(WalkFailure::Io, errno, name));
    if (n == 0) break;  // shrank while we read: what we have is the file
    got += static_cast<std::size_t>(n);
  }
  out.bytes.resize(got);
  if (got < want) out.size = got;
  return out;
}

Result<FileBytes, WalkError> read_file_hashed(int dirfd, const std::string& name, std::uint64_t limit) {
  UniqueFd fd(::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    int e = errno;
    if (e == ELOOP) return err(walk_error(WalkFailure::SymbolicLink, e, name));
    return err(classify_open_failure(dirfd, name, e));
  }
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return err(walk_error(WalkFailure::Io, errno, name));
  if (!S_ISREG(st.st_mode)) return err(walk_error(WalkFailure::NotFile, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, name));
  FileBytes out;
  out.mode = st.st_mode;
  out.mtime_ns = mtime_of(st);
  text::Sha256 hash;
  // The size is counted from the bytes read rather than taken from fstat, so `size` and `sha256`
  // cover the same content even when the file grows during the read.
  std::uint64_t total = 0;
  std::string chunk(64 * 1024, '\0');
  for (;;) {
    ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(walk_error(WalkFailure::Io, errno, name));
    if (n == 0) break;
    hash.add(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
    // With limit 100000 and full chunks of 65536, the first is kept whole and the second gives
    // 34464 bytes. Later chunks are only hashed and counted.
    if (out.bytes.size() < limit)
      out.bytes.append(chunk.data(), std::min<std::uint64_t>(static_cast<std::uint64_t>(n), limit - out.bytes.size()));
    total += static_cast<std::uint64_t>(n);
  }
  out.size = total;
  out.sha256 = hash.hex();
  return out;
}

namespace {
// Shared by the writer and is_write_temp, so that the names made and the names recognised stay in
// step.
constexpr std::size_t kTempHexBytes = 6;
}  // namespace

bool is_write_temp(std::string_view name) {
  // "." name "." hex ".tmp"
  constexpr std::string_view kEnd = ".tmp";
  constexpr std::size_t kHex = kTempHexBytes * 2;
  // The shortest match has 19 characters, such as ".a.0123456789ab.tmp". This check also keeps the
  // subtractions below from wrapping.
  if (name.size() < 1 + 1 + 1 + kHex + kEnd.size() || name[0] != '.' || !name.ends_with(kEnd)) return false;
  const std::string_view hex = name.substr(name.size() - kEnd.size() - kHex, kHex);
  return name[name.size() - kEnd.size() - kHex - 1] == '.' &&
         std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The order matters: mode and content are complete and synced before the rename makes them
// visible, and the folder is synced last so that the rename itself lasts. Any failure up to the
// rename removes the temporary file and leaves `name` as it was.
Result<void, IoError> write_atomic_at(int dirfd, const std::string& name, std::string_view bytes, mode_t mode) {
  // Cutting the name at 64 bytes leaves room for the added parts under the usual 255-byte limit on
  // file names.
  const std::string tmp = "." + name.substr(0, 64) + "." + stamps::random_hex(kTempHexBytes) + ".tmp";
  // O_EXCL refuses a temporary name already in use. The mask drops the file type bits, so an
  // st_mode can be passed as it is.
  UniqueFd fd(::openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777));
  if (!fd.valid()) return err(IoError::from_errno(errno, name));
  auto fail = [&](int e) {
    ::unlinkat(dirfd, tmp.c_str(), 0);
    return err(IoError::from_errno(e, name));
  };
  // The umask must not decide the mode of a file that replaces another.
  if (::fchmod(fd.get(), mode & 07777) != 0) return fail(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing is treated as an I/O error, since retrying it could loop forever.
    if (n <= 0) return fail(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return fail(errno);
  fd.reset();
  if (::renameat(dirfd, tmp.c_str(), dirfd, name.c_str()) != 0) return fail(errno);
  ::fsync(dirfd);
  return {};
}

Result<void, IoError> write_atomic(const std::string& path, std::string_view bytes, mode_t mode) {
  fs::path p(path);
  UniqueFd dir(::open(p.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return err(IoError::from_errno(errno, p.parent_path().string()));
  return write_atomic_at(dir.get(), p.filename().string(), bytes, mode);
}

std::optional<std::string> read_whole(const std::string& path) {
  auto r = read_file_at(AT_FDCWD, path);
  if (!r) return std::nullopt;
  return std::move(r->bytes);
}

Result<void, IoError> move_tree(const std::string& from, const std::string& to) {
  std::error_code ec;
  // symlink_status sees a dangling link at `to` as present, where a check that follows links would
  // call the place free.
  if (fs::symlink_status(to, ec).type() != fs::file_type::not_found) return err(IoError::from_errno(EEXIST, to));
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  // Only EXDEV, a target on another file system, leads to the copy. The original is removed after
  // the copy has succeeded.
  if (errno != EXDEV) return err(IoError::from_errno(errno, from));
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    fs::remove_all(to, ec);
    return err(IoError::make(IoKind::Other, "copy " + from + ": " + ec.message()));
  }
  return remove_tree(from);
}

Result<void, IoError> rename_noreplace(const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE has the kernel check and rename in one step, so nothing can appear at `to` in
  // between.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    return err(IoError::from_errno(errno, to));
  return {};
}

Result<void, IoError> copy_tree(const std::string& from, const std::string& to) {
  std::error_code ec;
  // create_directory returns false without an error when `to` already exists, so both results are
  // checked and a copy never merges into an existing folder.
  if (!fs::create_directory(to, ec) || ec) return err(IoError::make(IoKind::Other, "create " + to + ": " + ec.message()));
  // Errors from stepping, status or copying all end the loop with `ec` set, and the check after it
  // reports them. What was copied by then stays in `to`.
  for (auto it = fs::directory_iterator(from, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const auto type = it->symlink_status(ec).type();
    if (ec) break;
    const std::string target = (fs::path(to) / it->path().filename()).string();
    if (type == fs::file_type::directory) {
      if (auto r = copy_tree(it->path().string(), target); !r) return r;
    } else if (type == fs::file_type::regular) {
      fs::copy_file(it->path(), target, ec);
      if (ec) break;
    }
  }
  if (ec) return err(IoError::make(IoKind::Other, "copy " + from + ": " + ec.message()));
  return {};
}

// A path that does not exist counts as removed.
Result<void, IoError> remove_tree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return err(IoError::make(IoKind::Other, "remove " + path + ": " + ec.message()));
  return {};
}

Result<void, IoError> make_dirs(const std::string& path, mode_t mode) {
  std::error_code ec;
  // An existing folder keeps its mode. For a new one, `mode` goes on the last folder only, by
  // chmod so that the umask has no say.
  if (fs::is_directory(path, ec)) return {};
  fs::create_directories(path, ec);
  if (ec) return err(IoError::make(IoKind::Other, "create " + path + ": " + ec.message()));
  ::chmod(path.c_str(), mode);
  return {};
}

std::vector<FileEntry> list_files(int dirfd) {
  std::vector<FileEntry> out;
  list_into(dirfd, "", out, 0);
  // readdir gives no fixed order. Paths sort by bytes, so "a.txt" comes before "a/x".
  std::sort(out.begin(), out.end(), [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; });
  return out;
}

}  // namespace corvane::engine::fsx
