// Starting other programs. Everything the child needs is prepared before the fork, so that after
// it only async-signal-safe calls run; a status pipe tells an exec failure from a start; the child
// keeps none of our descriptors and starts with default signal handling; reaping survives signals.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "wire/clock.hpp"
#include "wire/fd.hpp"
#include "wire/io_error.hpp"
#include "wire/result.hpp"

namespace corvane {

// Where one of the child's standard streams goes. Standard input is always the null device.
enum class ChildStream {
  Null,     // the null device
  Inherit,  // ours
  Pipe,     // a pipe whose reading end the caller gets
};

struct ChildOptions {
  // A session of its own (nothing meant for our session or group reaches it) rather than only a
  // process group of its own. Either way kill() ends the whole group.
  bool own_session = false;
  ChildStream standard_output = ChildStream::Null;
  ChildStream standard_error = ChildStream::Null;
};

// Why a child could not be started, with the system's error number.
struct StartFailure {
  enum class Step { Pipe, Fork, Exec };
  Step step;
  int error;
};

// A started child of ours. One that is dropped before it was reaped is killed and reaped.
class ChildProcess {
 public:
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // The reading ends of the pipes asked for (not valid for the other kinds of stream).
  UniqueFd& standard_output() { return out_; }
  UniqueFd& standard_error() { return err_; }

  // Its wait status once it has ended (and is reaped), none while it runs. Fails only when the
  // wait itself does (it was reaped elsewhere).
  Result<std::optional<int>, IoError> poll();
  // Blocks until it ends: its wait status.
  Result<int, IoError> wait();
  // Looks every `rest` on `clock`, calling `between` before each look, until it has ended (its wait
  // status) or `limit` has passed (none: it still runs).
  Result<std::optional<int>, IoError> wait_for(Clock& clock, Clock::duration limit, Clock::duration rest,
                                               const std::function<void()>& between = {});
  // Ends it and everything in its process group (SIGKILL), and reaps it.
  void kill();
  // Leaves it running; a thread of its own reaps it whenever it ends.
  void reap_later();

 private:
  friend Result<ChildProcess, StartFailure> start_child(const std::string&, const std::vector<std::string>&,
                                                        const ChildOptions&);
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;  // -1 once reaped or handed over
  UniqueFd out_, err_;
};

// Runs `exe` (a path: no PATH lookup) with `args` as described by `options`, and returns once it
// has been replaced by the program, or with the step that failed.
Result<ChildProcess, StartFailure> start_child(const std::string& exe, const std::vector<std::string>& args,
                                               const ChildOptions& options = {});

// Runs `exe` with `args` detached: a session of its own, standard streams on the null device, none
// of our descriptors, and never a child of ours, so never a zombie of ours (a double fork whose
// middle process is reaped here). Reports an exec failure like start_child.
Result<void, StartFailure> start_detached(const std::string& exe, const std::vector<std::string>& args);

}  // namespace corvane
