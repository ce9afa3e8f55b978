// The engine host's state, rooted in its profile's state directory.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "events.hpp"

namespace corvane::engine {

// What `serve` was asked to run.
struct ServeConfig {
  std::string profile = "default";
  std::string state_dir;
  std::optional<std::string> library_home;
  std::optional<std::string> issuer;
  bool temporary = false;
};

class Library;

class EngineState {
 public:
  explicit EngineState(ServeConfig config);
  ~EngineState();

  const ServeConfig& config() const { return config_; }
  const std::string& state_dir() const { return config_.state_dir; }
  // A fresh random id per host run; clients use it to tell a restarted host.
  const std::string& session() const { return session_; }
  EventLog& events() { return events_; }
  const EventLog& events() const { return events_; }
  // The personal skill library, opened on first use.
  Library& library();

 private:
  const ServeConfig config_;
  const std::string session_;
  EventLog events_;
  std::once_flag library_once_;
  std::unique_ptr<Library> library_;
};

}  // namespace corvane::engine
