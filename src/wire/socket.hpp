// Opening a verified connection to a private Unix-domain socket.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "wire/fd.hpp"
#include "wire/io_error.hpp"
#include "wire/result.hpp"

namespace corvane {

inline constexpr std::chrono::seconds kDefaultReceiveTimeout{30};

// Connects to `path` after checking its directory is private to this user, and checks that the
// peer runs as this user. The socket is close-on-exec and has a 30-second receive time-out.
Result<UniqueFd, IoError> open_engine_socket(const std::string& path);

// Limits each single receive; zero means no limit.
Result<void, IoError> set_receive_timeout(int fd, std::chrono::milliseconds timeout);
// The user id of the process at the other end of a connected Unix socket.
Result<uid_t, IoError> peer_uid(int fd);

// Listens on a new socket at `path`, replacing whatever socket file was left there (the caller
// holds the lock that makes the place its own), with `mode` given to the file when set: the
// error's text when it cannot.
Result<UniqueFd, std::string> listen_at(const std::string& path, int backlog, std::optional<mode_t> mode = std::nullopt);

// Accepts the next connection waiting on `listener` when it comes from this user (one from anyone
// else is closed unanswered); an invalid descriptor when there was none or it was not this user's.
UniqueFd accept_own(int listener);

// What waiting for a connection came to.
enum class PeerWait {
  Peer,      // `peer` holds a connection from this user
  Nothing,   // the time ran out, a signal came, or the connection was not this user's (closed unanswered)
  Stopped,   // `stop_fd` turned readable, or waiting failed
};
// Waits on a listening socket for the next connection, up to `timeout_ms` (negative: without end)
// or until `stop_fd` turns readable. Only this user's connections are handed out.
PeerWait accept_own_peer(int listener, int stop_fd, int timeout_ms, UniqueFd& peer);

}  // namespace corvane
