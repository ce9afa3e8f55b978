// The start-up runtime check: once per run, the engine of an installed application is asked to
// ensure its runtime; then the background-service policy runs. Both on the warm-up thread.
#pragma once

#include <chrono>
#include <mutex>
#include <string_view>

#include "rpc/event_sink.hpp"
#include "rpc/service.hpp"

namespace corvane {

// Fifteen characters at most: Linux cuts thread names there.
inline constexpr const char* kWarmUpThreadName = "corvane-warmup";
inline constexpr const char* kRuntimeEnsureThreadName = "corvane-runtime";
static_assert(std::string_view(kWarmUpThreadName).size() <= 15 && std::string_view(kRuntimeEnsureThreadName).size() <= 15);

// How long the check waits for the front end's first snapshot, and how long the runtime command
// may take before the pages are told that the engine is switching.
inline constexpr std::chrono::milliseconds kStartupReadyWait{800};
inline constexpr std::chrono::milliseconds kSwitchingAnnouncement{250};

// Becomes true once, when the front end's first snapshot has set the tray tooltip.
class StartupReady {
 public:
  void mark_ready() {
    std::lock_guard lock(mu_);
    ready_ = true;
  }
  bool ready() const {
    std::lock_guard lock(mu_);
    return ready_;
  }
  // Returns once ready, or when `limit` has passed on `clock` (checked every 10 ms).
  void wait(Clock::duration limit, Clock& clock) const;

 private:
  mutable std::mutex mu_;
  bool ready_ = false;  // guarded by mu_
};

// The last known background-service status, shared by the snapshot, the toggle and the check.
class SharedServiceStatus {
 public:
  void store(const ServiceStatus& status) {
    std::lock_guard lock(mu_);
    status_ = status;
  }
  ServiceStatus load() const {
    std::lock_guard lock(mu_);
    return status_;
  }

 private:
  mutable std::mutex mu_;
  ServiceStatus status_;  // guarded by mu_
};

// Whether `engine` is the engine of an installed application: <prefix>/libexec/corvane/corvane
// with the application at <prefix>/bin/corvane-desktop (names as found, not resolved), by the same
// rule as the updater's install folder, so the build tree is no installed copy.
bool engine_in_install_prefix(const std::string& engine);

// Runs `corvane runtime ensure --json` for the engine of an installed application. True when the
// runtime was switched; every failure (no such engine, CORVANE_NO_AUTO_RUNTIME set, the command
// failed, ran past its limit, or answered otherwise) counts as not switched.
bool run_runtime_ensure(const RpcOptions& options, const EnvLookup& env = process_env(),
                        Clock& clock = system_clock());

// The whole check, the body of the warm-up thread: waits up to 800 ms for `ready` (skipped when
// null), runs the runtime command on a thread of its own and announces the switch while it takes
// longer than 250 ms, runs the background-service policy under `claim` (storing a status that came
// back in `cache`, giving the claim back when none did), and emits an update when the runtime was
// switched.
void ensure_runtime_at_startup(EventSink& sink, const RpcOptions& options, const StartupReady* ready,
                               ServiceClaim& claim, SharedServiceStatus& cache, const EnvLookup& env = process_env(),
                               Clock& clock = system_clock());

// Runs ensure_runtime_at_startup on the detached thread "corvane-warmup". What it is given by
// reference must live for the rest of the run (the application state does). False when no thread
// could be started.
bool start_startup_check(EventSink& sink, RpcOptions options, const StartupReady* ready, ServiceClaim& claim,
                         SharedServiceStatus& cache);

}  // namespace corvane
