// The one sentence the user sees for a failed engine call. Diagnostic texts and engine error codes
// never reach the user; an engine message does, tidied, when its code has no sentence of its own.
#pragma once

#include <string>
#include <string_view>

#include "rpc/error.hpp"

namespace corvane {

// The sentence for a failure, chosen by its kind (and for engine errors by the code). Never empty.
std::string rpc_error_message(const RpcError& error);

// The sentence for an engine error: the code's own sentence, else the message tidied. Never empty.
std::string engine_error_message(std::string_view code, std::string_view message);

}  // namespace corvane
