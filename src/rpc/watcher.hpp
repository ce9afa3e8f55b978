// The engine event watcher: one long-lived connection that turns the engine's own changes into
// the change signal the pages reload on. It never starts an engine; it waits for one.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "rpc/event_sink.hpp"
#include "wire/clock.hpp"
#include "wire/profile.hpp"

namespace corvane {

inline constexpr const char* kEventsThreadName = "corvane-events";
static_assert(std::string_view(kEventsThreadName).size() <= 15, "Linux cuts thread names at 15 characters");

// Where the watcher is in the engine's event stream; kept across reconnections.
struct EventPosition {
  std::optional<std::string> session;  // the engine session the cursor belongs to
  std::uint64_t cursor = 0;
  bool cursor_known = false;
};

// Pauses after failed or short-lived attempts, in seconds: 1, 2, 4, 8, then 15 for good.
inline constexpr int kFirstBackoff = 1;
inline constexpr int kLastBackoff = 15;
// A connection that lasted longer than this (in whole seconds) is followed by a reconnect at once.
inline constexpr std::chrono::seconds kLongConnection{4};
inline constexpr std::chrono::seconds kPollInterval{5};

// The next pause after `seconds`.
int next_backoff(int seconds);

// Connects (without starting an engine), turns the scheduler on where offered, subscribes to the
// event stream from the last known position or polls the status every 5 seconds where there is
// none, and emits the change signal with its reason: the event's kind, "resync" or "poll". Runs
// until `stop` is requested (the application never requests it); a stop also breaks off a wait
// for the next event.
void watch_engine_events(EventSink& sink, const RpcOptions& options, Clock& clock = system_clock(),
                         std::stop_token stop = {});

// Starts watch_engine_events on the thread "corvane-events".
std::jthread start_event_watcher(EventSink& sink, RpcOptions options, Clock& clock = system_clock());

}  // namespace corvane
