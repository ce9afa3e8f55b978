// The engine's background service: asked about and switched through the engine's `service`
// command line, never over the socket; and the policy that turns it on once per run.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "rpc/command_line.hpp"
#include "rpc/error.hpp"
#include "wire/env.hpp"
#include "wire/profile.hpp"

namespace corvane {

struct ServiceStatus {
  bool available = false;        // built from an answer of the command ("ok" true)
  bool installed = false;
  bool owned_by_this_app = false;  // installed, and running the engine executable this application uses
  bool running = false;
  std::optional<std::string> other_owner;  // who installed it, when installed by someone else

  bool operator==(const ServiceStatus&) const = default;
};

// {available, installed, ownedByThisApp, running, otherOwner}, in that order.
nlohmann::ordered_json service_status_json(const ServiceStatus& status);

// The marker file that is present while the user has turned background sync off.
inline constexpr std::string_view kBackgroundSyncDisabledMarker = "desktop-background-sync-disabled";

// Runs `corvane service <action> --json` for the options and reads its answer. Actions: "status",
// "enable", "disable" (sent with --if-owned). The exit status is not consulted.
RpcResult<ServiceStatus> run_service_command(const RpcOptions& options, std::string_view action,
                                             const EnvLookup& env = process_env(), Clock& clock = system_clock());

// The arguments of that command line.
std::vector<std::string> service_command_args(const RpcOptions& options, std::string_view action,
                                              const EnvLookup& env = process_env());

// Reads the command's standard output; `engine` is the executable the command was run from.
RpcResult<ServiceStatus> parse_service_answer(std::string_view output, const std::string& engine);

// Names who installed a service that runs another executable.
std::string install_channel_label(const std::optional<std::string>& channel, const std::optional<std::string>& executable);

// Asks for the status and, when the service is not installed, `auto_enable` allows it, the user has
// not turned background sync off and CORVANE_NO_AUTO_SERVICE is unset, enables it. None when no
// status came back.
std::optional<ServiceStatus> ensure_background_service(const RpcOptions& options, bool auto_enable,
                                                       const EnvLookup& env = process_env(),
                                                       Clock& clock = system_clock());
// The same, for a caller passing the outcome of its claim.
inline std::optional<ServiceStatus> ensure_background_service_with_claim(const RpcOptions& options, bool claimed,
                                                                         const EnvLookup& env = process_env(),
                                                                         Clock& clock = system_clock()) {
  return ensure_background_service(options, claimed, env, clock);
}

// The right to let the policy enable the service automatically. Whoever asks first takes it; a
// taker whose attempt did not settle the service gives it back, so that a later attempt may take
// it; once kept, it stays taken for the rest of the run.
class ServiceClaim {
 public:
  // One compare-and-swap from false to true: true when this call took it.
  bool try_claim() {
    bool expected = false;
    return claimed_.compare_exchange_strong(expected, true);
  }
  // Only a caller whose try_claim returned true may give it back.
  void give_back() { claimed_.store(false); }
  bool taken() const { return claimed_.load(); }

 private:
  std::atomic<bool> claimed_{false};
};

}  // namespace corvane
