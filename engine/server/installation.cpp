/*
 * Keeps the service.json record of a profile's background service and probes, stops and starts the
 * host process behind it. Requests travel over the host's socket after a hello and welcome
 * exchange, but whether a host has ended is judged by its lock file. ensure_service_running ties
 * the steps together: it probes, stops a temporary host, then starts the service and waits for a
 * welcome that says it is not temporary.
 */
#include "server/installation.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

#include "wire/child_process.hpp"
#include "wire/fd.hpp"
#include "wire/paths.hpp"
#include "wire/socket.hpp"

namespace corvane::engine {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kSettleLimit = 5s;

// A file that can't be opened and one that isn't valid JSON give the same empty result.
std::optional<json> read_json_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  json value = json::parse(text.str(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

bool write_json_file(const std::string& path, const json& value) {
  // Written beside the target and renamed over it, so a reader finds either the old record or the
  // whole new one. The inner block closes the stream before the rename.
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp);
    out << value.dump() << '\n';
    if (!out.flush()) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Whether some process holds the profile's host.lock, that is, a host runs or is starting.
bool host_lock_held(const std::string& state_dir) {
  // Opened without O_CREAT: a lock file that doesn't exist means no host holds it, and asking must
  // not create one.
  UniqueFd lock(::open(join_path(state_dir, "host.lock").c_str(), O_RDWR | O_CLOEXEC));
  if (!lock.valid()) return false;
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return false;  // released when `lock` closes
  return true;
}

// Polls every 20 ms on a clock that changes to the system time don't affect. The last call after
// the deadline catches a condition that came true during the final sleep. A slow done() can
// stretch the wait past the limit.
template <class Done>
bool wait_until(Done done) {
  const auto end = std::chrono::steady_clock::now() + kSettleLimit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// A connection to the running host, past the handshake.
std::optional<std::pair<UniqueFd, json>> open_host(const ServeConfig& config) {
  auto path = state_socket_path(config.profile, config.state_dir, engine_runtime_dir());
  if (!path) return std::nullopt;
  auto fd = open_engine_socket(*path);
  if (!fd) return std::nullopt;
  json hello = {{"hello", {{"client", "corvane-cli"}, {"profile", config.profile}, {"protocol", 1}}}};
  if (!write_frame(fd->get(), hello)) return std::nullopt;
  auto answer = read_frame(fd->get());
  if (!answer || !answer->is_object() || !answer->contains("welcome")) return std::nullopt;
  json welcome = (*answer)["welcome"];
  // The caller takes over the connection: stop_host sends its request on it, while probe_host lets
  // it close.
  return std::make_pair(std::move(fd).value(), std::move(welcome));
}

}  // namespace

std::optional<ServiceRecord> read_service_record(const std::string& state_dir) {
  auto value = read_json_file(join_path(state_dir, "service.json"));
  // Indexing a missing key adds a null to this local value, which then fails the string test; the
  // file is untouched.
  if (!value || !value->is_object() || !(*value)["executable"].is_string()) return std::nullopt;
  ServiceRecord record{(*value)["executable"].get<std::string>(), ""};
  if (auto c = value->find("channel"); c != value->end() && c->is_string()) record.channel = c->get<std::string>();
  return record;
}

bool write_service_record(const std::string& state_dir, const ServiceRecord& record) {
  return write_json_file(join_path(state_dir, "service.json"),
                         {{"channel", record.channel}, {"executable", record.executable}});
}

// A record that is already gone counts as removed, since fs::remove sets no error for a missing
// file.
bool remove_service_record(const std::string& state_dir) {
  std::error_code ec;
  fs::remove(join_path(state_dir, "service.json"), ec);
  return !ec;
}

std::string own_executable() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink adds no terminating zero, so the length comes from n; a failure gives an empty
  // string.
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string own_channel() {
  fs::path exe(own_executable());
  fs::path dir = exe.parent_path();
  // For /opt/x/libexec/corvane/tool the directory test passes and the file looked for is
  // /opt/x/bin/corvane-desktop.
  if (dir.filename() == "corvane" && dir.parent_path().filename() == "libexec") {
    std::error_code ec;
    if (fs::is_regular_file(dir.parent_path().parent_path() / "bin" / "corvane-desktop", ec)) return "mac-app";
  }
  return "manual";
}

// Resolving first makes a symlink equal to its target. If either path can't be resolved, for
// instance because the file was removed, the paths are compared as written.
bool same_executable(const std::string& a, const std::string& b) {
  std::error_code ea, eb;
  auto ca = fs::canonical(a, ea);
  auto cb = fs::canonical(b, eb);
  if (!ea && !eb) return ca == cb;
  return fs::path(a) == fs::path(b);
}

std::optional<json> probe_host(const ServeConfig& config) {
  auto host = open_host(config);
  if (!host) return std::nullopt;
  return std::move(host->second);
}

// The answer to service.stop is read but not judged; the released lock decides. The wait also runs
// when no host answered, because one that is still starting may hold the lock without serving its
// socket yet.
bool stop_host(const ServeConfig& config) {
  if (auto host = open_host(config)) {
    json request = {{"id", 1}, {"method", "service.stop"}, {"params", json::object()}};
    if (write_frame(host->first.get(), request)) (void)read_frame(host->first.get());
  }
  return wait_until([&] { return !host_lock_held(config.state_dir); });
}

bool start_service_host(const ServeConfig& config, const std::string& executable) {
  std::vector<std::string> args = {"serve", "--profile", config.profile, "--profile-dir", config.state_dir};
  if (config.library_home) args.insert(args.end(), {"--library-home", *config.library_home});
  if (config.issuer) args.insert(args.end(), {"--issuer", *config.issuer});
  // Outlives this command in a session of its own.
  if (!start_detached(executable, args)) return false;
  // Each round opens a new connection, since the new process may not be listening yet. A welcome
  // without the temporary field is taken as temporary and doesn't end the wait.
  return wait_until([&] {
    auto welcome = probe_host(config);
    return welcome && welcome->value("temporary", true) == false;
  });
}

bool ensure_service_running(const ServeConfig& config, const std::string& executable) {
  auto welcome = probe_host(config);
  if (welcome && welcome->value("temporary", true) == false) return true;
  // The temporary host has to release its lock before the service is started; if it doesn't within
  // the limit, nothing is started. With no welcome this step is skipped.
  if (welcome && !stop_host(config)) return false;
  return start_service_host(config, executable);
}

// std::endl also flushes, so a program reading the output through a pipe gets the line at once.
void print_json(const json& value) { std::cout << value.dump() << std::endl; }

}  // namespace corvane::engine
