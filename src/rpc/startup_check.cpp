/*
 * Runs the engine's runtime command at start-up, tells the pages about a slow switch, then applies
 * the background-service policy. start_startup_check detaches the outer thread, and
 * ensure_runtime_at_startup starts a second one for the command, so that it can watch the time
 * while the command runs. The outcome comes back through a promise and future polled on the given
 * clock. The policy starts only once that outcome is known.
 */
#include "rpc/startup_check.hpp"

#include <pthread.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <thread>

#include "rpc/engine_start.hpp"
#include "wire/install_layout.hpp"

namespace corvane {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kStep = 10ms;

// Waits for `result` for up to `limit` on `clock`; none when it did not come in time.
std::optional<bool> wait_for_result(std::future<bool>& result, std::optional<Clock::duration> limit, Clock& clock) {
  // Without a limit the loop ends only when the future is ready.
  const auto start = clock.now();
  for (;;) {
    // The zero wait only polls, leaving the passing of time to `clock`. Polling before the limit
    // check means a result that is ready just at the limit still counts.
    if (result.wait_for(0s) == std::future_status::ready) {
      try {
        return result.get();
      } catch (const std::future_error&) {
        return false;  // the thread ended without an answer
      }
    }
    if (limit && clock.now() - start >= *limit) return std::nullopt;
    clock.sleep_for(kStep);
  }
}

}  // namespace

void StartupReady::wait(Clock::duration limit, Clock& clock) const {
  const auto start = clock.now();
  while (!ready()) {
    const auto waited = clock.now() - start;
    if (waited >= limit) return;
    // The last sleep is shortened to end on the limit: 25 ms gives sleeps of 10, 10 and 5.
    clock.sleep_for(std::min<Clock::duration>(kStep, limit - waited));
  }
}

bool engine_in_install_prefix(const std::string& engine) { return install_prefix_of_engine(engine).has_value(); }

bool run_runtime_ensure(const RpcOptions& options, const EnvLookup& env, Clock& clock) {
  if (env("CORVANE_NO_AUTO_RUNTIME")) return false;
  auto engine = find_engine_binary(current_exe_dir(), env);
  if (!engine || !engine_in_install_prefix(*engine)) return false;
  std::vector<std::string> args = {"runtime", "ensure", "--json"};
  for (auto& a : engine_command_tail(options, env)) args.push_back(std::move(a));
  auto run = run_command_line(*engine, args, clock);
  if (!run || run->exit_status != 0) return false;
  auto answer = parse_body(run->standard_output);
  if (!answer || !answer->is_object()) return false;
  auto ok = answer->find("ok");
  if (ok == answer->end() || *ok != true) return false;
  auto result = answer->find("result");
  // A successful answer without a result object counts as switched.
  if (result == answer->end() || !result->is_object()) return true;
  auto flag = [&](const char* key) {
    auto it = result->find(key);
    return it != result->end() && *it == true;
  };
  // Either flag set to true means no switch took place; an absent flag counts as false, so an
  // empty result object gives true.
  if (flag("current")) return false;
  return !flag("needsConfirmation");
}

void ensure_runtime_at_startup(EventSink& sink, const RpcOptions& options, const StartupReady* ready,
                               ServiceClaim& claim, SharedServiceStatus& cache, const EnvLookup& env, Clock& clock) {
  if (ready) ready->wait(kStartupReadyWait, clock);

  std::promise<bool> promise;
  // The future must be taken before the promise moves into the lambda.
  std::future<bool> result = promise.get_future();
  try {
    // Options and environment are copied because the thread is detached; `clock` is a reference
    // and must outlive it.
    std::thread([promise = std::move(promise), options, env, &clock]() mutable {
      pthread_setname_np(pthread_self(), kRuntimeEnsureThreadName);
      promise.set_value(run_runtime_ensure(options, env, clock));
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the promise is gone with the lambda, and the result reads as not switched.
  }
  bool switched;
  // An answer within 250 ms sends no switching events; a later one sends the pair, true and then
  // false.
  if (auto quick = wait_for_result(result, Clock::duration(kSwitchingAnnouncement), clock)) {
    switched = *quick;
  } else {
    sink.emit(kRuntimeSwitchingEvent, {{"switching", true}});
    switched = wait_for_result(result, std::nullopt, clock).value_or(false);
    sink.emit(kRuntimeSwitchingEvent, {{"switching", false}});
  }

  // Without the claim the status is still asked for and cached, but nothing is enabled. Any status
  // that comes back keeps the claim, even if enabling failed.
  const bool claimed = claim.try_claim();
  if (auto status = ensure_background_service(options, claimed, env, clock)) cache.store(*status);
  else if (claimed) claim.give_back();

  // Sent after the cache is filled, so a page reloading on it can find the new service status.
  if (switched) sink.emit(kUpdatedEvent, {{"reason", "runtime.ensure"}});
}

bool start_startup_check(EventSink& sink, RpcOptions options, const StartupReady* ready, ServiceClaim& claim,
                         SharedServiceStatus& cache) {
  try {
    // The options are moved in, so the caller's copy may go.
    std::thread([&sink, options = std::move(options), ready, &claim, &cache] {
      pthread_setname_np(pthread_self(), kWarmUpThreadName);
      ensure_runtime_at_startup(sink, options, ready, claim, cache);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace corvane
