/*
 * Words engine-call errors for logs and sorts socket I/O failures into the kinds that callers
 * branch on.
 */
#include "rpc/error.hpp"

namespace corvane {

const char* kind_name(RpcErrorKind kind) {
  switch (kind) {
    case RpcErrorKind::EngineNotFound: return "engine not found";
    case RpcErrorKind::NotResponding: return "not responding";
    case RpcErrorKind::PermissionDenied: return "permission denied";
    case RpcErrorKind::Timeout: return "timeout";
    case RpcErrorKind::Protocol: return "protocol";
    case RpcErrorKind::Engine: return "engine";
    case RpcErrorKind::Transport: return "transport";
  }
  // Reached only by a value outside the enumerators, since the switch returns for each of them.
  return "unknown";
}

std::string RpcError::describe() const {
  switch (kind) {
    case RpcErrorKind::EngineNotFound: return "engine not found: no engine executable was found";
    case RpcErrorKind::Engine: return "engine error " + engine.code + ": " + engine.message;
    // The two kinds above have no `text` when built by their factories, hence their own wording.
    default: return std::string(kind_name(kind)) + ": " + text;
  }
}

RpcError rpc_error_from_io(const IoError& e) {
  switch (e.kind) {
    case IoKind::PermissionDenied: return RpcError::permission_denied(e.text);
    case IoKind::WouldBlock:
    // A receive time-out set on a socket surfaces as EAGAIN, so WouldBlock counts as a time-out
    // too.
    case IoKind::TimedOut: return RpcError::timeout(e.text);
    case IoKind::InvalidData: return RpcError::protocol(e.text);
    default: return RpcError::transport(e.text);
  }
}

}  // namespace corvane
