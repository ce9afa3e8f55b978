// Where the engine connection's background work sends the events that the pages hear.
#pragma once

#include <string_view>

#include "wire/frame.hpp"

namespace corvane {

// The one change signal: every view reloads its snapshot when it hears it. Payload {"reason"}.
inline constexpr std::string_view kUpdatedEvent = "corvane://updated";
// The start-up runtime check is taking long. Payload {"switching": true}, later false.
inline constexpr std::string_view kRuntimeSwitchingEvent = "corvane://runtime-switching";

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Delivers `event` with `payload` to every window. Must not throw; a failed delivery is dropped.
  virtual void emit(std::string_view event, const json& payload) = 0;
};

}  // namespace corvane
