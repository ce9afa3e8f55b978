// The host family of methods and the handshake.
#pragma once

#include "methods/method_table.hpp"
#include "state/state.hpp"

namespace corvane::engine {

inline constexpr int kHostProtocol = 1;

// The answer to a client's first frame: a welcome, or an error when the hello is not one this
// host accepts (another protocol, another profile).
json answer_hello(const EngineState& state, const MethodTable& table, const json& hello);

}  // namespace corvane::engine
