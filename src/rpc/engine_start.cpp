/*
 * Launches the engine as a separate process when a caller needs one. Control runs through
 * start_engine: it probes the host.lock file in the state directory, searches the candidate paths
 * for an executable, builds the argument list and passes both to spawn_detached. Skipped is a
 * success value, not an error, and Started says only that the launch worked. Neither means that
 * the engine's socket answers yet, so the caller still has to connect.
 */
#include "rpc/engine_start.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>

#include "wire/child_process.hpp"
#include "wire/fd.hpp"
#include "wire/paths.hpp"

namespace corvane {

std::optional<std::string> current_exe_dir() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the string below is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  std::filesystem::path exe(std::string(buf, static_cast<std::size_t>(n)));
  if (!exe.has_parent_path()) return std::nullopt;
  return exe.parent_path().native();
}

std::vector<std::string> engine_binary_candidates(const std::optional<std::string>& exe_dir, const EnvLookup& env) {
  std::vector<std::string> out;
  if (auto bin = env("CORVANE_ENGINE_BIN"); bin && !bin->empty()) out.push_back(*bin);
  if (exe_dir) {
    std::filesystem::path dir(*exe_dir);
    std::filesystem::path parent = dir.parent_path();
    // With "/opt/x/bin" this gives "/opt/x/libexec/corvane/corvane". The root directory is its own
    // parent and a bare relative name has an empty one; both are left out.
    if (!parent.empty() && parent != dir) out.push_back((parent / "libexec" / "corvane" / "corvane").native());
    out.push_back((dir / "corvane").native());
    out.push_back((dir / "binaries" / "corvane").native());
  }
  if (auto path = env("PATH")) {
    std::string_view rest = *path;
    // "/a::/b" yields "/a/corvane", "corvane" and "/b/corvane". The piece after the last colon is
    // handled before the break, so a PATH that is set but empty still adds one "corvane".
    for (;;) {
      auto colon = rest.find(':');
      std::string_view entry = rest.substr(0, colon);
      out.push_back(entry.empty() ? "corvane" : join_path(entry, "corvane"));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return out;
}

std::optional<std::string> find_engine_binary(const std::optional<std::string>& exe_dir, const EnvLookup& env) {
  for (auto& candidate : engine_binary_candidates(exe_dir, env)) {
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
  }
  return std::nullopt;
}

std::vector<std::string> engine_command_tail(const RpcOptions& o, const EnvLookup& env) {
  std::vector<std::string> tail = {"--profile", o.profile};
  // A silent fallback leaves the state directory somewhere the engine could not derive from the
  // profile alone; name it then too, or the two sides would listen and look at different sockets.
  if (o.state_dir_explicit || o.state_dir != implied_state_dir(o.profile, env))
    tail.insert(tail.end(), {"--profile-dir", o.state_dir});
  if (o.library_home) tail.insert(tail.end(), {"--library-home", *o.library_home});
  if (o.issuer) tail.insert(tail.end(), {"--issuer", *o.issuer});
  return tail;
}

Result<void, IoError> spawn_detached(const std::string& exe, const std::vector<std::string>& args) {
  if (auto r = start_detached(exe, args); !r) return err(IoError::from_errno(r.error().error));
  return {};
}

RpcResult<StartOutcome> start_engine(const RpcOptions& o) {
  std::error_code ec;
  std::filesystem::create_directories(o.state_dir, ec);
  // Without the directory or the lock file there is no telling whether a host runs, so none is
  // started.
  if (ec) return StartOutcome::Skipped;
  UniqueFd lock(::open(join_path(o.state_dir, "host.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!lock.valid()) return StartOutcome::Skipped;
  // Only a probe: a lock held elsewhere means a host runs or is starting; ours is released at once.
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return StartOutcome::Skipped;
  // Closing the only descriptor drops the lock. It must happen before the launch, or the new host
  // could find its lock held by this process.
  lock.reset();

  auto exe = find_engine_binary(current_exe_dir());
  if (!exe) return err(RpcError::engine_not_found());
  std::vector<std::string> args = {"serve", "--temporary"};
  for (auto& a : engine_command_tail(o)) args.push_back(std::move(a));
  if (auto r = spawn_detached(*exe, args); !r)
    return err(RpcError::not_responding("failed to start engine: " + r.error().text));
  return StartOutcome::Started;
}

}  // namespace corvane
