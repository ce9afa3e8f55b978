// A switch for tests only: CORVANE_ENGINE_FAULTS names a JSON file of rules that make this engine
// misbehave on purpose (answer with an error, wait, hang up mid-frame, send garbage or frames of
// the test's choosing, hide capabilities, print a given command-line answer). Without the variable
// nothing here does anything. The file is read afresh at every use, so a test can change the rules
// while the engine runs; a rule with "times" counts down in the file itself.
//
//   {"rules": [{"on": "request", "method": "library.list", "times": 3,
//               "error": {"code": "engine_switching", "message": "", "retryable": true}}]}
//
// Keys of a rule: "on" ("request" by default, "hello", "stream" (each frame of an event stream),
// "service", "runtime", "sync" with the method "pushed": a sync pass just after the account took
// a change, where "exit" ends the engine at once with that status); "method" (requests:
// only that method); "times" (applies that often, then no more); "untilMs" (applies until that
// time, milliseconds since the epoch); and what it does: "delayMs", "error", "close" ("midFrame"
// or "beforeReply"), "garbage" (a frame body sent as it is), "frames" (frames sent instead of the
// reply, with the string "$id" replaced by the request's id), "echo" (the reply's result is the
// request's method and params), "appendEvents" (kinds appended to
// the event log before the reply), "hideCapabilities" (hello), "stdout", "exit", "hang"
// (command lines).
#pragma once

#include <optional>
#include <string>

#include "core/settings.hpp"
#include "wire/frame.hpp"

namespace corvane::engine {

// The first rule that applies to `on` (and `method`), counted as used; none without the switch.
std::optional<json> take_fault(const Settings& settings, const std::string& on, const std::string& method = {});

// Replaces every string "$id" in `frame` by `id`.
json with_request_id(json frame, std::uint64_t id);

// Waits for the rule's "delayMs", if any.
void fault_delay(const json& rule);

// The switch's effects on a command line (`on` "service" or "runtime", `action` as the "method"):
// wait, hang for good, or print the rule's "stdout" and give its "exit" status. True when the
// command's answer was given here.
bool command_fault(const Settings& settings, const std::string& on, const std::string& action, int* status);

}  // namespace corvane::engine
