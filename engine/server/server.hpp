// The engine host: holds the profile's host.lock, listens on the socket, serves each client on a
// thread of its own, and (when temporary) ends after a stretch without clients.
#pragma once

#include <chrono>

#include "state/state.hpp"

namespace corvane::engine {

// Runs the host until a stop signal or, for a temporary host, idleness. Returns the exit status:
// 0 also when another host of this profile holds the lock.
int run_host(const ServeConfig& config);

// The same host inside the calling process, its waits on `clock`, until `stop_fd` turns readable
// (or it stops as above); then it hangs up on its clients and returns. For tests that move time.
int serve_in_process(const ServeConfig& config, Clock& clock, int stop_fd);

}  // namespace corvane::engine
