#include "platform/opener.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "wire/fd.hpp"

namespace corvane::platform {

namespace {

namespace fs = std::filesystem;

constexpr auto kPoll = std::chrono::milliseconds(10);
constexpr const char* kDefaultOpener = "xdg-open";
constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

bool executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program to run: CORVANE_OPENER when set and not empty, else xdg-open; a name without a slash
// is looked up in PATH here, before the fork, where the lookup may allocate.
Result<std::string, std::string> opener_program(const EnvLookup& env) {
  std::string name = kDefaultOpener;
  if (auto chosen = env(kOpenerVariable); chosen && !chosen->empty()) name = *chosen;
  if (name.find('/') != std::string::npos) return name;
  std::string path = kDefaultPath;
  if (auto p = env("PATH")) path = *p;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find(':', start);
    std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (executable_file(candidate)) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return err(name + " was not found in PATH");
}

std::string exit_text(int status) {
  if (WIFEXITED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("ended by signal ") + std::to_string(WTERMSIG(status));
  return "ended abnormally";
}

}  // namespace

Result<void, std::string> open_with_desktop(const std::string& address, const EnvLookup& env, Clock& clock) {
  auto program = opener_program(env);
  if (!program) return err(std::move(program).error());
  const std::string& exe = *program;
  std::vector<char*> argv{const_cast<char*>(exe.c_str()), const_cast<char*>(address.c_str()), nullptr};

  // Closed without data when exec succeeds; carries its errno when it fails.
  int status_pipe[2];
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) return err(std::string("no pipe: ") + std::strerror(errno));
  UniqueFd status_r(status_pipe[0]), status_w(status_pipe[1]);

  const pid_t child = ::fork();
  if (child < 0) return err(std::string("fork failed: ") + std::strerror(errno));
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    ::setsid();  // not ended with us, nor by a signal meant for our group
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);  // we ignore it; a shell script must not inherit that
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
    }
    // Neither the engine socket nor the host lock may live on in a file manager.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv(exe.c_str(), argv.data());
    const int e = errno;
    (void)!::write(status_pipe[1], &e, sizeof e);
    ::_exit(127);
  }
  status_w.reset();
  int exec_errno = 0;
  ssize_t n;
  do n = ::read(status_r.get(), &exec_errno, sizeof exec_errno);
  while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof exec_errno)) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return err(exe + " could not be started: " + std::strerror(exec_errno));
  }

  const auto deadline = clock.now() + kOpenerWait;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
      return err(exe + " " + exit_text(status));
    }
    if (done < 0 && errno != EINTR) return err(std::string("lost the opener: ") + std::strerror(errno));
    if (clock.now() >= deadline) {
      // Still showing the folder in the foreground; reap it whenever it ends.
      std::thread([child] {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
      }).detach();
      return {};
    }
    clock.sleep_for(kPoll);
  }
}

Result<void, std::string> open_folder(const std::string& path, const EnvLookup& env, Clock& clock) {
  std::error_code ec;
  const fs::path folder = fs::canonical(path, ec);
  if (ec) return err(path + ": " + ec.message());
  if (!fs::is_directory(folder, ec)) return err(folder.string() + " is not a folder");
  return open_with_desktop(folder.string(), env, clock);
}

}  // namespace corvane::platform
