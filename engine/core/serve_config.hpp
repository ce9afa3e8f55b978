// What `serve` was asked to run: the profile, where its state lives, and the settings read once.
#pragma once

#include <optional>
#include <string>

#include "core/settings.hpp"

namespace corvane::engine {

struct ServeConfig {
  std::string profile = "default";
  std::string state_dir;
  std::optional<std::string> library_home;
  std::optional<std::string> issuer;
  bool temporary = false;
  // Read from the environment once, when the process starts.
  Settings settings;
};

}  // namespace corvane::engine
