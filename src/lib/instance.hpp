// One running application per profile. The first start takes the profile's lock file and listens
// on a private Unix socket; a later start of the same profile finds the lock taken, hands the
// running instance what it was started for, and ends.
//
// A hand-over is one frame (4-byte big-endian length, one JSON object) answered by one frame:
//   {"reopen": true}                    a plain start: show the workspace unless a window is visible
//   {"links": ["corvane://…", …]}       links the desktop opened (either key may be absent)
// Unknown keys are ignored, so later starts may say more.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "wire/fd.hpp"
#include "wire/frame.hpp"
#include "wire/profile.hpp"
#include "wire/result.hpp"

namespace corvane {

// The largest hand-over the running instance reads, and how long it waits for one.
inline constexpr std::size_t kMaxHandOverBytes = 64 * 1024;
inline constexpr std::chrono::milliseconds kHandOverDeadline{2000};

struct HandOver {
  bool reopen = false;
  std::vector<std::string> links;
  bool operator==(const HandOver&) const = default;
};

json hand_over_json(const HandOver& message);
// None when the value is not an object of that shape.
std::optional<HandOver> read_hand_over(const json& value);

struct InstancePaths {
  std::string lock;    // in the state directory
  std::string socket;  // in the private runtime directory, keyed by the state directory
};
// Creates the runtime directory private (0700) when missing and checks it like the engine's.
Result<InstancePaths, std::string> instance_paths(const RpcOptions& options, const std::string& runtime_dir);

// The running instance's side: holds the lock and the listening socket. Requests are read on a
// thread of their own, one at a time, each within the deadline and the size cap, from peers of
// this user only.
class InstanceServer {
 public:
  using Handler = std::function<void(HandOver)>;  // called on the listener thread
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Starts answering; requests that came before wait in the socket's backlog.
  void start(Handler handler, std::chrono::milliseconds deadline = kHandOverDeadline);
  // Stops listening, removes the socket and releases the lock, so that another start (an updated
  // application, say) can take over. Safe to call more than once.
  void close();

  struct Impl;
  explicit InstanceServer(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// Another instance holds the profile's lock.
struct RunningElsewhere {};

// Takes the lock and listens (replacing a socket file a crashed run left), or finds the lock held.
using Claim = std::variant<std::unique_ptr<InstanceServer>, RunningElsewhere>;
Result<Claim, std::string> claim_instance(const InstancePaths& paths);

// Hands `message` to the running instance and waits for its answer. Retries the connection for a
// moment: the instance takes the lock just before it starts listening.
Result<void, std::string> hand_over(const InstancePaths& paths, const HandOver& message,
                                    std::chrono::milliseconds patience = std::chrono::seconds(3));

// How a start goes on: it runs the application, answering later starts through `server` (none
// when the socket could not be set up: the application then runs alone, after saying why), or
// another instance runs and this start ends with `exit_status` after handing it the links it was
// started with, or else "reopen" (a launch at login hands over nothing).
struct InstanceStart {
  std::unique_ptr<InstanceServer> server;
  std::optional<int> exit_status;
};
InstanceStart settle_instance(const RpcOptions& options, const std::string& runtime_dir, bool at_login,
                              const std::vector<std::string>& links = {});

}  // namespace corvane
