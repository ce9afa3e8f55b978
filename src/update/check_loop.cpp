/*
 * Makes one update check, repeats such checks on a timer and asks a temporary engine to stop. The
 * loop gets its attempt and clock from outside, and check_once can serve as the attempt once its
 * settings are bound.
 */
#include "update/check_loop.hpp"

#include "rpc/connect.hpp"
#include "rpc/request.hpp"

namespace corvane::update {

Result<std::optional<UpdateInfo>, std::string> check_once(const UpdaterSettings& settings) {
  auto updater = Updater::build(settings);
  if (!updater) return err(updater.error());
  auto found = updater->check();
  if (!found) return err(found.error());
  if (!*found) return std::optional<UpdateInfo>();
  return std::optional<UpdateInfo>((*found)->info);
}

void update_check_loop(EventSink& sink, const CheckAttempt& attempt, Clock& clock, std::stop_token stop) {
  clock.sleep_for(kFirstCheckDelay);
  while (!stop.stop_requested()) {
    auto found = attempt();
    if (found && *found) sink.emit(kUpdateAvailableEvent, update_info_json(**found));
    // Tested again because an attempt can take long: a stop asked for meanwhile returns here and
    // not after another six hours.
    if (stop.stop_requested()) return;
    clock.sleep_for(kCheckInterval);
  }
}

void stop_temporary_engine(const RpcOptions& options, Clock& clock) {
  auto connection = connect_engine(options, /*autostart=*/false, clock);
  if (!connection || !connection->welcome.temporary) return;
  (void)engine_request(*connection, "service.stop", json::object(), clock);
}

}  // namespace corvane::update
