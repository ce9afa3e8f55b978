// A test tool: the application's command dispatcher for one profile, without a window. A browser
// test serves the built front end and hands each page's commands to it as JSON lines on standard
// input ({"id", "command", "args"}); the answers ({"id", "ok", "text"}) and the events the commands
// emit ({"event", "payload"}) leave as JSON lines on standard output. The profile comes from the
// environment, as the application reads it.
#include <iostream>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"
#include "wire/profile.hpp"

namespace {

using corvane::json;
std::mutex out_mu;

void write_line(const json& line) {
  std::lock_guard lock(out_mu);
  std::cout << line.dump() << "\n" << std::flush;
}

class RelayShell final : public corvane::commands::AppShell {
 public:
  void emit(std::string_view event, const json& payload) override { write_line({{"event", event}, {"payload", payload}}); }
  void set_tray_tooltip(std::string) override {}
};

}  // namespace

int main() {
  using namespace corvane;
  const commands::CommandTable table = commands::build_command_table();
  commands::AppState state(derive_options(process_env()));
  RelayShell shell;
  commands::WorkerPool pool;
  commands::Dispatcher dispatcher(table, state, shell, pool);
  std::string line;
  while (std::getline(std::cin, line)) {
    json call = json::parse(line, nullptr, false);
    if (!call.is_object()) continue;
    const json id = call.value("id", json());
    commands::Reply reply([id](bool ok, std::string text) { write_line({{"id", id}, {"ok", ok}, {"text", std::move(text)}}); });
    const std::string command = call.value("command", "");
    const std::string args = call.value("args", json::object()).dump();
    if (!dispatcher.dispatch_command({"workspace", command, args, reply})) reply.reject("Unknown command: " + command);
  }
  return 0;
}
