// The host family: the handshake's welcome, the event stream, the scheduler switch and stopping.
#include "methods/host.hpp"

#include "core/faults.hpp"

#include <unistd.h>

#include <cstdlib>

#include "methods/method_table.hpp"
#include "sync/sync.hpp"

namespace corvane::engine {

namespace {

using namespace std::chrono_literals;

EngineError invalid_params(std::string message) { return {"invalid_params", std::move(message), false}; }

// Sends every event after `from` as it happens, and a heartbeat after each quiet interval, until
// the client goes away. Events that fell out of the log before they were sent become one "resync".
void stream_events(int fd, EngineState& state, std::uint64_t from) {
  // The log and the settings belong to `state` and are only referred to here, so `state` must
  // outlive the stream.
  const EventLog& log = state.events();
  const auto interval = state.settings().heartbeat;
  Clock& clock = state.clock();
  // The cursor up to which the client has been served. It moves past an event only once that event
  // is written, so the next read of the log goes on exactly there.
  std::uint64_t at = from;
  auto send = [fd, &state](const json& frame) {
    // Asked before each frame, so a heartbeat or a "resync" can be broken as well as an event. A
    // fault with "close" looks like a failed write to the loop below and ends the stream without
    // sending the frame.
    if (auto fault = take_fault(state.settings(), "stream")) {  // tests break the stream here
      fault_delay(*fault);
      if (fault->contains("close")) return false;
    }
    return write_frame(fd, frame).ok();
  };
  for (;;) {
    bool complete = true;
    auto events = log.since(at, &complete);
    if (!complete) {
      // Events that are still in the log after a gap are skipped too: if they end at cursor 30,
      // the client gets one "resync" with 30 and the stream goes on after it. With none left, the
      // log's own cursor is taken, so the next read does not find the same gap again.
      at = events.empty() ? log.cursor() : events.back().cursor;
      if (!send({{"cursor", at}, {"event", "resync"}})) return;
      continue;
    }
    for (auto& e : events) {
      if (!send({{"cursor", e.cursor}, {"event", e.kind}, {"data", e.data}})) return;
      at = e.cursor;
    }
    // Sending takes time, so the log is read again before any waiting, and a heartbeat goes out
    // only when there was nothing left to send.
    if (!events.empty()) continue;
    // When the wait ends because of a new event, the second half is not evaluated and the loop
    // reads the log. When the interval runs out, a heartbeat is sent, and its failed write is how
    // a vanished client is noticed while the log is quiet.
    if (!log.wait_after(clock, at, clock.now() + interval) &&
        !send({{"cursor", at}, {"event", "heartbeat"}}))
      return;
  }
}

Result<json, EngineError> subscribe(RequestContext& ctx, const json& params) {
  const EventLog& log = ctx.state.events();
  // Where the stream starts unless `since` can be honoured. It is read before the reply is built,
  // so an event logged between the two comes after `from` and is still sent.
  std::uint64_t from = log.cursor();
  bool resync = false;
  if (auto since = params.find("since"); since != params.end() && !since->is_null()) {
    if (!since->is_object()) return err(invalid_params("since must be an object with cursor and session"));
    auto cursor = as_unsigned(since->value("cursor", json()));
    auto session = since->find("session");
    if (!cursor || session == since->end() || !session->is_string())
      return err(invalid_params("since must be an object with cursor and session"));
    // The same host run and nothing dropped since then: the stream goes on where the client
    // left it. Otherwise the client has missed something it cannot be told about one by one.
    bool complete = false;
    // Only the flag is wanted; the stream reads the events again itself. With the log at 40,
    // cursor 38 of this session gives from 38 and no resync if nothing was dropped. Cursor 45, or
    // another session, leaves `complete` false: from stays 40 and resync is true.
    if (*session == ctx.state.session() && *cursor <= log.cursor()) (void)log.since(*cursor, &complete);
    if (complete) from = *cursor;
    else resync = true;
  }
  EngineState* state = &ctx.state;
  const int fd = ctx.fd();
  // Handed over instead of called, because stream_events returns only when the stream ends and the
  // reply below would wait for that. The callback takes copies of the descriptor, the pointer and
  // the cursor, and nothing of `ctx` itself.
  ctx.stream_after_reply([fd, state, from] { stream_events(fd, *state, from); });
  return json{{"cursor", from}, {"resync", resync}};
}

}  // namespace

void register_host_methods(MethodTable& table) {
  table.add("events.subscribe", subscribe);
  table.add("scheduler.set", [](RequestContext& ctx, const json& params) -> Result<json, EngineError> {
    auto enabled = params.find("enabled");
    if (enabled == params.end() || !enabled->is_boolean()) return err(invalid_params("enabled must be true or false"));
    ctx.state.set_scheduler_enabled(enabled->get<bool>());
    // Comes after the switch is stored, so that whatever wakes finds the new value.
    ctx.state.sync().wake();
    return json{{"enabled", ctx.state.scheduler_enabled()}};
  });
  table.add("service.stop", [](RequestContext& ctx, const json&) -> Result<json, EngineError> {
    ctx.state.request_stop();
    return json{{"stopping", true}};
  });
  table.offer("events");
  table.offer("scheduler");
}

json answer_hello(const EngineState& state, const MethodTable& table, const json& hello) {
  auto refuse = [](const char* code, std::string message) {
    return json{{"error", {{"code", code}, {"message", std::move(message)}}}};
  };
  // The checks go from the general to the particular and the first that fails gives the answer, so
  // a stopping host says so even to a malformed hello.
  if (state.stopping()) return refuse("engine_switching", "this host is stopping; connect again");
  auto h = hello.is_object() ? hello.find("hello") : hello.end();
  if (!hello.is_object() || h == hello.end() || !h->is_object())
    return refuse("protocol_violation", "the first frame must be a hello");
  // The type is tested before the value is taken, so "1" as text and 1.0 are refused just like
  // another number.
  auto protocol = h->find("protocol");
  if (protocol == h->end() || !protocol->is_number_integer() || protocol->get<std::int64_t>() != kHostProtocol)
    return refuse("unsupported_protocol", "this host speaks protocol " + std::to_string(kHostProtocol));
  auto profile = h->find("profile");
  if (profile == h->end() || !profile->is_string() || profile->get<std::string>() != state.config().profile)
    return refuse("wrong_profile", "this host serves profile " + state.config().profile);

  json welcome = {
      {"protocol", kHostProtocol},
      {"session", state.session()},
      {"profile", state.config().profile},
      {"hostVersion", CORVANE_VERSION},
      {"capabilities", table.capabilities()},
      {"hostPid", state.pid()},
      {"eventCursor", state.events().cursor()},
      {"temporary", state.config().temporary},
  };
  // The key is left out altogether when no library home is configured; it is never sent as null.
  if (state.config().library_home) welcome["libraryHome"] = *state.config().library_home;
  return {{"welcome", std::move(welcome)}};
}

}  // namespace corvane::engine
