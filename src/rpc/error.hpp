// Errors of engine calls: transport failures and the engine's own error answers, kept apart.
#pragma once

#include <string>

#include "wire/io_error.hpp"
#include "wire/result.hpp"

namespace corvane {

// The engine's own error answer.
struct EngineError {
  std::string code;
  std::string message;
  bool retryable = false;
};

enum class RpcErrorKind {
  EngineNotFound,    // no engine executable was found
  NotResponding,     // no engine reachable and none may be started, or it could not be started
  PermissionDenied,  // runtime directory not private, peer of another user, access failures
  Timeout,           // connect deadline passed, or a receive time-out expired
  Protocol,          // an answer broke the protocol
  Engine,            // the engine answered with an error
  Transport,         // every other I/O failure
};

// The outcome of a failed engine call. `text` is a diagnostic for every kind but Engine, which
// carries `engine`; neither is shown to the user as it stands.
struct RpcError {
  RpcErrorKind kind = RpcErrorKind::Transport;
  std::string text;
  EngineError engine;

  static RpcError engine_not_found() { return {RpcErrorKind::EngineNotFound, {}, {}}; }
  static RpcError not_responding(std::string t) { return {RpcErrorKind::NotResponding, std::move(t), {}}; }
  static RpcError permission_denied(std::string t) { return {RpcErrorKind::PermissionDenied, std::move(t), {}}; }
  static RpcError timeout(std::string t) { return {RpcErrorKind::Timeout, std::move(t), {}}; }
  static RpcError protocol(std::string t) { return {RpcErrorKind::Protocol, std::move(t), {}}; }
  static RpcError transport(std::string t) { return {RpcErrorKind::Transport, std::move(t), {}}; }
  static RpcError from_engine(EngineError e) { return {RpcErrorKind::Engine, {}, std::move(e)}; }

  bool is(RpcErrorKind k) const { return kind == k; }
  bool is_engine_code(std::string_view code) const { return kind == RpcErrorKind::Engine && engine.code == code; }
  // One line for logs and diagnostics, such as "timeout: timed out waiting for the local engine".
  std::string describe() const;
};

const char* kind_name(RpcErrorKind kind);

// Maps an I/O failure of the engine socket to the error an engine call returns.
RpcError rpc_error_from_io(const IoError& e);

template <class T>
using RpcResult = Result<T, RpcError>;

}  // namespace corvane
