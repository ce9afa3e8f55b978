// Reading environment variables through a function, so rules that depend on them can be tested
// with an environment of their own.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace corvane {

// Reads one environment variable; none when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
EnvLookup process_env();

}  // namespace corvane
