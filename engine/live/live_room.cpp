// Finding or starting the room server, and the room server itself: the room lock, the Node worker
// on two pipes, room.json once it listens, and the answers to the worker's requests.
#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "fs/fsutil.hpp"
#include "fs/json_file.hpp"
#include "live/live.hpp"
#include "wire/child_process.hpp"
#include "wire/paths.hpp"

namespace corvane::engine::live {

namespace fs = std::filesystem;

namespace {

// This bounds how long room_address() keeps trying. With its 20 ms pause between tries, that is at
// most about 250 looks at the lock.
constexpr auto kStartWait = std::chrono::seconds(5);

bool readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// If the link can't be read, the path comes back empty, and runtime() takes that as having no room
// to run.
std::string own_executable() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).string();
}

// A configured node is final: if it can't be executed the result is nullopt and PATH isn't
// searched. Otherwise the first executable `node` in PATH order wins.
std::optional<std::string> find_node(const Settings& settings) {
  if (settings.node) return ::access(settings.node->c_str(), X_OK) == 0 ? settings.node : std::nullopt;
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    // On the last entry npos + 1 would wrap to 0 and hand back the same text, so the loop would
    // never end without this test.
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty()) continue;
    const std::string candidate = join_path(dir, "node");
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Signal 0 delivers nothing and only asks whether the process exists. EPERM means it exists but
// belongs to someone else. The pid must be positive because kill() takes 0 and negative numbers as
// process groups.
bool process_alive(std::int64_t pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

std::string live_dir(const std::string& service_root) { return join_path(service_root, "live"); }

// Whether a server runs is told by the flock, not by the file being there. The lock lives as long
// as any copy of the descriptor, so O_CLOEXEC keeps a program started from here from holding it
// on.
UniqueFd open_lock(const std::string& service_root) {
  return UniqueFd(::open(join_path(live_dir(service_root), "room.lock").c_str(),
                         O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
}

volatile sig_atomic_t worker_pid = 0;

void pass_on_signal(int) {
  if (worker_pid > 0) ::kill(worker_pid, SIGTERM);
}

// A pipe may take only part of the bytes: if 4 of 10 are written, the next round sends the other
// 6. An interrupted write is tried again; any other failure gives false, perhaps with part of the
// line already sent.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<Runtime> runtime(const Settings& settings) {
  if (!settings.live_tls_dir) return std::nullopt;
  const std::string tls = *settings.live_tls_dir;
  if (!readable(join_path(tls, "cert.pem")) || !readable(join_path(tls, "key.pem"))) return std::nullopt;
  const std::string exe = own_executable();
  if (exe.empty()) return std::nullopt;
  // The worker's folder sits beside the executable: for /opt/bin/corvane it is /opt/bin/live-room.
  const std::string worker = join_path(fs::path(exe).parent_path().string(), "live-room");
  if (!readable(join_path(worker, "server.mjs")) || !readable(join_path(worker, "node_modules/yjs/package.json")) ||
      !readable(join_path(worker, "node_modules/ws/package.json")))
    return std::nullopt;
  auto node = find_node(settings);
  if (!node) return std::nullopt;
  return Runtime{*node, worker, tls};
}

// Accepts a relative path such as "notes/a.md". "/a", "a//b" and "a/" each produce an empty
// segment and fail; "../a", ".git/x" and "a." fail on the dot at a segment's edge.
bool is_room_file(std::string_view path) {
  if (path.empty() || path.size() > 240) return false;
  std::size_t start = 0;
  for (;;) {
    const auto slash = path.find('/', start);
    const std::string_view seg = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (seg.empty() || seg.front() == '.' || seg.back() == '.') return false;
    for (char c : seg)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'))
        return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// The lock serves as the probe. If it can be taken, no server runs and one is started; if it is
// refused, a server holds it and its record is read. The loop repeats until the record is usable
// or the time is up.
Result<std::string, EngineError> room_address(const std::string& service_root) {
  const auto unavailable = [] {
    return err(EngineError{"unavailable", "The live-editing room could not be started.", true});
  };
  if (!fsx::make_dirs(live_dir(service_root), 0700)) return unavailable();
  const std::string record = join_path(live_dir(service_root), "room.json");
  const auto deadline = std::chrono::steady_clock::now() + kStartWait;
  std::optional<std::chrono::steady_clock::time_point> started;
  while (std::chrono::steady_clock::now() < deadline) {
    UniqueFd lock = open_lock(service_root);
    if (!lock.valid()) return unavailable();
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      // No room server runs: whatever record is left is a dead one's. One is started, detached,
      // and takes the lock itself; if two engines start one each, the second ends at once.
      ::unlink(record.c_str());
      // The lock has to be free before the new process runs, since serve() tries it without
      // waiting and returns 0 when it is held.
      lock.reset();
      const auto now = std::chrono::steady_clock::now();
      // A new server needs a moment to take the lock, and until then each round finds it free. The
      // one-second gap stops those rounds from starting a process every 20 ms.
      if (!started || now - *started > std::chrono::seconds(1)) {
        started = now;
        if (!start_detached(own_executable(), {"live", "serve", "--service", service_root})) return unavailable();
      }
    } else {
      const json doc = fsx::read_json(record);
      // The server takes the lock before it writes its record, so a missing record only means not
      // yet. The pid test turns down a record whose server has ended.
      if (doc.is_object() && doc.value("url", json()).is_string() && doc.value("pid", json()).is_number_integer() &&
          process_alive(doc["pid"].get<std::int64_t>()))
        return doc["url"].get<std::string>();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return unavailable();
}

// Returns 2 without a service folder, 1 when the setup fails, and 0 when another server holds the
// lock or once the worker has ended, whatever the worker's own status.
int serve(const Settings& settings) {
  auto root = ServiceStore::folder(settings);
  if (!root) return 2;
  const std::string dir = live_dir(*root);
  if (!fsx::make_dirs(dir, 0700)) return 1;
  UniqueFd lock = open_lock(*root);
  if (!lock.valid()) return 1;
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return 0;  // another room server runs
  auto rt = runtime(settings);
  if (!rt) return 1;
  const std::string rooms = join_path(dir, "rooms");
  if (!fsx::make_dirs(rooms, 0700)) return 1;
  const std::string record = join_path(dir, "room.json");
  ::unlink(record.c_str());

  int to_worker[2], from_worker[2];
  // Both pipes are close-on-exec; the worker keeps only the copies dup2 makes as its standard
  // input and output.
  if (::pipe2(to_worker, O_CLOEXEC) != 0 || ::pipe2(from_worker, O_CLOEXEC) != 0) return 1;
  UniqueFd log(::open(join_path(dir, "room.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  const std::string script = join_path(rt->worker_dir, "server.mjs");
  ::setenv("CORVANE_LIVE_TLS_DIR", rt->tls_dir.c_str(), 1);
  ::setenv("CORVANE_LIVE_ROOMS_DIR", rooms.c_str(), 1);
  char* argv[] = {const_cast<char*>(rt->node.c_str()), const_cast<char*>(script.c_str()), nullptr};
  const pid_t pid = ::fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    ::dup2(to_worker[0], 0);
    ::dup2(from_worker[1], 1);
    // A log that couldn't be opened isn't fatal: the worker then keeps the inherited standard
    // error.
    if (log.valid()) ::dup2(log.get(), 2);
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  // Set before the handlers are installed, so the first signal they catch already has a target.
  worker_pid = pid;
  ::close(to_worker[0]);
  ::close(from_worker[1]);
  // The worker's ends were closed here so that its exit leaves this process holding no writer, and
  // getline gets end of file instead of waiting forever.
  UniqueFd requests_in(from_worker[0]);
  UniqueFd answers_out(to_worker[1]);
  struct sigaction sa {};
  sa.sa_handler = pass_on_signal;
  sa.sa_flags = SA_RESTART;
  ::sigemptyset(&sa.sa_mask);
  // Installed after the fork, so the worker doesn't inherit an ignored SIGPIPE. With it ignored
  // here, writing to a worker that is gone fails in write_all and the cleanup below still runs.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  ServiceStore service(*root);
  FILE* in = ::fdopen(requests_in.release(), "r");
  char* line = nullptr;
  std::size_t cap = 0;
  for (;;) {
    // getline returns -1 at end of file too, without having to set errno; an old EINTR would then
    // look like an interruption.
    errno = 0;
    const ssize_t n = ::getline(&line, &cap, in);
    if (n < 0) {
      if (errno == EINTR) {
        ::clearerr(in);
        continue;
      }
      break;
    }
    // Parsing throws nothing here: a malformed line gives a value that is no object and is dropped
    // without an answer.
    json message = json::parse(std::string_view(line, static_cast<std::size_t>(n)), nullptr, false);
    if (!message.is_object()) continue;
    // This notice gets no reply. It writes the record room_address() waits for, with this
    // process's pid, since this process holds the lock.
    if (message.value("op", "") == "listening" && message.value("port", json()).is_number_integer()) {
      const json doc = {{"url", "wss://127.0.0.1:" + std::to_string(message["port"].get<int>())},
                        {"pid", static_cast<std::int64_t>(::getpid())}};
      (void)fsx::write_json(record, doc, 0600);
      continue;
    }
    // The newline ends a message. dump() escapes newlines inside strings, so a reply stays on one
    // line.
    if (!write_all(answers_out.get(), answer(service, message).dump() + "\n")) break;
  }
  std::free(line);
  ::fclose(in);
  // This gives the worker end of file on its standard input before waitpid waits for it.
  answers_out.reset();
  ::unlink(record.c_str());
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

}  // namespace corvane::engine::live
