/*
 * Makes both ends of a Unix-domain stream connection and keeps it within one user. The connecting
 * side checks the socket's directory, connects, compares the peer's user id with its own and sets
 * a receive time-out before handing out the descriptor. The listening side binds a path, then
 * waits on the listener together with a stop descriptor and passes on connections that meet the
 * same user id comparison.
 */
#include "wire/socket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "wire/paths.hpp"

namespace corvane {

Result<void, IoError> set_receive_timeout(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  // The split keeps tv_usec below one million: 1500 ms becomes 1 s and 500000 µs.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return err(IoError::from_errno(errno));
  return {};
}

Result<uid_t, IoError> peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return err(IoError::from_errno(errno));
  return cred.uid;
}

Result<UniqueFd, std::string> listen_at(const std::string& path, int backlog, std::optional<mode_t> mode) {
  sockaddr_un addr{};
  // The zeroed address supplies the terminating NUL, so a path as long as sun_path itself is
  // refused.
  if (path.size() >= sizeof addr.sun_path) return err("socket path too long: " + path);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return err(IoError::from_errno(errno, "socket").text);
  ::unlink(path.c_str());
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    return err(IoError::from_errno(errno, "bind " + path).text);
  // bind has created the file, and connections are refused until listen, so the mode is set before
  // anyone can connect.
  if (mode) ::chmod(path.c_str(), *mode);
  if (::listen(fd.get(), backlog) != 0) return err(IoError::from_errno(errno, "listen").text);
  return fd;
}

UniqueFd accept_own(int listener) {
  UniqueFd accepted(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  if (!accepted.valid()) return {};
  // Only this user may talk to us.
  auto uid = peer_uid(accepted.get());
  // A failed lookup counts as another user.
  if (!uid || *uid != ::geteuid()) return {};
  return accepted;
}

PeerWait accept_own_peer(int listener, int stop_fd, int timeout_ms, UniqueFd& peer) {
  pollfd fds[2] = {{listener, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  const int n = ::poll(fds, 2, timeout_ms);
  // After a signal the caller can simply wait again; other failures end the waiting.
  if (n < 0) return errno == EINTR ? PeerWait::Nothing : PeerWait::Stopped;
  // Tested before the listener, so a stop wins over a waiting connection; a hang-up or error on
  // `stop_fd` counts too.
  if (fds[1].revents != 0) return PeerWait::Stopped;
  if ((fds[0].revents & POLLIN) == 0) return PeerWait::Nothing;
  UniqueFd accepted = accept_own(listener);
  if (!accepted.valid()) return PeerWait::Nothing;
  peer = std::move(accepted);
  return PeerWait::Peer;
}

Result<UniqueFd, IoError> open_engine_socket(const std::string& path) {
  auto slash = path.rfind('/');
  // "/run/a/s" gives "/run/a", and "/s" gives "/".
  std::string dir = slash == std::string::npos ? "/" : slash == 0 ? "/" : path.substr(0, slash);
  if (auto r = check_private_dir(dir); !r) return err(std::move(r).error());

  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return err(IoError::make(IoKind::InvalidInput, "path must be shorter than SUN_LEN"));
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());

  // Linux has no no-SIGPIPE socket option: every send passes MSG_NOSIGNAL instead.
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return err(IoError::from_errno(errno));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    return err(IoError::from_errno(errno));
  auto uid = peer_uid(fd.get());
  if (!uid) return err(std::move(uid).error());
  if (*uid != ::geteuid()) return err(IoError::make(IoKind::PermissionDenied, "endpoint peer is a different user"));
  if (auto r = set_receive_timeout(fd.get(), kDefaultReceiveTimeout); !r) return err(std::move(r).error());
  return fd;
}

}  // namespace corvane
