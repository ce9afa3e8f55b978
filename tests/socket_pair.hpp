// A connected pair of Unix stream sockets for the frame tests: `a` writes, `b` reads.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "wire/fd.hpp"

namespace corvane::test {

struct SocketPair {
  UniqueFd a, b;
  // With `read_guard`, a read on `b` gives up after that many seconds, so that a frame a reader
  // lost fails the test instead of being waited for without end.
  explicit SocketPair(int read_guard_seconds = 0) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    a.reset(fds[0]);
    b.reset(fds[1]);
    if (read_guard_seconds > 0) {
      timeval guard{read_guard_seconds, 0};
      ::setsockopt(b.get(), SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    }
  }
};

}  // namespace corvane::test
