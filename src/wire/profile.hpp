// The profile and its state directory, derived from the environment. The application derives its
// connection options here and the engine its state directory, by the very same rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "wire/env.hpp"
#include "wire/result.hpp"

namespace corvane {

// Reverse-DNS identifier of the application; also the vendor folder of the state directories.
inline constexpr std::string_view kAppIdentifier = "app.corvane.desktop";
inline constexpr std::string_view kDefaultProfile = "default";

// The engine connection options of a run.
struct RpcOptions {
  std::string profile;
  std::string state_dir;
  std::string runtime_dir;
  std::optional<std::string> library_home;
  std::optional<std::string> issuer;
  bool state_dir_explicit = false;
};

// The home folder: HOME when it is set and not empty; nothing else is consulted. The error is the
// text "no home directory found".
Result<std::string, std::string> home_dir(const EnvLookup& env = process_env());

// 1 to 32 bytes of a-z, 0-9 and '-'.
bool valid_profile_name(std::string_view name);

// XDG_DATA_HOME when set and absolute, else HOME/.local/share when HOME is set and not empty.
std::optional<std::string> data_home(const EnvLookup& env);
// The fallback state directory: "corvane-default" in TMPDIR, else in the per-user temporary
// directory, else in /tmp.
std::string fallback_state_dir(const EnvLookup& env);
// The state directory a profile has when none is given explicitly: the data home, the vendor
// folder, the profile; the fallback when the name is not valid or there is no data home.
std::string implied_state_dir(std::string_view profile, const EnvLookup& env);

// Derives the options from CORVANE_PROFILE, CORVANE_LIBRARY_HOME, CORVANE_ISSUER and
// CORVANE_PROFILE_DIR; an invalid profile name or no data home falls back silently to "default" in
// the fallback folder. Creates nothing; reads only the status of the per-user temporary directory.
RpcOptions derive_options(const EnvLookup& env);

// Prepares a state directory before use: the fallback folder lies in a shared place, so it is
// created private (0700) and refused when someone else could reach it. Other folders are left as
// they are (the socket path routine creates them). The error is a diagnostic text.
Result<void, std::string> prepare_state_dir(const std::string& state_dir, const EnvLookup& env);

}  // namespace corvane
