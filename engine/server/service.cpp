// `corvane service`: the profile's background service, a host that is not temporary and keeps
// running after the application ends. Its record lies in the state directory.
#include <iostream>

#include "core/faults.hpp"
#include "server/installation.hpp"

namespace corvane::engine {

namespace {

// Reports, turns on and turns off the profile's background service, whose state is two separate
// things: the record in the state directory and the host that answers on the profile's socket.
// Enabling writes the record and then starts the host; disabling removes the record and then stops
// it. Both finish by reading the state afresh, so the caller gets what was found, not what was
// asked for.
json service_status(const ServeConfig& config) {
  auto record = read_service_record(config.state_dir);
  bool running = false;
  // Without a record nothing is probed and a host that answers does not count as the service. A
  // welcome that lacks "temporary" is taken as temporary, hence not running.
  if (record)
    if (auto welcome = probe_host(config)) running = welcome->value("temporary", true) == false;
  return {{"installed", record.has_value()},
          {"running", running},
          {"executable", record ? json(record->executable) : json(nullptr)},
          {"owner", record ? json{{"channel", record->channel}} : json(nullptr)}};
}

int answer(bool json_output, const json& result) {
  if (json_output) print_json({{"ok", true}, {"result", result}});
  else
    std::cout << "background service: " << (result["installed"] == true ? "installed" : "not installed") << ", "
              << (result["running"] == true ? "running" : "not running") << '\n';
  return 0;
}

int fail(bool json_output, const std::string& code, const std::string& message) {
  if (json_output) print_json({{"ok", false}, {"error", {{"code", code}, {"message", message}}}});
  else std::cerr << "corvane: " << message << '\n';
  return 1;
}

int enable(const ServeConfig& config, bool json_output) {
  const std::string exe = own_executable();
  // A record of this same executable passes, so enabling twice is harmless.
  if (auto record = read_service_record(config.state_dir); record && !same_executable(record->executable, exe))
    return fail(json_output, "forbidden", "The background service belongs to another Corvane installation.");
  // Recorded before the start: `corvane serve --temporary` reads this record, and stays on as the
  // service when it names its own executable.
  if (!write_service_record(config.state_dir, {exe, own_channel()}))
    return fail(json_output, "internal", "The background service could not be recorded.");
  if (!ensure_service_running(config, exe)) return fail(json_output, "internal", "The background service did not start.");
  return answer(json_output, service_status(config));
}

int disable(const ServeConfig& config, bool if_owned, bool json_output) {
  auto record = read_service_record(config.state_dir);
  // With nothing to remove, or with --if-owned and another installation's record, this succeeds
  // with exit status 0 and changes nothing. Without --if-owned, another installation's service is
  // turned off too.
  if (!record || (if_owned && !same_executable(record->executable, own_executable())))
    return answer(json_output, service_status(config));
  // Removed before the host stops, so a temporary host started in between is not turned into a
  // lasting one.
  if (!remove_service_record(config.state_dir))
    return fail(json_output, "internal", "The background service record could not be removed.");
  // A temporary host is left running, since it serves the application and not the service.
  if (auto welcome = probe_host(config); welcome && welcome->value("temporary", true) == false && !stop_host(config))
    return fail(json_output, "busy", "The background service did not stop in time.");
  return answer(json_output, service_status(config));
}

}  // namespace

int service_command(const ServeConfig& config, const std::string& action, bool if_owned, bool json_output) {
  if (int status = 0; command_fault(config.settings, "service", action, &status)) return status;
  if (action == "status") return answer(json_output, service_status(config));
  if (action == "enable") return enable(config, json_output);
  if (action == "disable") return disable(config, if_owned, json_output);
  return fail(json_output, "unsupported", "Unknown service action: " + action + ".");
}

}  // namespace corvane::engine
