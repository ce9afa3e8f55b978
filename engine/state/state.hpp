// The engine host's state, rooted in its profile's state directory.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/events.hpp"
#include "core/serve_config.hpp"
#include "core/settings.hpp"
#include "wire/clock.hpp"

namespace corvane::engine {

class Auth;
class GitHubTokenStore;
class Groups;
class Imports;
class Library;
class ReviewStore;
class Sync;

// A part of the state made the first time it is asked for, by whichever thread asks first.
template <class T>
class MadeOnce {
 public:
  template <class Make>
  T& get(Make&& make) {
    std::call_once(once_, [&] { value_ = make(); });
    return *value_;
  }

 private:
  std::once_flag once_;
  std::unique_ptr<T> value_;
};

class EngineState {
 public:
  // Every wait of the engine goes by `clock`, which outlives the state.
  explicit EngineState(ServeConfig config, Clock& clock = system_clock());
  ~EngineState();

  const ServeConfig& config() const { return config_; }
  const std::string& state_dir() const { return config_.state_dir; }
  const Settings& settings() const { return config_.settings; }
  Clock& clock() const { return clock_; }
  // A fresh random id per host run; clients use it to tell a restarted host.
  const std::string& session() const { return session_; }
  // This process, as the welcome names it.
  std::uint64_t pid() const { return pid_; }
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
  // Syncing with the account, and the changes staged for the user to confirm; made on first use.
  Sync& sync();
  ReviewStore& reviews();
  // Imports into the library from folders, GitHub and the public catalogue; made on first use.
  Imports& imports();
  // Sign-in, the account's computers and the service behind them; made on first use.
  Auth& auth();
  // The GitHub token for imports from GitHub; made on first use.
  GitHubTokenStore& github_token();
  // Groups in the service and the followed ones on this computer; made on first use.
  Groups& groups();

 private:
  std::atomic<bool> scheduler_enabled_{false};
  std::atomic<bool> stopping_{false};
  const ServeConfig config_;
  Clock& clock_;
  const std::string session_;
  const std::uint64_t pid_;
  EventLog events_;
  MadeOnce<Library> library_;
  MadeOnce<ReviewStore> reviews_;
  MadeOnce<Imports> imports_;
  MadeOnce<Auth> auth_;
  MadeOnce<GitHubTokenStore> github_token_;
  MadeOnce<Groups> groups_;
  // Last, so that it goes first: its scheduler uses the library.
  MadeOnce<Sync> sync_;
};

}  // namespace corvane::engine
