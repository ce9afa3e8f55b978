/*
 * Runs the engine's `service` subcommand as a child process and turns its standard output into a
 * ServiceStatus or an RpcError. A call passes from ensure_background_service to
 * run_service_command, which finds the engine, builds the arguments, runs them and hands the
 * output to parse_service_answer. The path of the engine that ran goes along, because ownership is
 * decided by comparing it with the executable the answer reports. No state is kept here, so each
 * call asks the engine anew.
 */
#include "rpc/service.hpp"

#include <sys/stat.h>

#include <filesystem>

#include "rpc/engine_start.hpp"
#include "wire/frame.hpp"
#include "wire/paths.hpp"

namespace corvane {

namespace {

namespace fs = std::filesystem;

// Only the bytes A to Z change, whatever the locale, so the UTF-8 bytes of a path pass through
// intact.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Canonical paths see through symbolic links but need both files to exist. If either lookup fails,
// the names are compared as written, then by path elements, where "/usr//bin/x" equals
// "/usr/bin/x".
bool same_executable(const std::string& a, const std::string& b) {
  std::error_code ea, eb;
  auto ca = fs::canonical(a, ea);
  auto cb = fs::canonical(b, eb);
  if (!ea && !eb) return ca == cb;
  return a == b || fs::path(a) == fs::path(b);
}

// The pointer leads into `object` and is valid only as long as that lives. A value that is no
// object gives null, so lookups need no type check first.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Strict on type: the string "true" and the number 1 both count as false.
bool is_true(const json* v) { return v && v->is_boolean() && v->get<bool>(); }

std::optional<std::string> text_of(const json* v) {
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

}  // namespace

nlohmann::ordered_json service_status_json(const ServiceStatus& s) {
  nlohmann::ordered_json out;
  out["available"] = s.available;
  out["installed"] = s.installed;
  out["ownedByThisApp"] = s.owned_by_this_app;
  out["running"] = s.running;
  out["otherOwner"] = s.other_owner ? nlohmann::ordered_json(*s.other_owner) : nlohmann::ordered_json(nullptr);
  return out;
}

std::string install_channel_label(const std::optional<std::string>& channel,
                                  const std::optional<std::string>& executable) {
  // A channel named by the engine outranks the path, and an unknown one is shown as it came.
  if (channel && !channel->empty()) {
    if (*channel == "homebrew") return "Homebrew";
    if (*channel == "scoop") return "Scoop";
    if (*channel == "mac-app") return "another copy of Corvane";
    if (*channel == "install-script" || *channel == "manual") return "the Corvane command-line tool";
    return *channel;
  }
  // Lower case lets "/opt/homebrew/Cellar/corvane" match "/cellar/". A missing executable becomes
  // an empty path and falls through to the last label.
  const std::string path = ascii_lower(executable.value_or(""));
  if (path.find("/cellar/") != std::string::npos || path.find("/homebrew/opt/") != std::string::npos) return "Homebrew";
  if (path.find("\\scoop\\") != std::string::npos || path.find("/scoop/") != std::string::npos) return "Scoop";
  return "the Corvane command-line tool";
}

RpcResult<ServiceStatus> parse_service_answer(std::string_view output, const std::string& engine) {
  auto answer = parse_body(output);
  if (!answer) return err(RpcError::protocol("service command returned invalid JSON"));
  const json& a = *answer;
  if (!is_true(member(a, "ok"))) {
    const json* error = member(a, "error");
    // These values stand when the answer has no error object or its fields are not strings.
    EngineError e{"internal", "", false};
    if (auto code = text_of(error ? member(*error, "code") : nullptr)) e.code = *code;
    if (auto message = text_of(error ? member(*error, "message") : nullptr)) e.message = *message;
    return err(RpcError::from_engine(std::move(e)));
  }
  const json* result = member(a, "result");
  // A missing result is read as JSON null, so the status comes out available but neither installed
  // nor running.
  const json none;
  const json& r = result ? *result : none;
  ServiceStatus s;
  s.available = true;
  s.installed = is_true(member(r, "installed"));
  s.running = is_true(member(r, "running"));
  const json* owner = member(r, "owner");
  const auto channel = text_of(owner ? member(*owner, "channel") : nullptr);
  const auto executable = text_of(member(r, "executable"));
  // The same executable without an installed service leaves both ownership fields unset. An
  // installed service that reports no executable goes to the other branch and is labelled by its
  // channel.
  if (executable && same_executable(*executable, engine)) {
    s.owned_by_this_app = s.installed;
  } else if (s.installed) {
    s.other_owner = install_channel_label(channel, executable);
  }
  return s;
}

std::vector<std::string> service_command_args(const RpcOptions& options, std::string_view action, const EnvLookup& env) {
  std::vector<std::string> args = {"service", std::string(action), "--profile", options.profile, "--json"};
  if (action == "disable") args.push_back("--if-owned");
  // The tail begins with the profile, given above already.
  auto tail = engine_command_tail(options, env);
  // Skipping two elements relies on the tail starting with the profile option and its value; a
  // change to engine_command_tail must keep that order.
  args.insert(args.end(), tail.begin() + 2, tail.end());
  return args;
}

RpcResult<ServiceStatus> run_service_command(const RpcOptions& options, std::string_view action, const EnvLookup& env,
                                             Clock& clock) {
  auto engine = find_engine_binary(current_exe_dir(), env);
  if (!engine) return err(RpcError::engine_not_found());
  auto run = run_command_line(*engine, service_command_args(options, action, env), clock);
  if (!run) return err(RpcError::not_responding("could not run service command: " + run.error().text));
  return parse_service_answer(run->standard_output, *engine);
}

std::optional<ServiceStatus> ensure_background_service(const RpcOptions& options, bool auto_enable,
                                                       const EnvLookup& env, Clock& clock) {
  auto status = run_service_command(options, "status", env, clock);
  if (!status) return std::nullopt;
  if (status->installed || !auto_enable) return *status;
  struct stat st;
  // The marker's presence alone counts, not its contents. A stat that fails for any reason reads
  // as not turned off.
  const bool user_turned_off = ::stat(join_path(options.state_dir, kBackgroundSyncDisabledMarker).c_str(), &st) == 0;
  if (user_turned_off || env("CORVANE_NO_AUTO_SERVICE")) return *status;
  auto enabled = run_service_command(options, "enable", env, clock);
  // If enabling fails, the caller still gets the earlier status, with `installed` false, rather
  // than none.
  return enabled ? *enabled : *status;
}

}  // namespace corvane
