#include "rpc/command_line.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "wire/fd.hpp"

namespace corvane {

namespace {

using namespace std::chrono_literals;

// How long the runner rests when a round found nothing to read; the limit is checked as often.
constexpr auto kRest = 5ms;

// Reads what is there without blocking; false once the pipe reached its end (or failed).
bool drain(int fd, std::string& into) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

}  // namespace

Result<CommandOutput, IoError> run_command_line(const std::string& exe, const std::vector<std::string>& args,
                                                Clock& clock, Clock::duration limit) {
  // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int out[2], errp[2], exec_status[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return err(IoError::from_errno(errno));
  UniqueFd out_r(out[0]), out_w(out[1]);
  if (::pipe2(errp, O_CLOEXEC) != 0) return err(IoError::from_errno(errno));
  UniqueFd err_r(errp[0]), err_w(errp[1]);
  if (::pipe2(exec_status, O_CLOEXEC) != 0) return err(IoError::from_errno(errno));
  UniqueFd status_r(exec_status[0]), status_w(exec_status[1]);

  const auto start = clock.now();
  pid_t child = ::fork();
  if (child < 0) return err(IoError::from_errno(errno));
  if (child == 0) {
    ::setpgid(0, 0);  // so that a stuck child is killed together with what it started
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(errp[1], 2);
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);  // the child keeps none of our descriptors
    ::execv(exe.c_str(), argv.data());
    int e = errno;
    (void)!::write(exec_status[1], &e, sizeof e);
    ::_exit(127);
  }
  out_w.reset();
  err_w.reset();
  status_w.reset();
  // The status pipe closes without data when exec succeeds, or carries its errno.
  int exec_errno = 0;
  ssize_t n;
  do n = ::read(status_r.get(), &exec_errno, sizeof exec_errno);
  while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof exec_errno)) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return err(IoError::from_errno(exec_errno));
  }

  ::fcntl(out_r.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(err_r.get(), F_SETFL, O_NONBLOCK);
  CommandOutput result;
  bool out_open = true, err_open = true;
  for (;;) {
    if (out_open) out_open = drain(out_r.get(), result.standard_output);
    if (err_open) err_open = drain(err_r.get(), result.standard_error);
    int status = 0;
    pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) {
      // Whatever it wrote before it ended is in the pipes; something it left running may hold
      // them open, so their end is not waited for.
      if (out_open) drain(out_r.get(), result.standard_output);
      if (err_open) drain(err_r.get(), result.standard_error);
      result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return result;
    }
    if (clock.now() - start >= limit) {
      ::kill(-child, SIGKILL);
      ::kill(child, SIGKILL);
      while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
      return err(IoError::make(IoKind::TimedOut, "did not finish within " + std::to_string(seconds) + " seconds"));
    }
    clock.sleep_for(kRest);
  }
}

}  // namespace corvane
