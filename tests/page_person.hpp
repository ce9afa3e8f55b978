// A person at a page the stand-in engine serves, in a real browser: Debian's Chromium through
// playwright-core (frontend/tests/page-person.mjs), opening an address and taking steps there.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "wire/fd.hpp"
#include "wire/frame.hpp"

extern char** environ;

namespace corvane::test {

// The longest one browser run may take before the test counts it as hanging.
constexpr auto kBrowserLimit = std::chrono::seconds(90);

struct BrowserOutcome {
  bool ok = false;
  std::string title;
  std::string text;
  json posts = json::array();
  std::string error;
};

// Runs the person script with `task`; its JSON line, or the reason there is none.
inline BrowserOutcome in_browser(const json& task) {
  BrowserOutcome out;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    out.error = "no pipe";
    return out;
  }
  UniqueFd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), 1);
  const std::string script = std::string(CORVANE_FRONTEND_DIR) + "/tests/page-person.mjs";
  const std::string argument = task.dump();
  char* argv[] = {const_cast<char*>("node"), const_cast<char*>(script.c_str()), const_cast<char*>(argument.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, "node", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  write_end.reset();
  if (spawned != 0) {
    out.error = "node could not be started";
    return out;
  }
  std::string data;
  const auto deadline = std::chrono::steady_clock::now() + kBrowserLimit;
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{read_end.get(), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
      ::kill(pid, SIGKILL);
      out.error = "the browser run did not end";
      break;
    }
    ssize_t n = ::read(read_end.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!out.error.empty()) return out;
  json result = json::parse(data.substr(0, data.find('\n')), nullptr, false);
  if (!result.is_object()) {
    out.error = "the browser run printed: " + data;
    return out;
  }
  out.ok = result.value("ok", false);
  out.title = result.value("title", "");
  out.text = result.value("text", "");
  out.error = result.value("error", "");
  out.posts = result.value("posts", json::array());
  return out;
}

}  // namespace corvane::test
