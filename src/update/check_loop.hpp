// The background update check: shortly after start, then every six hours, it tells the pages when
// an update is available. Failures stay silent; the next attempt comes on schedule.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "rpc/event_sink.hpp"
#include "update/updater.hpp"
#include "wire/clock.hpp"
#include "wire/profile.hpp"

namespace corvane::update {

inline constexpr std::string_view kUpdateAvailableEvent = "corvane://update-available";
inline constexpr const char* kUpdatesThreadName = "corvane-updates";
static_assert(std::string_view(kUpdatesThreadName).size() <= 15, "Linux cuts thread names at 15 characters");

inline constexpr std::chrono::seconds kFirstCheckDelay{8};
// Between the end of one attempt and the start of the next.
inline constexpr std::chrono::seconds kCheckInterval{21600};

// One attempt: build the updater and check. An error means the attempt failed.
using CheckAttempt = std::function<Result<std::optional<UpdateInfo>, std::string>()>;

// Builds an updater from `settings` and checks with it.
Result<std::optional<UpdateInfo>, std::string> check_once(const UpdaterSettings& settings);

// Waits 8 seconds, then runs `attempt`; an update is emitted as kUpdateAvailableEvent {version,
// notes}; then waits 21,600 seconds and runs it again, for as long as no stop is asked for (the
// application never asks; a stop does not cut a wait short).
void update_check_loop(EventSink& sink, const CheckAttempt& attempt, Clock& clock = system_clock(),
                       std::stop_token stop = {});

// Asks a running temporary engine (one this application started on demand) to stop. Connects
// without starting an engine; an engine that is not temporary, such as the background service,
// gets no request. Never fails.
void stop_temporary_engine(const RpcOptions& options, Clock& clock = system_clock());

}  // namespace corvane::update
