#include "rpc/command_line.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "wire/child_process.hpp"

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
  // A process group of its own, so that a stuck child is killed together with what it started.
  auto child = start_child(exe, args, {.standard_output = ChildStream::Pipe, .standard_error = ChildStream::Pipe});
  if (!child) return err(IoError::from_errno(child.error().error));

  const int out = child->standard_output().get(), errs = child->standard_error().get();
  ::fcntl(out, F_SETFL, O_NONBLOCK);
  ::fcntl(errs, F_SETFL, O_NONBLOCK);
  CommandOutput result;
  bool out_open = true, err_open = true;
  auto ended = child->wait_for(clock, limit, kRest, [&] {
    if (out_open) out_open = drain(out, result.standard_output);
    if (err_open) err_open = drain(errs, result.standard_error);
  });
  if (!ended) return err(std::move(ended).error());
  if (!*ended) {
    child->kill();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return err(IoError::make(IoKind::TimedOut, "did not finish within " + std::to_string(seconds) + " seconds"));
  }
  // Whatever it wrote before it ended is in the pipes; something it left running may hold them
  // open, so their end is not waited for.
  if (out_open) drain(out, result.standard_output);
  if (err_open) drain(errs, result.standard_error);
  const int status = **ended;
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace corvane
