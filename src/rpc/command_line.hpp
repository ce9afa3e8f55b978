// Running one of the engine's command lines to completion and capturing what it prints.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "wire/clock.hpp"
#include "wire/io_error.hpp"
#include "wire/result.hpp"

namespace corvane {

// A child that has not ended after this long is stuck: it is killed, and the run counts as one
// that could not be carried out. Without a limit one hung child would hold every later caller.
inline constexpr std::chrono::seconds kCommandLineLimit{30};

struct CommandOutput {
  int exit_status = -1;  // -1 when it ended by a signal
  std::string standard_output;
  std::string standard_error;
};

// Runs `exe` with `args`: standard input on the null device, standard output and standard error
// captured, no descriptors of ours, a process group of its own. Fails when it cannot be started,
// or with TimedOut when it runs past `limit` on `clock` (the whole group is then killed).
Result<CommandOutput, IoError> run_command_line(const std::string& exe, const std::vector<std::string>& args,
                                                Clock& clock = system_clock(),
                                                Clock::duration limit = kCommandLineLimit);

}  // namespace corvane
