// The stand-in engine with a large library: library.list (asked as the application asks it) and
// the whole load_snapshot with 1,000 and 10,000 skills, each against a bare walk that reads the same
// SKILL.md files; the engine's memory for those skills (its resident set beyond the same engine's
// with an empty library); the engine's CPU while it sits idle watching 10,000 skills; and how long
// a file written outside takes to reach a subscriber as library.changed.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "commands/dispatch.hpp"
#include "commands/snapshot.hpp"
#include "rpc/request.hpp"
#include "support.hpp"
#include "wire/paths.hpp"

using namespace corvane;

namespace {

constexpr int kRuns = 5;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "benchmark step failed: %s\n", what.c_str());
  std::exit(1);
}

class QuietShell final : public commands::AppShell {
 public:
  void emit(std::string_view, const json&) override {}
  void set_tray_tooltip(std::string) override {}
};

// Reads every SKILL.md under `root`, as plainly as it can be done.
std::size_t bare_walk(const std::string& root) {
  std::size_t bytes = 0;
  DIR* d = ::opendir(root.c_str());
  if (!d) fail("open " + root);
  char buf[64 * 1024];
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string path = root + "/" + e->d_name + "/SKILL.md";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) bytes += static_cast<std::size_t>(n);
    ::close(fd);
  }
  ::closedir(d);
  return bytes;
}

// User and system CPU of a process so far, in seconds.
double cpu_seconds(std::uint64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string f;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoull(f);
    if (i == 15) stime = std::stoull(f);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Resident memory of a process, in KiB.
long resident_kib(std::uint64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

struct Library {
  std::string dir;
  RpcOptions options;
  std::uint64_t host = 0;
};

Library make_library() {
  Library lib;
  lib.dir = bench::engine_bench_dir();
  lib.options = {"default", lib.dir + "/state", engine_runtime_dir(), lib.dir + "/home", std::nullopt, true};
  std::filesystem::create_directories(*lib.options.library_home + "/.agents/skills");
  std::filesystem::create_directories(*lib.options.library_home + "/.claude");
  return lib;
}

void add_skills(const Library& lib, int skills) {
  const std::string root = *lib.options.library_home + "/.agents/skills";
  for (int i = 0; i < skills; ++i) {
    const std::string folder = root + "/skill-" + std::to_string(i);
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/SKILL.md") << "---\nname: skill " << i
                                        << "\ndescription: A skill of the benchmark library.\n---\n\nDo the thing.\n";
  }
}

// library.list as the application asks it: the reply kept as text, the records passed on.
std::size_t list_as_the_application_does(EngineConnection& c) {
  auto reply = engine_request_raw(c, "library.list", {{"watched", true}});
  if (!reply) fail("library.list: " + reply.error().describe());
  std::optional<std::string> home;
  return commands::library_json(*reply, home).text.size();
}

void measure(int skills, bool last) {
  Library lib = make_library();
  const std::string root = *lib.options.library_home + "/.agents/skills";
  auto c = connect_engine(lib.options, true);
  if (!c) fail(c.error().describe());
  lib.host = c->welcome.host_pid;
  // The engine's memory with an empty library, then with the skills taken into its index.
  if (!engine_request(*c, "library.list", {{"watched", true}})) fail("empty list");
  const long empty_kib = resident_kib(lib.host);
  add_skills(lib, skills);
  auto first = engine_request(*c, "library.list", {{"watched", true}});
  if (!first || (*first)["skills"].size() != static_cast<std::size_t>(skills)) fail("first list");
  first = json();
  (void)list_as_the_application_does(*c);
  const long full_kib = resident_kib(lib.host);

  const double walk_us = bench::median_us(kRuns, [&] { (void)bare_walk(root); });
  const double list_us = bench::median_us(kRuns, [&] { (void)list_as_the_application_does(*c); });
  const commands::CommandTable table = commands::build_command_table();
  const commands::CommandRow* row = table.find("load_snapshot");
  commands::AppState state(lib.options);
  QuietShell shell;
  const double snapshot_us = bench::median_us(kRuns, [&] {
    bool ok = false;
    commands::run_command(*row, {"workspace", "load_snapshot", R"({"includeService":false})",
                                 commands::Reply([&](bool answered, std::string) { ok = answered; })},
                          state, shell);
    if (!ok) fail("load_snapshot");
  });
  std::printf("%6d skills: bare walk %9.1f us, library.list %9.1f us (%5.2fx), load_snapshot %9.1f us (%5.2fx)\n",
              skills, walk_us, list_us, list_us / walk_us, snapshot_us, snapshot_us / walk_us);
  std::printf("%6d skills: engine resident set %ld KiB, %ld KiB beyond an empty library, %.2f KiB per skill\n", skills,
              full_kib, full_kib - empty_kib, static_cast<double>(full_kib - empty_kib) / skills);

  if (last) {
    // Idle: nobody asks anything for ten seconds while the engine watches the library.
    const double cpu0 = cpu_seconds(lib.host);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("idle engine with %d skills: %.3f s of CPU in %.1f s, %.2f%% of the wall time\n", skills,
                cpu_seconds(lib.host) - cpu0, wall, 100.0 * (cpu_seconds(lib.host) - cpu0) / wall);

    // An outside write until a subscriber hears of it.
    auto s = connect_engine(lib.options, true);
    if (!s || !engine_request(*s, "events.subscribe", json::object())) fail("subscribe");
    const auto w0 = std::chrono::steady_clock::now();
    std::ofstream(root + "/skill-7/notes.md") << "written outside";
    for (;;) {
      auto frame = s->inbox.read(s->socket.get());
      if (!frame) fail("event stream");
      if (frame->value("event", "") == "library.changed") break;
    }
    std::printf("outside write to library.changed: %.1f ms\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count());
  }
  ::kill(static_cast<pid_t>(lib.host), SIGTERM);
  // The stopping engine may be removing its socket file meanwhile.
  std::error_code ignored;
  std::filesystem::remove_all(lib.dir, ignored);
}

}  // namespace

int main() {
  measure(1000, false);
  measure(10000, true);
}
