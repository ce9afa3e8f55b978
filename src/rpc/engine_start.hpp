// Finding the engine executable and starting an engine host on demand.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "rpc/error.hpp"
#include "wire/profile.hpp"

namespace corvane {

// The directory holding the running executable, or none.
std::optional<std::string> current_exe_dir();

// Every place the engine executable is looked for, in order: CORVANE_ENGINE_BIN; beside the
// executable directory the install layout's <prefix>/libexec/corvane/corvane, then <dir>/corvane
// and <dir>/binaries/corvane; then `corvane` in each PATH entry (an empty entry is the working
// directory).
std::vector<std::string> engine_binary_candidates(const std::optional<std::string>& exe_dir, const EnvLookup& env);
// The first candidate that names a regular file (symbolic links followed), or none.
std::optional<std::string> find_engine_binary(const std::optional<std::string>& exe_dir,
                                              const EnvLookup& env = process_env());

// The arguments that follow every engine subcommand: --profile, then --profile-dir, --library-home
// and --issuer when they apply.
std::vector<std::string> engine_command_tail(const RpcOptions& options, const EnvLookup& env = process_env());

enum class StartOutcome { Started, Skipped };

// Starts `corvane serve --temporary` unless another process holds the profile's host.lock.
// Fails with EngineNotFound, or NotResponding when the process cannot be started.
RpcResult<StartOutcome> start_engine(const RpcOptions& options);

// Runs `exe` with `args` detached: its own session and process group, standard streams on
// /dev/null, no descriptors of ours, and never a zombie of ours (double fork). Reports an exec failure.
Result<void, IoError> spawn_detached(const std::string& exe, const std::vector<std::string>& args);

}  // namespace corvane
