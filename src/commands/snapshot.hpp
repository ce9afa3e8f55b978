// The snapshot: what the front end knows of the system, in one reply. One connection asks the
// engine for its status, the skill library and the followed groups; the library's skill records
// are completed into the form the views read; the background service's state is merged in; and
// the tray tooltip follows from the result.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/registry.hpp"
#include "rpc/request.hpp"
#include "rpc/service.hpp"

namespace corvane::commands {

inline constexpr std::string_view kRefreshFailed = "Corvane couldn't refresh right now.";
inline constexpr const char* kServiceCheckThreadName = "corvane-service";

// A JSON value kept as the text it was written in, passed on without being parsed again.
struct RawJson {
  std::string text = "null";
  bool is_null() const { return text == "null"; }
};

struct Snapshot {
  bool host_available = false;
  std::optional<std::string> host_error;  // the failure's sentence when the engine did not answer
  std::string profile;
  std::string issuer;
  std::optional<std::string> library_home;
  std::vector<std::string> capabilities;
  json status;   // null when status.snapshot failed
  RawJson library;  // null when library.list failed or no connection was made
  json follows;  // null without the capability, on failure, or without a connection
  ServiceStatus service;
};

// The service's address, or the staging service's for the profile "staging".
std::string default_issuer(std::string_view profile);

// Asks the engine (starting it when needed) over one connection; never fails: a failure becomes
// hostAvailable false with its sentence. `service` stays at its default.
Snapshot build_snapshot(const RpcOptions& options);

// Fills the keys the views read into every skill record of a library.list result that has a
// string `folder`, and resolves its `statusDetail` and agent details through `texts`.
void complete_skill_records(json& library);

// A library.list reply as the snapshot carries it: complete_skill_records done where a record
// lacks what it adds, every other part passed on as the engine wrote it (the same text parsing,
// completing and writing would give). `library_home` takes the reply's "libraryHome" when it is
// a string.
RawJson library_json(const RawReply& reply, std::optional<std::string>& library_home);

// A value that is a non-negative whole number indexes `texts` (an array, else empty): a copy of
// that element, or "" past the end. Any other value comes back as it is.
json resolve_text(const json& value, const json& texts);

// Items that need the user: sign-in required, device recovery, failed or conflicting skills,
// group skills that need attention in followed groups.
std::size_t attention_count(const Snapshot& snapshot);
// The tray tooltip for a snapshot.
std::string tray_status_text(const Snapshot& snapshot);

// The reply: {hostAvailable, hostError, profile, issuer, libraryHome, capabilities, status,
// library, follows, service}, keys in exactly this order.
std::string snapshot_json(const Snapshot& snapshot);

// The work of load_snapshot: the snapshot (with the background-service policy beside it on a
// scoped thread when `include_service`), the service status merged, the tooltip set, start-up
// marked ready. Throws when the work fails as a whole, after giving the claim back.
Outcome load_snapshot(CommandContext& context, bool include_service);

}  // namespace corvane::commands
