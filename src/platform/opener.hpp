// Showing a folder with the desktop's default application: `xdg-open` with the address as its one
// argument, run directly (no shell), so nothing in the address can change what runs.
#pragma once

#include <chrono>
#include <string>

#include "wire/clock.hpp"
#include "wire/env.hpp"
#include "wire/result.hpp"

namespace corvane::platform {

// Names a program to run in place of `xdg-open` (a path, or a name looked up in PATH); tests set it
// to a program of their own.
inline constexpr const char* kOpenerVariable = "CORVANE_OPENER";

// A program by name: a name with a slash as it is, else the first executable file of that name in
// PATH. Looked up before a fork, where the lookup may allocate.
Result<std::string, std::string> find_program(const std::string& name, const EnvLookup& env = process_env());

// How long the opener is waited for. Without a desktop session `xdg-open` may run the folder's
// application in the foreground until that closes; an opener still running after this long has
// shown the folder, counts as a success and is left to run (it is reaped when it ends).
inline constexpr std::chrono::seconds kOpenerWait{10};

// Runs the opener with `address` as its one argument and waits for it: success when it ends with
// status 0 or is still running after kOpenerWait; otherwise a diagnostic (it could not be found or
// started, or it ended with another status or by a signal). The opener gets standard input and
// output on the null device, none of our descriptors and a session of its own.
Result<void, std::string> open_with_desktop(const std::string& address, const EnvLookup& env = process_env(),
                                            Clock& clock = system_clock());

// Opens the folder at `path` (followed through links) under its absolute canonical path, which can
// never be taken for an option. A diagnostic when it is not a folder or the opener failed.
Result<void, std::string> open_folder(const std::string& path, const EnvLookup& env = process_env(),
                                      Clock& clock = system_clock());

}  // namespace corvane::platform
