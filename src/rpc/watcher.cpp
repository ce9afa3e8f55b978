#include "rpc/watcher.hpp"

#include <pthread.h>
#include <sys/socket.h>

#include <mutex>

#include "rpc/request.hpp"
#include "wire/socket.hpp"

namespace corvane {

namespace {

void emit_updated(EventSink& sink, std::string_view reason, const json& about = json::object()) {
  json payload{{"reason", reason}};
  // The skill and the file the change concerns, where the engine's event names them: a page tells
  // a change to the document it shows from one elsewhere.
  if (about.is_object()) {
    if (auto id = about.find("id"); id != about.end() && id->is_string()) payload["skillId"] = *id;
    if (auto path = about.find("path"); path != about.end() && path->is_string()) payload["path"] = *path;
  }
  sink.emit(kUpdatedEvent, payload);
}

// The socket a stop must break: the watcher may be blocked reading the event stream for up to 95
// seconds. Requests are bounded by their own time-outs and are not broken off.
class Interrupter {
 public:
  void watch(int fd) {
    std::lock_guard lock(mu_);
    fd_ = fd;
  }
  void forget() { watch(-1); }
  void interrupt() {
    std::lock_guard lock(mu_);
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  }

 private:
  std::mutex mu_;
  int fd_ = -1;  // guarded by mu_
};

// Sleeps unless a stop was asked for; true when the pause was not cut short by one. A pause of the
// real clock is not broken off: a stop waits for it (only tests stop the watcher).
bool pause(Clock& clock, Clock::duration d, const std::stop_token& stop) {
  if (stop.stop_requested()) return false;
  clock.sleep_for(d);
  return !stop.stop_requested();
}

// Reads the event stream until it breaks.
void listen(EventSink& sink, EngineConnection& c, EventPosition& position, const std::stop_token& stop) {
  // Without it the last time-out stays.
  if (set_receive_timeout(c.socket.get(), kEventStreamTimeout)) c.receive_timeout = kEventStreamTimeout;
  while (!stop.stop_requested()) {
    auto frame = c.inbox.read(c.socket.get());
    if (!frame) return;
    if (!frame->is_object()) continue;
    if (auto cursor = as_unsigned(frame->value("cursor", json()))) {
      position.cursor = *cursor;
      position.cursor_known = true;
    }
    auto event = frame->find("event");
    if (event != frame->end() && event->is_string() && !event->get_ref<const std::string&>().empty() &&
        *event != "heartbeat")
      emit_updated(sink, event->get_ref<const std::string&>(), frame->value("data", json::object()));
  }
}

// Asks for the status every 5 seconds and signals a moved event position, until a request fails.
void poll(EventSink& sink, EngineConnection& c, EventPosition& position, Clock& clock, const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    auto status = engine_request(c, "status.snapshot", json::object(), clock);
    if (!status) return;
    if (auto cursor = status->is_object() ? as_unsigned(status->value("eventCursor", json())) : std::nullopt;
        cursor && (!position.cursor_known || *cursor != position.cursor)) {
      emit_updated(sink, "poll");
      position.cursor = *cursor;
      position.cursor_known = true;
    }
    if (!pause(clock, kPollInterval, stop)) return;
  }
}

}  // namespace

int next_backoff(int seconds) { return seconds < 8 ? seconds * 2 : kLastBackoff; }

void watch_engine_events(EventSink& sink, const RpcOptions& options, Clock& clock, std::stop_token stop) {
  EventPosition position;
  int backoff = kFirstBackoff;
  bool previous_failed = false;
  Interrupter interrupter;
  std::stop_callback on_stop(stop, [&] { interrupter.interrupt(); });

  while (!stop.stop_requested()) {
    const auto attempt = clock.now();
    auto connected = connect_engine(options, /*autostart=*/false, clock);
    if (!connected) {
      pause(clock, std::chrono::seconds(backoff), stop);
      backoff = next_backoff(backoff);
      previous_failed = true;
      continue;
    }
    EngineConnection& c = *connected;

    // A new engine session, or an engine found again after failed attempts: whatever happened in
    // between is unknown, so every view reloads.
    const bool new_session = position.session && *position.session != c.welcome.session;
    if (!position.session || new_session) {
      position.session = c.welcome.session;
      position.cursor_known = false;
    }
    if (new_session || previous_failed) emit_updated(sink, "resync");

    if (has_capability(c.welcome.capabilities, "scheduler"))
      (void)engine_request(c, "scheduler.set", {{"enabled", true}}, clock);

    if (has_capability(c.welcome.capabilities, "events")) {
      json params = json::object();
      if (position.cursor_known)
        params["since"] = {{"cursor", position.cursor}, {"session", *position.session}};
      if (auto subscribed = engine_request(c, "events.subscribe", std::move(params), clock)) {
        const json& r = *subscribed;
        if (auto cursor = r.is_object() ? as_unsigned(r.value("cursor", json())) : std::nullopt) {
          position.cursor = *cursor;
          position.cursor_known = true;
        }
        if (r.is_object() && r.value("resync", json()) == true) emit_updated(sink, "resync");
        // Requests may have moved the connection to a fresh socket; the one read from is watched.
        interrupter.watch(c.socket.get());
        if (stop.stop_requested()) interrupter.interrupt();  // a stop that came before the watch
        listen(sink, c, position, stop);
        interrupter.forget();
      }
    } else {
      poll(sink, c, position, clock, stop);
    }

    const auto lasted = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - attempt);
    if (lasted > kLongConnection) {
      backoff = kFirstBackoff;
    } else {
      pause(clock, std::chrono::seconds(backoff), stop);
      backoff = next_backoff(backoff);
    }
    previous_failed = false;
  }
}

std::jthread start_event_watcher(EventSink& sink, RpcOptions options, Clock& clock) {
  return std::jthread([&sink, options = std::move(options), &clock](std::stop_token stop) {
    pthread_setname_np(pthread_self(), kEventsThreadName);
    watch_engine_events(sink, options, clock, stop);
  });
}

}  // namespace corvane
