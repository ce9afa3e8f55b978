// The engine's settings from the environment, read once when the process starts. Most exist for
// tests: fixtures that stand in for the network, and shorter waits.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace corvane::engine {

struct Settings {
  // How long a temporary host lives on without clients.
  std::chrono::milliseconds idle = std::chrono::minutes(5);
  // How long an event stream stays quiet before a heartbeat: well inside the 95 seconds a client
  // waits for the next frame.
  std::chrono::milliseconds heartbeat = std::chrono::seconds(30);
  // How often the library watcher looks again where the system cannot tell it of changes.
  std::chrono::milliseconds watch = std::chrono::seconds(2);
  // How often the scheduler syncs while it is on.
  std::chrono::milliseconds sync_interval = std::chrono::seconds(60);
  // How long the library stays quiet after a change on this computer before a pass sends it.
  std::chrono::milliseconds sync_settle = std::chrono::seconds(2);
  // How long a staged change waits to be confirmed.
  std::chrono::seconds review_lifetime = std::chrono::minutes(15);
  // The library home when the command line names none.
  std::optional<std::string> library_home;
  // The folder that stands in for the service.
  std::optional<std::string> account_store;
  // Folders that stand in for GitHub, the public catalogue and the hubs.
  std::optional<std::string> github_fixtures;
  std::optional<std::string> public_catalogue;
  std::optional<std::string> hub_fixtures;
  // The test fault switch's rules (faults.hpp).
  std::optional<std::string> faults;
  // Live editing: the folder with the room's certificate and key (cert.pem, key.pem), the Node.js
  // executable that runs the room (else `node` from PATH), and how long a room ticket opens a room.
  std::optional<std::string> live_tls_dir;
  std::optional<std::string> node;
  std::chrono::milliseconds live_ticket_lifetime = std::chrono::seconds(120);
  // Whether the library watcher walks the folders instead of asking the system for changes.
  bool watch_by_walking = false;
  // Whether the GitHub token may go to the desktop's keyring; tests turn it off so that the
  // engine never reaches the keyring of the session they run in.
  bool keyring = true;
};

// The settings as the environment gives them; what is unset or unusable keeps its default.
Settings settings_from_environment();

}  // namespace corvane::engine
