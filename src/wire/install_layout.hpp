// Where an installed copy of the application lives: one prefix holding the application at
// `<prefix>/bin/corvane-desktop` and its engine at `<prefix>/libexec/corvane/corvane`. The build
// tree mirrors that layout (so that a run from it finds its own engine) but is no install: its top
// holds the build's CMakeCache.txt. Every question "is this an installed copy?" asked from the
// application's or the engine's path goes through this one rule.
#pragma once

#include <optional>
#include <string>

namespace corvane {

// The prefix of an installed copy whose application is `app`; none for any other path.
std::optional<std::string> install_prefix_of_app(const std::string& app);
// The prefix of an installed copy whose engine is `engine`; none for any other path.
std::optional<std::string> install_prefix_of_engine(const std::string& engine);

}  // namespace corvane
