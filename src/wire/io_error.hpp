// I/O failures of the engine socket, classified by kind so callers can map them to their own errors.
#pragma once

#include <string>

namespace corvane {

enum class IoKind {
  NotFound,
  PermissionDenied,
  WouldBlock,
  TimedOut,
  InvalidData,
  InvalidInput,
  UnexpectedEof,
  WriteZero,
  ConnectionRefused,
  BrokenPipe,
  Other,
};

struct IoError {
  IoKind kind = IoKind::Other;
  std::string text;  // display text; for system errors "<message> (os error <n>)"
  int os_error = 0;  // errno, or 0 when the error did not come from the system

  static IoError make(IoKind kind, std::string text) { return {kind, std::move(text), 0}; }
  // The error for errno value `e`, with the system's message and number.
  static IoError from_errno(int e);
  // from_errno with a context prefix: "<context>: <message> (os error <n>)".
  static IoError from_errno(int e, const std::string& context);
};

}  // namespace corvane
