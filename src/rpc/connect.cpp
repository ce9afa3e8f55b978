/*
 * Opens the local engine's socket and exchanges greetings on it, starting the engine when the
 * caller allows that. Each attempt opens the socket, writes one hello frame, reads one answer and
 * checks it field by field; only an accepted welcome becomes a connection. The frame reader that
 * read the welcome moves into the connection with the socket, so anything it still holds stays
 * with that stream. Failures are either final or retried with growing rests until a deadline.
 */
#include "rpc/connect.hpp"

#include <algorithm>

#include "rpc/engine_start.hpp"
#include "wire/paths.hpp"
#include "wire/socket.hpp"
#include "wire/version.hpp"

namespace corvane {

using namespace std::chrono_literals;

namespace {
// Compared with the clock only between attempts: it bounds the retrying and does not interrupt a
// read in progress.
constexpr auto kConnectDeadline = 10s;
constexpr auto kFirstDelay = 20ms;
constexpr auto kMaxDelay = 250ms;
}  // namespace

json hello_frame(const std::string& profile) {
  return {{"hello",
           {{"client", kClientName},
            {"clientVersion", kVersion},
            {"profile", profile},
            {"protocol", kProtocolVersion},
            {"supports",
             {"reply.parts", "library.changes", "library.active", "sync.receive", "groups.follow",
              "groups.follow.active", "groups.skill.agents"}}}}};
}

// An error object is looked for before the welcome, so the engine's own code reaches
// `connect_engine`, which retries on "engine_switching". An error without a string code counts as
// "protocol_violation".
RpcResult<WelcomeInfo> check_welcome(const json& answer, const std::string& expected_profile) {
  if (answer.is_object()) {
    if (auto e = answer.find("error"); e != answer.end() && e->is_object()) {
      EngineError ee{"protocol_violation", "", false};
      if (auto c = e->find("code"); c != e->end() && c->is_string()) ee.code = c->get<std::string>();
      if (auto m = e->find("message"); m != e->end() && m->is_string()) ee.message = m->get<std::string>();
      return err(RpcError::from_engine(std::move(ee)));
    }
  }
  auto w = answer.is_object() ? answer.find("welcome") : answer.end();
  if (!answer.is_object() || w == answer.end() || !w->is_object()) return err(RpcError::protocol("welcome frame is missing"));
  const json& welcome = *w;
  // `field` returns a reference, so the null for an absent key has to outlive the call. Absent and
  // wrongly typed keys then fail the same type checks.
  const json null;
  auto field = [&](const char* key) -> const json& {
    auto it = welcome.find(key);
    return it == welcome.end() ? null : *it;
  };

  auto protocol = as_unsigned(field("protocol"));
  if (!protocol) return err(RpcError::protocol("welcome missing protocol"));
  if (*protocol != kProtocolVersion)
    return err(RpcError::protocol("unsupported protocol version " + std::to_string(*protocol)));
  WelcomeInfo info;
  auto pid = as_unsigned(field("hostPid"));
  if (!pid) return err(RpcError::protocol("welcome missing hostPid"));
  info.host_pid = *pid;
  const json& caps = field("capabilities");
  if (!caps.is_array()) return err(RpcError::protocol("welcome missing capabilities"));
  for (auto& c : caps) {
    if (!c.is_string()) return err(RpcError::protocol("welcome capabilities must be strings"));
    info.capabilities.push_back(c.get<std::string>());
  }
  if (!field("session").is_string()) return err(RpcError::protocol("welcome missing session"));
  info.session = field("session").get<std::string>();
  if (!field("profile").is_string()) return err(RpcError::protocol("welcome missing profile"));
  info.profile = field("profile").get<std::string>();
  if (info.profile != expected_profile)
    return err(RpcError::protocol("wrong profile: expected " + expected_profile + ", got " + info.profile));
  // From here on the fields are optional: one that is absent or of another type leaves the
  // default, and the event cursor falls back to 0.
  if (field("hostVersion").is_string()) info.host_version = field("hostVersion").get<std::string>();
  if (field("libraryHome").is_string()) info.library_home = field("libraryHome").get<std::string>();
  info.event_cursor = as_unsigned(field("eventCursor")).value_or(0);
  if (field("temporary").is_boolean()) info.temporary = field("temporary").get<bool>();
  return info;
}

RpcResult<WelcomeInfo> handshake(int fd, FrameReader& inbox, const std::string& profile) {
  if (auto w = write_frame(fd, hello_frame(profile)); !w) return err(rpc_error_from_io(w.error()));
  auto answer = inbox.read(fd);
  if (!answer) return err(rpc_error_from_io(answer.error()));
  return check_welcome(*answer, profile);
}

RpcResult<std::string> engine_socket_path(const RpcOptions& o) {
  auto path = state_socket_path(o.profile, o.state_dir, o.runtime_dir);
  if (!path) return err(RpcError::transport(path.error()));
  return std::move(path).value();
}

RpcResult<EngineConnection> connect_engine(const RpcOptions& options, bool autostart, Clock& clock) {
  auto path = engine_socket_path(options);
  if (!path) return err(std::move(path).error());
  const auto deadline = clock.now() + kConnectDeadline;
  Clock::duration delay = kFirstDelay;
  bool started = false;
  for (;;) {
    {  // one attempt; its socket is closed before any start or sleep
      auto sock = open_engine_socket(*path);
      if (!sock) {
        // Final even with autostart, so this test comes before the one for `autostart`.
        if (sock.error().kind == IoKind::PermissionDenied) return err(RpcError::permission_denied(sock.error().text));
        if (!autostart) return err(RpcError::not_responding(sock.error().text));
      } else {
        FrameReader inbox;
        auto welcome = handshake(sock->get(), inbox, options.profile);
        if (welcome)
          return EngineConnection{options, std::move(welcome).value(), 1, std::move(sock).value(), autostart,
                                  std::move(inbox)};
        // Past the deadline the handshake's own error is returned, while a socket that still
        // cannot be opened ends in the timeout below.
        RpcError e = std::move(welcome).error();
        // A host that is still starting or switching closes on us; anything else is final.
        bool retry = autostart && (e.is(RpcErrorKind::Transport) || e.is_engine_code("engine_switching")) &&
                     clock.now() < deadline;
        if (!retry) return err(std::move(e));
      }
    }
    // Reached after a failed open and after a retryable handshake alike. Only `Started` sets the
    // flag; after any other successful outcome the next round calls `start_engine` again.
    if (!started) {
      auto st = start_engine(options);
      if (!st) return err(std::move(st).error());
      started = *st == StartOutcome::Started;
    }
    if (clock.now() >= deadline) return err(RpcError::timeout("timed out waiting for the local engine"));
    clock.sleep_for(delay);
    // The rests run 20, 40, 80, 160 and then 250 ms, as the cap cuts the doubled 320.
    delay = std::min<Clock::duration>(delay * 2, kMaxDelay);
  }
}

}  // namespace corvane
