// The engine host's state, rooted in its profile's state directory.
#pragma once

#include <atomic>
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
  // Whether the sync scheduler is on (scheduler.set); a new host starts with it off.
  bool scheduler_enabled() const { return scheduler_enabled_; }
  void set_scheduler_enabled(bool on) { scheduler_enabled_ = on; }
  // Set by service.stop: from then on the host turns every client away with "engine_switching",
  // and its accept loop ends.
  void request_stop() { stopping_ = true; }
  bool stopping() const { return stopping_; }
  EventLog& events() { return events_; }
  const EventLog& events() const { return events_; }
  // The personal skill library, opened on first use.
  Library& library();

 private:
  std::atomic<bool> scheduler_enabled_{false};
  std::atomic<bool> stopping_{false};
  const ServeConfig config_;
  const std::string session_;
  EventLog events_;
  std::once_flag library_once_;
  std::unique_ptr<Library> library_;
};

}  // namespace corvane::engine
