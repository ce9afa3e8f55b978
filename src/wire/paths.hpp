// Where the engine's runtime directory and socket lie. The application and the engine both
// derive them here, so they always meet at the same path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wire/env.hpp"
#include "wire/io_error.hpp"
#include "wire/result.hpp"

namespace corvane {

// A socket address holds 104 bytes on some systems; we keep to that everywhere.
inline constexpr std::size_t kMaxSocketPath = 103;

// The per-user temporary directory with a trailing separator: XDG_RUNTIME_DIR when it is set,
// absolute, and a directory owned by this user with no group or other access; none otherwise.
std::optional<std::string> user_temp_dir(const EnvLookup& env = process_env());

// Removes XDG_RUNTIME_DIR from this process's environment when user_temp_dir does not take it.
// Libraries of the application create a missing one on first use (dconf, the accessibility bus),
// so an engine started after that would take it and listen there while the application, which
// derived its runtime directory at start, looks in the fallback folder. Run first thing at start:
// everything started from here then derives the runtime directory the application derived.
void forget_unusable_runtime_env();

// The runtime directory for a reported per-user temporary directory: inside it when it is valid
// UTF-8 and at most 56 bytes long (trailing separator included), else "/tmp/corvane-<euid>".
std::string runtime_dir_for(const std::optional<std::string>& temp_dir, unsigned euid);
// runtime_dir_for with this process's temporary directory and effective user id.
std::string engine_runtime_dir(const EnvLookup& env = process_env());

std::uint64_t fnv1a64(std::string_view bytes);
// Text with invalid UTF-8 replaced by U+FFFD, then full Unicode lower-case mapping.
std::string unicode_lower(std::string_view text);
// Joins with exactly one separator between the parts.
std::string join_path(std::string_view dir, std::string_view name);

// The socket path for a canonical state directory; the error is a diagnostic text.
Result<std::string, std::string> socket_path_for(std::string_view profile, std::string_view canonical_state_dir,
                                                 std::string_view runtime_dir);
// Creates the state directory (with parents), canonicalises it and derives the socket path.
Result<std::string, std::string> state_socket_path(std::string_view profile, const std::string& state_dir,
                                                   const std::string& runtime_dir);

// Checks that `dir` is a directory (not a symbolic link) owned by this user with no group or other
// access. A missing directory is the not-found error; the other failures are permission-denied.
Result<void, IoError> check_private_dir(const std::string& dir);
// Creates `dir` (its parent must exist) with mode 0700 when missing, then checks it as above.
Result<void, IoError> ensure_private_dir(const std::string& dir);

}  // namespace corvane
