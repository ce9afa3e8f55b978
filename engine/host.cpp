// The host family: the handshake's welcome and, later, status, events, scheduler and stop.
#include "host.hpp"

#include <unistd.h>

namespace corvane::engine {

void register_host_methods(MethodTable&) {
  // No host method is offered yet; the handshake below is all this family does for now.
}

// Checks the hello's shape, then protocol, then profile, and answers the first mismatch with an
// "error" object instead of a welcome.
json answer_hello(const EngineState& state, const MethodTable& table, const json& hello) {
  auto refuse = [](const char* code, std::string message) {
    return json{{"error", {{"code", code}, {"message", std::move(message)}}}};
  };
  auto h = hello.is_object() ? hello.find("hello") : hello.end();
  // is_object() is tested again first, so `h` is dereferenced only when it points at a real entry.
  if (!hello.is_object() || h == hello.end() || !h->is_object())
    return refuse("protocol_violation", "the first frame must be a hello");
  auto protocol = h->find("protocol");
  // The type is tested before get(), so a protocol sent as a string is refused and doesn't throw.
  if (protocol == h->end() || !protocol->is_number_integer() || protocol->get<std::int64_t>() != kHostProtocol)
    return refuse("unsupported_protocol", "this host speaks protocol " + std::to_string(kHostProtocol));
  auto profile = h->find("profile");
  // The profile must match exactly, because a host serves just one.
  if (profile == h->end() || !profile->is_string() || profile->get<std::string>() != state.config().profile)
    return refuse("wrong_profile", "this host serves profile " + state.config().profile);

  json welcome = {
      {"protocol", kHostProtocol},
      {"session", state.session()},
      {"profile", state.config().profile},
      {"hostVersion", CORVANE_VERSION},
      {"capabilities", table.capabilities()},
      {"hostPid", static_cast<std::uint64_t>(::getpid())},
      {"eventCursor", state.events().cursor()},
      {"temporary", state.config().temporary},
  };
  // Left out, not null, when no library home is configured.
  if (state.config().library_home) welcome["libraryHome"] = *state.config().library_home;
  return {{"welcome", std::move(welcome)}};
}

}  // namespace corvane::engine
