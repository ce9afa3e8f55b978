// Opening an address or a folder with the desktop's default application: `xdg-open`, or the
// program that CORVANE_OPENER names (tests use it to watch what would be opened). The address is
// the program's one argument; no shell ever reads it.
#pragma once

#include <string>

#include "wire/env.hpp"
#include "wire/result.hpp"

namespace corvane::platform {

enum class OpenFailure {
  NotStarted,  // the program could not be run
  Failed,      // it ran and reported failure
};

// Runs the opener with `target` and waits for it to finish.
Result<void, OpenFailure> open_with_default_app(const std::string& target, const EnvLookup& env = process_env());

}  // namespace corvane::platform
