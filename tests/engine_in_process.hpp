// The stand-in engine's host run inside the test process on a clock the test moves, for the tests
// of what the engine does after a while: the test says when the while has passed.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "rpc/connect.hpp"
#include "server/server.hpp"
#include "support.hpp"

namespace corvane::test {

// Time moves only when the test moves it; waits end when it has moved past their deadline.
class ManualClock final : public Clock {
 public:
  time_point now() override {
    std::lock_guard lock(mu_);
    return now_;
  }
  void sleep_for(duration d) override {
    const auto until = now() + d;
    while (now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  bool wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, time_point deadline,
                  const std::function<bool()>& done) override {
    // Whoever makes `done` true notifies `cv`; the clock moving does not, so look again often.
    for (;;) {
      if (done()) return true;
      if (now() >= deadline) return false;
      cv.wait_for(lock, std::chrono::milliseconds(2));
    }
  }
  void advance(duration d) {
    std::lock_guard lock(mu_);
    now_ += d;
  }

 private:
  std::mutex mu_;
  time_point now_{};
};

// A host of the profile that `options` name, in this process, on `clock`. Connect through it (not
// the sandbox): the host's pid is the test's own, which the sandbox must not stop.
class InProcessHost {
 public:
  InProcessHost(RpcOptions options, engine::Settings settings, bool temporary = false) : options_(std::move(options)) {
    config_.profile = options_.profile;
    config_.state_dir = options_.state_dir;
    if (options_.library_home) config_.library_home = *options_.library_home;
    config_.temporary = temporary;
    config_.settings = std::move(settings);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) stop_read_ = UniqueFd(fds[0]), stop_write_ = UniqueFd(fds[1]);
    thread_ = std::thread([this] {
      (void)engine::serve_in_process(config_, clock, stop_read_.get());
      std::lock_guard lock(mu_);
      ended_ = true;
    });
    eventually([&] { return std::filesystem::exists(engine_socket_path(options_).value()) || ended(); });
  }
  ~InProcessHost() { stop(); }

  RpcResult<EngineConnection> connect() { return connect_engine(options_, false); }
  // Whether the host returned by itself (a temporary host that went idle).
  bool ended() {
    std::lock_guard lock(mu_);
    return ended_;
  }
  void stop() {
    if (!thread_.joinable()) return;
    // Far ahead, again and again until the host has ended: a wait that began after one move (an
    // event stream's next heartbeat, say) is over only after the next.
    (void)!::write(stop_write_.get(), "x", 1);
    while (!ended()) {
      clock.advance(std::chrono::hours(24 * 365));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    thread_.join();
  }

  ManualClock clock;

 private:
  RpcOptions options_;
  engine::ServeConfig config_;
  UniqueFd stop_read_, stop_write_;
  std::mutex mu_;
  bool ended_ = false;  // guarded by mu_
  std::thread thread_;
};

}  // namespace corvane::test
