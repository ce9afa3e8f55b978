// What the `service` and `runtime` command lines work on: the records they keep in the state
// directory, and the profile's running host, reached over its socket like any client would.
#pragma once

#include <optional>
#include <string>

#include "state/state.hpp"
#include "wire/frame.hpp"

namespace corvane::engine {

// The background service of a profile: a host that is not temporary, started by `service enable`
// from the executable named here and kept until `service disable`. Stored as service.json.
struct ServiceRecord {
  std::string executable;
  std::string channel;  // how that executable was installed
};

std::optional<ServiceRecord> read_service_record(const std::string& state_dir);
bool write_service_record(const std::string& state_dir, const ServiceRecord& record);
bool remove_service_record(const std::string& state_dir);

// This process's executable, canonical; and how it was installed: "mac-app" when it lies in an
// installed application prefix (<prefix>/libexec/corvane/ beside <prefix>/bin/corvane-desktop),
// else "manual".
std::string own_executable();
std::string own_channel();
// Equal canonical paths (or equal as given when either does not resolve).
bool same_executable(const std::string& a, const std::string& b);

// The welcome of the profile's running host, or none when no host answers.
std::optional<json> probe_host(const ServeConfig& config);
// Asks the running host to stop and waits (up to five seconds) until its lock is free.
bool stop_host(const ServeConfig& config);
// Starts a host that is not temporary from `executable` and waits (up to five seconds) until it
// answers.
bool start_service_host(const ServeConfig& config, const std::string& executable);

// Makes sure the background service host runs: a temporary host makes way for it (its clients
// reconnect to the service), then one is started from `executable` unless one runs already.
bool ensure_service_running(const ServeConfig& config, const std::string& executable);

// Writes `value` to standard output as one line of JSON.
void print_json(const json& value);

// `corvane service status|enable|disable [--if-owned] [--json]`; returns the exit status.
int service_command(const ServeConfig& config, const std::string& action, bool if_owned, bool json_output);
// `corvane runtime ensure [--json]`; returns the exit status.
int runtime_command(const ServeConfig& config, const std::string& action, bool json_output);

}  // namespace corvane::engine
