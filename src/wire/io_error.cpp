#include "wire/io_error.hpp"

#include <cerrno>
#include <cstring>

namespace corvane {

namespace {

IoKind kind_of(int e) {
  switch (e) {
    case ENOENT: return IoKind::NotFound;
    case EACCES:
    case EPERM: return IoKind::PermissionDenied;
    case EAGAIN: return IoKind::WouldBlock;  // EWOULDBLOCK is the same value on Linux
    case ETIMEDOUT: return IoKind::TimedOut;
    case EINVAL: return IoKind::InvalidInput;
    case ECONNREFUSED: return IoKind::ConnectionRefused;
    case EPIPE: return IoKind::BrokenPipe;
    default: return IoKind::Other;
  }
}

}  // namespace

IoError IoError::from_errno(int e) {
  char buf[256];
  // GNU strerror_r returns the message, which may or may not live in buf.
  const char* msg = strerror_r(e, buf, sizeof buf);
  return {kind_of(e), std::string(msg) + " (os error " + std::to_string(e) + ")", e};
}

IoError IoError::from_errno(int e, const std::string& context) {
  IoError err = from_errno(e);
  err.text = context + ": " + err.text;
  return err;
}

}  // namespace corvane
