/*
 * Turns the environment and a state directory into the runtime folder and the socket path inside
 * it, and tests folders for privacy. user_temp_dir feeds runtime_dir_for, while state_socket_path
 * resolves the state directory to one canonical text that socket_path_for hashes into a file name.
 * Nothing is stored between calls, so processes that must meet need equal inputs and the same
 * hash, case folding and name layout. Deriving the runtime folder does not create it;
 * ensure_private_dir does that.
 */
#include "wire/paths.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace corvane {

namespace {

// Zero padding keeps the width at 16 digits, so 255 becomes 00000000000000ff; the 17th byte is the
// terminator.
std::string hex16(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string io_text(const std::error_code& ec) { return IoError::from_errno(ec.value()).text; }

// The absolute path the kernel has for an existing directory, found in three calls whatever its
// depth (walking it, one component at a time, asks for each one's link); none where the directory
// is missing, /proc is not there or the answer is not a plain absolute path.
std::optional<std::string> opened_dir_path(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char buf[4096];
  const ssize_t n = ::readlink(link, buf, sizeof buf);
  ::close(fd);
  // readlink adds no terminator and cuts a long target silently, so a full buffer may hold a cut
  // path and is refused.
  if (n <= 0 || n == static_cast<ssize_t>(sizeof buf) || buf[0] != '/') return std::nullopt;
  std::string path(buf, static_cast<std::size_t>(n));
  // The kernel adds this suffix once the directory is removed; a live directory with such a name
  // just takes the slower route in state_socket_path.
  if (path.ends_with(" (deleted)")) return std::nullopt;
  return path;
}

}  // namespace

EnvLookup process_env() {
  // Looks the variable up at each call, so later changes show; set but empty gives an empty
  // string, not none.
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
}

std::optional<std::string> user_temp_dir(const EnvLookup& env) {
  const auto dir = env("XDG_RUNTIME_DIR");
  if (!dir || dir->empty() || dir->front() != '/') return std::nullopt;
  struct stat st;
  // Mode 0700 passes and 0750 does not; stat follows a symbolic link, so its target is judged.
  if (::stat(dir->c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return std::nullopt;
  std::string out = *dir;
  if (out.back() != '/') out += '/';
  return out;
}

void forget_unusable_runtime_env() {
  // The environment belongs to the whole process and unsetenv is not synchronised with getenv, so
  // call this before other threads start.
  if (std::getenv("XDG_RUNTIME_DIR") != nullptr && !user_temp_dir(process_env())) ::unsetenv("XDG_RUNTIME_DIR");
}

std::string runtime_dir_for(const std::optional<std::string>& temp_dir, unsigned euid) {
  // The 56-byte bound leaves room for "corvane/", the socket name and its terminating zero.
  if (temp_dir && !temp_dir->empty() && temp_dir->size() < 1024 && temp_dir->size() < 57 &&
      g_utf8_validate(temp_dir->data(), static_cast<gssize>(temp_dir->size()), nullptr))
    return join_path(*temp_dir, "corvane");
  return "/tmp/corvane-" + std::to_string(euid);
}

std::string engine_runtime_dir(const EnvLookup& env) { return runtime_dir_for(user_temp_dir(env), ::geteuid()); }

std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  // The bytes must be unsigned: sign extension of one above 0x7F would alter the upper bits of the
  // hash and so the socket name.
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string unicode_lower(std::string_view text) {
  // g_utf8_strdown needs valid UTF-8, so the repair comes first.
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  gchar* lower = g_utf8_strdown(valid, -1);
  std::string out = lower;
  g_free(lower);
  g_free(valid);
  return out;
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

Result<std::string, std::string> socket_path_for(std::string_view profile, std::string_view canonical_state_dir,
                                                 std::string_view runtime_dir) {
  // Letter case folded so that case-insensitive file systems give one socket per directory.
  const std::string name = std::string(profile) + "-" + hex16(fnv1a64(unicode_lower(canonical_state_dir))) + ".sock";
  std::string path = join_path(runtime_dir, name);
  if (path.size() <= kMaxSocketPath) return path;
  // The short name is always 23 bytes, so it fits a runtime directory of up to 79 bytes without
  // trailing slash (79 + 1 + 23 = 103). It hashes the whole long name, which keeps profiles apart.
  path = join_path(runtime_dir, "p-" + hex16(fnv1a64(name)) + ".sock");
  if (path.size() <= kMaxSocketPath) return path;
  return err(std::string("runtime directory path is too long for a socket"));
}

Result<std::string, std::string> state_socket_path(std::string_view profile, const std::string& state_dir,
                                                   const std::string& runtime_dir) {
  if (auto known = opened_dir_path(state_dir)) return socket_path_for(profile, *known, runtime_dir);
  std::error_code ec;
  std::filesystem::create_directories(state_dir, ec);
  if (ec) return err("create state dir: " + io_text(ec));
  // canonical fails on a missing path, so this must follow the creation.
  auto canonical = std::filesystem::canonical(state_dir, ec);
  if (ec) return err("canonicalize state dir: " + io_text(ec));
  return socket_path_for(profile, canonical.native(), runtime_dir);
}

Result<void, IoError> check_private_dir(const std::string& dir) {
  struct stat st;
  // lstat looks at the link itself, so a symbolic link to a private directory fails the S_ISDIR
  // test below.
  if (::lstat(dir.c_str(), &st) != 0) {
    IoError e = IoError::from_errno(errno);
    if (e.kind != IoKind::NotFound) e.kind = IoKind::PermissionDenied;
    return err(std::move(e));
  }
  if (!S_ISDIR(st.st_mode) || (st.st_mode & 077) != 0 || st.st_uid != ::geteuid())
    return err(IoError::make(IoKind::PermissionDenied, "runtime directory is not private to this user"));
  return {};
}

Result<void, IoError> ensure_private_dir(const std::string& dir) {
  // An existing entry is no error here, as another process may have just created it; the check
  // below decides whether it will do.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return err(IoError::from_errno(errno, "create " + dir));
  return check_private_dir(dir);
}

}  // namespace corvane
