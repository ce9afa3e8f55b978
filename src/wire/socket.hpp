// Opening a verified connection to a private Unix-domain socket.
#pragma once

#include <sys/types.h>

#include <chrono>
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

}  // namespace corvane
