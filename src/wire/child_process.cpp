/*
 * Forks and execs programs, and looks after the resulting process until it is reaped. Both start
 * functions first call prepare, then fork; the child side ends in become, while the parent closes
 * its own writing ends and reads the status pipe to learn whether the exec worked. A ChildProcess
 * holds the pid as long as it still has to be reaped, and -1 afterwards. Each path that reaps the
 * child or gives it away must set that -1, because the destructor kills whatever pid is left.
 */
#include "wire/child_process.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

namespace corvane {

namespace {

// The descriptors a child starts from, all open in the parent and closed there after the fork.
struct Prepared {
  std::vector<char*> argv;
  UniqueFd null;                  // the null device
  UniqueFd status_r, status_w;    // closed without data by a successful exec, else its errno
  UniqueFd out_r, out_w, err_r, err_w;
};

// Moves `fd` above the standard streams, so that setting those up in the child cannot overwrite it
// (a parent that runs with one of them closed gets such numbers from the system).
bool above_standard(UniqueFd& fd) {
  // A descriptor that was never opened gives false here, with errno still set by the call that
  // failed to open it.
  if (!fd.valid() || fd.get() > 2) return fd.valid();
  UniqueFd moved(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
  if (!moved.valid()) return false;
  fd = std::move(moved);
  return true;
}

// Both ends are close-on-exec from the moment they exist, so a program started meanwhile by
// another thread does not inherit them.
bool make_pipe(UniqueFd& r, UniqueFd& w) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  r.reset(p[0]);
  w.reset(p[1]);
  return above_standard(r) && above_standard(w);
}

Result<Prepared, StartFailure> prepare(const std::string& exe, const std::vector<std::string>& args,
                                       const ChildOptions& options) {
  Prepared p;
  // The pointers borrow the text of exe and args, which must outlive the exec; both start
  // functions hold them by reference until then.
  p.argv.push_back(const_cast<char*>(exe.c_str()));
  for (auto& a : args) p.argv.push_back(const_cast<char*>(a.c_str()));
  p.argv.push_back(nullptr);
  const auto fail = [] { return err(StartFailure{StartFailure::Step::Pipe, errno}); };
  p.null.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!above_standard(p.null)) return fail();
  if (!make_pipe(p.status_r, p.status_w)) return fail();
  if (options.standard_output == ChildStream::Pipe && !make_pipe(p.out_r, p.out_w)) return fail();
  if (options.standard_error == ChildStream::Pipe && !make_pipe(p.err_r, p.err_w)) return fail();
  return p;
}

// A result of -1 means the stream is left as it is, which is how the child inherits ours.
int stream_source(ChildStream kind, const UniqueFd& pipe_w, const UniqueFd& null) {
  switch (kind) {
    case ChildStream::Null: return null.get();
    case ChildStream::Pipe: return pipe_w.get();
    case ChildStream::Inherit: break;
  }
  return -1;
}

// In the child: only async-signal-safe calls. Never returns.
[[noreturn]] void become(const Prepared& p, const ChildOptions& options) {
  if (options.own_session)
    ::setsid();
  else
    ::setpgid(0, 0);
  // Exec keeps a blocked mask and ignored signals; we ignore SIGPIPE, which a script must not inherit.
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  ::dup2(p.null.get(), 0);
  // The copy made by dup2 is not close-on-exec, unlike its source, so the standard streams survive
  // the exec while the originals go.
  if (int fd = stream_source(options.standard_output, p.out_w, p.null); fd >= 0) ::dup2(fd, 1);
  if (int fd = stream_source(options.standard_error, p.err_w, p.null); fd >= 0) ::dup2(fd, 2);
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);  // the program keeps none of our descriptors
  ::execv(p.argv[0], p.argv.data());
  // Saved at once, since the write below may change errno.
  const int e = errno;
  (void)!::write(p.status_w.get(), &e, sizeof e);
  ::_exit(127);
}

// The errno a failed exec wrote to the status pipe; none when it closed empty (the exec succeeded).
std::optional<int> exec_error(UniqueFd& status_r) {
  // The read blocks until data comes or each writing end is closed, so the caller must close its
  // own status_w first. The number is far smaller than a pipe's atomic write size and therefore
  // arrives whole.
  int e = 0;
  ssize_t n;
  do n = ::read(status_r.get(), &e, sizeof e);
  while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof e)) return e;
  return std::nullopt;
}

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

// The source is left with -1, so its destructor does not kill the process that has just moved.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), out_(std::move(other.out_)), err_(std::move(other.err_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The process held so far is killed and reaped before its pid is overwritten, or nobody would
    // reap it.
    kill();
    pid_ = std::exchange(other.pid_, -1);
    out_ = std::move(other.out_);
    err_ = std::move(other.err_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { kill(); }

Result<std::optional<int>, IoError> ChildProcess::poll() {
  if (pid_ < 0) return err(IoError::from_errno(ECHILD));
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Once reaped, the number may be given to an unrelated process, so it must not be waited for
      // or signalled again.
      pid_ = -1;
      return std::optional<int>(status);
    }
    if (done == 0) return std::optional<int>();
    if (errno != EINTR) return err(IoError::from_errno(errno));
  }
}

Result<int, IoError> ChildProcess::wait() {
  if (pid_ < 0) return err(IoError::from_errno(ECHILD));
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0)
    if (errno != EINTR) return err(IoError::from_errno(errno));
  pid_ = -1;
  return status;
}

// The deadline is looked at after the poll, so even a limit of zero gets one look. With a limit of
// 100 ms and a rest of 30 ms, the looks come at about 0, 30, 60, 90 and 120 ms before it gives up.
Result<std::optional<int>, IoError> ChildProcess::wait_for(Clock& clock, Clock::duration limit, Clock::duration rest,
                                                           const std::function<void()>& between) {
  const auto deadline = clock.now() + limit;
  for (;;) {
    if (between) between();
    auto ended = poll();
    // Leaves on a failed wait as well as on a wait status; only "still running" goes round again.
    if (!ended || *ended) return ended;
    if (clock.now() >= deadline) return std::optional<int>();
    clock.sleep_for(rest);
  }
}

void ChildProcess::kill() {
  // This guard is essential: with -1, the calls below would signal process 1 and then every
  // process we may signal.
  if (pid_ < 0) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  reap(std::exchange(pid_, -1));
}

// The pid moves into the thread, so this object may be destroyed at once without killing the
// child.
void ChildProcess::reap_later() {
  if (pid_ < 0) return;
  std::thread([pid = std::exchange(pid_, -1)] { reap(pid); }).detach();
}

Result<ChildProcess, StartFailure> start_child(const std::string& exe, const std::vector<std::string>& args,
                                               const ChildOptions& options) {
  auto prepared = prepare(exe, args, options);
  if (!prepared) return err(prepared.error());
  Prepared& p = *prepared;
  const pid_t pid = ::fork();
  if (pid < 0) return err(StartFailure{StartFailure::Step::Fork, errno});
  // Never returns, so the code below runs in the parent alone.
  if (pid == 0) become(p, options);
  ChildProcess child(pid);
  // Our copies of the writing ends must go: with status_w open the read below would never see the
  // end of the pipe, and with the others open a reader of the child's output would wait forever.
  p.status_w.reset();
  p.out_w.reset();
  p.err_w.reset();
  if (auto e = exec_error(p.status_r)) {
    // The failed child exits by itself after reporting, so it is only reaped; taking the pid out
    // keeps the destructor from killing it.
    reap(std::exchange(child.pid_, -1));
    return err(StartFailure{StartFailure::Step::Exec, *e});
  }
  child.out_ = std::move(p.out_r);
  child.err_ = std::move(p.err_r);
  return child;
}

Result<void, StartFailure> start_detached(const std::string& exe, const std::vector<std::string>& args) {
  const ChildOptions options{.own_session = true};
  auto prepared = prepare(exe, args, options);
  if (!prepared) return err(prepared.error());
  Prepared& p = *prepared;
  const pid_t middle = ::fork();
  if (middle < 0) return err(StartFailure{StartFailure::Step::Fork, errno});
  if (middle == 0) {
    // The middle process exits right after this fork, so the grandchild is orphaned and the
    // system, not us, becomes responsible for reaping it.
    const pid_t grandchild = ::fork();
    if (grandchild == 0) become(p, options);
    if (grandchild < 0) {
      // A failed second fork reports through the same pipe, since the parent cannot see it
      // otherwise.
      const int e = errno;
      (void)!::write(p.status_w.get(), &e, sizeof e);
    }
    ::_exit(0);
  }
  p.status_w.reset();
  const auto e = exec_error(p.status_r);
  // Reaped on success and failure alike, before the result is looked at.
  reap(middle);
  if (e) return err(StartFailure{StartFailure::Step::Exec, *e});
  return {};
}

}  // namespace corvane
