// Helpers shared by the tests: temporary folders, environment overrides, a fake clock, a scripted
// peer that speaks the real protocol, and a sandbox in which the real engine runs.
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rpc/connect.hpp"
#include "wire/fd.hpp"
#include "wire/paths.hpp"

namespace corvane::test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = "/tmp/corvane-test.XXXXXX";
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    for (int attempt = 0; attempt < 3 && fs::exists(path_, ec); ++attempt) fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return join_path(path_, name); }

 private:
  std::string path_;
};

// Sets (or, with nullopt, unsets) an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Time moves only when someone sleeps; every sleep is recorded.
class FakeClock final : public Clock {
 public:
  time_point now() override { return now_; }
  void sleep_for(duration d) override {
    sleeps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
    now_ += d;
  }
  std::vector<std::chrono::milliseconds> sleeps;

 private:
  time_point now_{};
};

inline void write_file(const std::string& path, const std::string& text, fs::perms perms = fs::perms::owner_read |
                                                                                            fs::perms::owner_write) {
  std::ofstream(path) << text;
  fs::permissions(path, perms);
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Everything under `root` that a change could touch: file contents with their executable bit,
// folders, link targets.
inline std::map<std::string, std::string> tree(const std::string& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const auto rel = fs::relative(it->path(), root).string();
    const auto st = it->symlink_status();
    if (st.type() == fs::file_type::symlink) out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (st.type() == fs::file_type::directory) out[rel] = "dir";
    else if (st.type() == fs::file_type::regular)
      out[rel] = read_file(it->path().string()) +
                 ((st.permissions() & fs::perms::owner_exec) != fs::perms::none ? " +x" : "");
  }
  return out;
}

// Nothing at all at `path`, not even a dangling link.
inline bool absent(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

// Where the link at `path` points; empty when it is not a link.
inline std::string link_target(const std::string& path) {
  std::error_code ec;
  return fs::is_symlink(path, ec) ? fs::read_symlink(path, ec).string() : std::string();
}

// Polls `done` for up to `limit` of real time: for effects of detached processes.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

inline UniqueFd listen_unix(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ::unlink(path.c_str());
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.get(), 8) != 0) return {};
  return fd;
}

// Listens at `path` and runs `script` on each connection it accepts, one after the other.
class ScriptedPeer {
 public:
  ScriptedPeer(const std::string& path, std::function<void(int fd)> script)
      : listener_(listen_unix(path)), thread_([this, script = std::move(script)] {
          for (;;) {
            UniqueFd c(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!c.valid()) return;
            ++accepted;
            script(c.get());
          }
        }) {}
  ~ScriptedPeer() {
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }
  std::atomic<int> accepted{0};

 private:
  UniqueFd listener_;
  std::thread thread_;
};

// Running, and not merely a zombie that nobody has reaped yet (detached hosts are not our children).
inline bool process_alive(std::uint64_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  auto paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// A private runtime directory, a state directory and the real engine executable, as the engine
// and the application see them; engines that answered are stopped at the end. The service the
// engines sign in to is a folder of the sandbox, no browser is ever opened (the opener fails), and
// the engines keep a GitHub token in their own file, never in the keyring of the session the tests
// run in.
class EngineSandbox {
 public:
  EngineSandbox()
      : runtime_env_("XDG_RUNTIME_DIR", dir_.path()),
        bin_env_("CORVANE_ENGINE_BIN", std::string(CORVANE_TEST_ENGINE)),
        idle_env_("CORVANE_ENGINE_IDLE_MS", std::string("30000")),
        service_env_("CORVANE_ACCOUNT_STORE", dir_ / "service"),
        opener_env_("CORVANE_OPENER", std::string("/bin/false")),
        keyring_env_("CORVANE_ENGINE_NO_KEYRING", std::string("1")) {
    fs::permissions(dir_.path(), fs::perms::owner_all);
    options.profile = "default";
    options.state_dir = dir_ / "state";
    options.runtime_dir = engine_runtime_dir();
    options.state_dir_explicit = true;
  }
  ~EngineSandbox() {
    // Hosts remove their socket as they go; let them finish before the folder is removed. So does
    // a live-editing room server that a ticket started (its record names it).
    std::vector<std::uint64_t> ending = pids;
    const std::string room = read_file(dir_ / "service/live/room.json");
    if (auto at = room.find("\"pid\":"); at != std::string::npos) ending.push_back(std::strtoull(room.c_str() + at + 6, nullptr, 10));
    for (auto pid : ending)
      if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
    for (auto pid : ending) eventually([pid] { return pid == 0 || !process_alive(pid); }, std::chrono::seconds(5));
  }
  RpcResult<EngineConnection> connect(bool autostart = true) {
    auto c = connect_engine(options, autostart);
    if (c) pids.push_back(c->welcome.host_pid);
    return c;
  }
  std::string socket_path() { return engine_socket_path(options).value(); }
  const TempDir& dir() const { return dir_; }

  RpcOptions options;
  std::vector<std::uint64_t> pids;

 private:
  TempDir dir_;
  ScopedEnv runtime_env_, bin_env_, idle_env_, service_env_, opener_env_, keyring_env_;
};

}  // namespace corvane::test
