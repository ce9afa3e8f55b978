// The scripted room client (engine/live-room/test/peer.mjs) in a Node process: commands go as JSON
// lines to its standard input, and every JSON line it writes is handed to the owner on a reader thread.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <thread>

#include "support.hpp"
#include "wire/frame.hpp"

namespace corvane::test {

class LivePeerProcess {
 public:
  // `on_event` runs on the reader thread for each line the peer writes, until the peer ends.
  explicit LivePeerProcess(std::function<void(json)> on_event) {
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      const char* argv[] = {"node", CORVANE_TEST_LIVE_PEER, nullptr};
      ::execvp("node", const_cast<char**>(argv));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    reader_ = std::thread([on_event = std::move(on_event), fd = out[0]] {
      std::string buffer;
      char chunk[4096];
      for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        for (auto nl = buffer.find('\n'); nl != std::string::npos; nl = buffer.find('\n')) {
          json event = json::parse(buffer.substr(0, nl), nullptr, false);
          buffer.erase(0, nl + 1);
          on_event(std::move(event));
        }
      }
      ::close(fd);
    });
  }
  ~LivePeerProcess() {
    send({{"cmd", "exit"}});
    ::close(to_);
    if (!eventually([this] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, std::chrono::seconds(5))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    reader_.join();
  }
  LivePeerProcess(const LivePeerProcess&) = delete;
  LivePeerProcess& operator=(const LivePeerProcess&) = delete;

  void send(const json& command) {
    const std::string line = command.dump() + "\n";
    (void)!::write(to_, line.data(), line.size());
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  std::thread reader_;
};

}  // namespace corvane::test
