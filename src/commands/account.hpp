// The account commands' own parts: the default device name, the browser sign-in's waiter, and what
// the commands take from the desktop (the browser, a clock, a way to start the waiter), which tests
// replace.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/open_url.hpp"
#include "commands/registry.hpp"
#include "wire/clock.hpp"
#include "wire/env.hpp"

namespace corvane::commands {

// The sign-in-finished event: {attemptId, state, message}.
inline constexpr std::string_view kSignInFinishedEvent = "corvane://sign-in-finished";

// The three permissions a browser approval can grant.
bool is_grant(std::string_view grant);

// The name this computer signs in and pairs under: COMPUTERNAME, else HOSTNAME, else the system's
// host name, each trimmed and cut to 100 characters; "My computer" when none has a name.
std::string default_device_name(const EnvLookup& env, const std::function<std::string()>& system_name);
std::string default_device_name();

// The two sentences of each kind of attempt.
struct WaitTexts {
  std::string_view timed_out;
  std::string_view not_finished;
};
inline constexpr WaitTexts kSignInTexts{"Sign-in timed out. Try again.", "Sign-in didn't finish. Try again."};
inline constexpr WaitTexts kApprovalTexts{"Permission approval timed out. Try again.",
                                          "Permission approval didn't finish. Try again."};

// How an attempt ended: "complete", "cancelled" or "failed" (with the sentence).
struct WaitOutcome {
  std::string attempt_id;
  std::string state;
  std::optional<std::string> message;
};

// How long the waiter waits for an attempt, and how long each poll asks the engine to hold on.
inline constexpr std::chrono::seconds kAttemptDeadline{300};
inline constexpr int kPollSeconds = 30;

// Long-polls the engine until the attempt ends or the deadline passes; every poll on a fresh
// connection, one right after the other. The deadline is tested before each poll only.
WaitOutcome wait_for_auth_attempt(const RpcOptions& options, const std::string& attempt_id, const WaitTexts& texts,
                                  Clock& clock);

// The end of an attempt: clears the slot when it still holds this attempt, then tells every window.
void finish_auth_attempt(AppState& state, EventSink& events, const WaitOutcome& outcome);

struct AccountServices {
  BrowserLauncher browser = default_browser();
  Clock* clock = &system_clock();
  // Runs the waiter; nothing ever waits for it.
  std::function<void(std::function<void()>)> start_waiter;
  std::function<std::string()> device_name = [] { return default_device_name(); };
};

// The desktop's services: the default browser, the system clock, a detached thread per waiter.
AccountServices default_account_services();

void register_account_commands(CommandTable& table, AccountServices services);

}  // namespace corvane::commands
