// Prints what load_snapshot costs beyond the engine's own answer, with 1,000 skills in the
// library: the whole command (arguments, the three engine requests on one connection, completing
// the skill records, the ordered reply text, the tooltip) against the same engine requests alone,
// measured in the same run against the same engine.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "support.hpp"
#include "commands/dispatch.hpp"
#include "commands/snapshot.hpp"
#include "rpc/request.hpp"
#include "wire/paths.hpp"

using namespace corvane;
using bench::median_us;

namespace {

constexpr int kSkills = 1000;
constexpr int kRuns = 15;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "benchmark step failed: %s\n", what.c_str());
  std::exit(1);
}

class QuietShell final : public commands::AppShell {
 public:
  void emit(std::string_view, const json&) override {}
  void set_tray_tooltip(std::string text) override { tooltip = std::move(text); }
  std::string tooltip;
};

}  // namespace

int main() {
  const std::string dir = bench::engine_bench_dir();
  RpcOptions options{"default", dir + "/state", engine_runtime_dir(), dir + "/home", std::nullopt, true};
  std::filesystem::create_directories(*options.library_home);

  auto setup = connect_engine(options, /*autostart=*/true);
  if (!setup) fail(setup.error().describe());
  const std::uint64_t host = setup->welcome.host_pid;
  for (int i = 0; i < kSkills; ++i) {
    auto made = request_round_trip(*setup, "library.create",
                                   {{"name", "skill " + std::to_string(i)},
                                    {"description", "A skill of the benchmark library."},
                                    {"agents", json::array()}},
                                   kDefaultRequestTimeout);
    if (!made) fail(made.error().describe());
  }

  // The engine's own answer: the very requests the snapshot sends, over one connection.
  commands::Snapshot answers;
  RawReply library_reply;
  auto engine_alone = [&] {
    auto c = connect_engine(options, true);
    if (!c) fail(c.error().describe());
    auto status = engine_request(*c, "status.snapshot", json::object());
    auto library = engine_request_raw(*c, "library.list", {{"watched", true}});
    auto follows = engine_request(*c, "groups.follows", json::object());
    if (!status || !library || !follows) fail("engine request");
    answers.host_available = true;
    answers.status = std::move(*status);
    library_reply = std::move(*library);
    answers.follows = std::move(*follows);
  };

  // The whole command through the command frame, as a page's call runs on a worker.
  const commands::CommandTable table = commands::build_command_table();
  const commands::CommandRow* row = table.find("load_snapshot");
  commands::AppState state(options);
  QuietShell shell;
  std::size_t reply_bytes = 0;
  auto command = [&] {
    bool ok = false;
    commands::run_command(*row, {"workspace", "load_snapshot", R"({"includeService":false})",
                                 commands::Reply([&](bool answered, std::string text) {
                                   ok = answered;
                                   reply_bytes = text.size();
                                 })},
                          state, shell);
    if (!ok) fail("load_snapshot");
  };

  // Alternating, so that both see the same engine and machine state.
  std::vector<double> engine_samples, command_samples;
  for (int i = 0; i < kRuns; ++i) {
    engine_samples.push_back(median_us(1, engine_alone));
    command_samples.push_back(median_us(1, command));
  }
  auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  const double engine_us = median(engine_samples), command_us = median(command_samples);

  {
    std::optional<std::string> home;
    const json listed = json::parse(commands::library_json(library_reply, home).text);
    if (listed["skills"].size() != kSkills) fail("library size");
  }

  // The backend's own work on the engine's answers, measured directly: the library as the
  // snapshot carries it (records completed where needed), the tooltip and the ordered reply text.
  std::vector<commands::Snapshot> copies(kRuns, answers);
  std::size_t next = 0;
  const double own_us = median_us(kRuns, [&] {
    commands::Snapshot& s = copies[next++];
    std::optional<std::string> home;
    s.library = commands::library_json(library_reply, home);
    shell.set_tray_tooltip(commands::tray_status_text(s));
    reply_bytes = commands::snapshot_json(s).size();
  });

  ::kill(static_cast<pid_t>(host), SIGTERM);
  // The stopping engine may be removing its socket file meanwhile.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);

  std::printf("(%d skills, snapshot reply %zu bytes, tooltip \"%s\")\n", kSkills, reply_bytes, shell.tooltip.c_str());
  std::printf("%-44s %10.1f us\n%-44s %10.1f us\n%-44s %10.2fx\n\n", "load_snapshot command, end to end", command_us,
              "the same engine requests alone", engine_us, "ratio", command_us / engine_us);
  std::printf("%-44s %10.1f us\n%-44s %10.1f us\n%-44s %10.3fx\n", "backend work beyond the engine's answer", own_us,
              "the engine requests alone", engine_us, "ratio", own_us / engine_us);
}
