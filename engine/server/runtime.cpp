// `corvane runtime ensure`: makes this executable the profile's engine runtime. The runtime in
// use is recorded in the state directory; when another one was in use, its running host is
// stopped (its clients meet "engine_switching" and reconnect to a host of this one) and a
// background service follows to this executable.
#include <fstream>
#include <iostream>
#include <sstream>

#include <unistd.h>

#include "core/faults.hpp"
#include "server/installation.hpp"
#include "wire/paths.hpp"

namespace corvane::engine {

namespace {

struct RuntimeRecord {
  std::string executable;
  std::string version;
};

std::optional<RuntimeRecord> read_runtime_record(const std::string& state_dir) {
  std::ifstream in(join_path(state_dir, "runtime.json"));
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  json value = json::parse(text.str(), nullptr, false);
  if (!value.is_object() || !value["executable"].is_string() || !value["version"].is_string()) return std::nullopt;
  return RuntimeRecord{value["executable"].get<std::string>(), value["version"].get<std::string>()};
}

bool write_runtime_record(const std::string& state_dir, const RuntimeRecord& record) {
  const std::string path = join_path(state_dir, "runtime.json");
  {
    std::ofstream out(path + ".tmp");
    out << json{{"executable", record.executable}, {"version", record.version}}.dump() << '\n';
    if (!out.flush()) return false;
  }
  return std::rename((path + ".tmp").c_str(), path.c_str()) == 0;
}

// Whether the host that sent `welcome` runs `runtime` already (it may have been started from it
// before this check ran).
bool runs_runtime(const json& welcome, const RuntimeRecord& runtime) {
  auto pid = as_unsigned(welcome.value("hostPid", json()));
  if (!pid || welcome.value("hostVersion", std::string()) != runtime.version) return false;
  char buf[4096];
  const std::string link = "/proc/" + std::to_string(*pid) + "/exe";
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  return n > 0 && same_executable(std::string(buf, static_cast<std::size_t>(n)), runtime.executable);
}

int answer(bool json_output, bool current, bool needs_confirmation) {
  if (json_output)
    print_json({{"ok", true}, {"result", {{"current", current}, {"needsConfirmation", needs_confirmation}}}});
  else if (current) std::cout << "runtime: current\n";
  else std::cout << (needs_confirmation ? "runtime: switching needs confirmation\n" : "runtime: switched\n");
  return 0;
}

int fail(bool json_output, const std::string& code, const std::string& message) {
  if (json_output) print_json({{"ok", false}, {"error", {{"code", code}, {"message", message}}}});
  else std::cerr << "corvane: " << message << '\n';
  return 1;
}

int ensure(const ServeConfig& config, bool json_output) {
  const RuntimeRecord mine{own_executable(), CORVANE_VERSION};
  auto record = read_runtime_record(config.state_dir);
  if (record && same_executable(record->executable, mine.executable) && record->version == mine.version)
    return answer(json_output, true, false);
  if (!record) {
    // Nothing was in use before: this one is the runtime from now on, and nothing switches.
    if (!write_runtime_record(config.state_dir, mine)) return fail(json_output, "internal", "The runtime could not be recorded.");
    return answer(json_output, true, false);
  }
  // A background service of another installation is not taken over without the user's word.
  auto service = read_service_record(config.state_dir);
  if (service && !same_executable(service->executable, record->executable) &&
      !same_executable(service->executable, mine.executable))
    return answer(json_output, false, true);
  if (auto host = probe_host(config); host && !runs_runtime(*host, mine) && !stop_host(config))
    return fail(json_output, "busy", "The running engine did not stop in time.");
  if (!write_runtime_record(config.state_dir, mine)) return fail(json_output, "internal", "The runtime could not be recorded.");
  if (service) {
    if (!write_service_record(config.state_dir, {mine.executable, own_channel()}) ||
        !ensure_service_running(config, mine.executable))
      return fail(json_output, "internal", "The background service did not restart.");
  }
  return answer(json_output, false, false);
}

}  // namespace

int runtime_command(const ServeConfig& config, const std::string& action, bool json_output) {
  if (int status = 0; command_fault(config.settings, "runtime", action, &status)) return status;
  if (action == "ensure") return ensure(config, json_output);
  return fail(json_output, "unsupported", "Unknown runtime action: " + action + ".");
}

}  // namespace corvane::engine
