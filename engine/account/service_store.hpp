// The folder that stands in for the Corvane service: the people with an account, the computers
// each has signed in, and the groups they share. Every engine that names the same folder sees the
// same service, the way several computers reach one service. The folder is CORVANE_ACCOUNT_STORE
// when set, else ".service" in the application's vendor folder of the data home (no profile can
// bear that name).
//
// Layout, with SERVICE the folder:
//   SERVICE/lock                                   flock-ed around every use (across processes)
//   SERVICE/accounts/<accountId>/account.json      {accountId, displayName, createdAt}
//   SERVICE/accounts/<accountId>/devices.json      {devices: [Device]}
//   SERVICE/accounts/<accountId>/...               the person's synced skills (an AccountStore)
//   SERVICE/groups/<groupId>/group.json            {groupId, name, description, visibility, createdAt,
//                                                  createdBy, members, invites}
//   SERVICE/groups/<groupId>/...                   the group's skills (an AccountStore)
//   SERVICE/groups/generation                      a token written anew whenever a group, its members
//                                                  or the groups an account follows change
//   SERVICE/live/tickets.json                      live-editing tickets by digest, short-lived
//   SERVICE/live/room.lock, room.json, rooms/      the live-editing room server (engine/live)
//   SERVICE/site-port                              the port of the stand-in site's pages, kept
//                                                  so that links to them outlive an engine
//
// Secrets (device keys, invite links, live tickets) are kept only as SHA-256 digests here.
// Nothing here locks by itself: callers hold lock() for the whole of what they do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/methods.hpp"
#include "core/settings.hpp"
#include "wire/fd.hpp"

namespace corvane::engine {

struct Person {
  std::string id;
  std::string display_name;
  std::int64_t created_at = 0;
};

// A computer signed in to an account.
struct Device {
  std::string id;
  std::string name;
  std::string platform;
  std::string status;  // "active", or "revoked" once disconnected
  std::string key_digest;
  std::vector<std::string> scopes;
  std::int64_t created_at = 0;
  std::int64_t last_seen_at = 0;  // milliseconds
};

struct Member {
  std::string account_id;
  std::string role;         // "owner", "publisher" or "member"
  std::int64_t version = 1;  // grows whenever this membership changes
  std::int64_t joined_at = 0;
};

struct Invite {
  std::string id;
  std::string role;
  std::string status;  // "open", "accepted" or "expired"
  std::string secret_digest;
  std::string created_by;
  std::vector<std::string> accepted_by;
  std::int64_t created_at = 0;
  std::int64_t expires_at = 0;  // Unix seconds
  bool reusable = false;
};

struct Group {
  std::string id;
  std::string name;
  std::string description;
  std::string visibility;  // "private" or "public"
  std::string created_by;
  std::int64_t created_at = 0;
  std::vector<Member> members;
  std::vector<Invite> invites;

  const Member* member(const std::string& account_id) const;
  Member* member(const std::string& account_id);
};

struct LiveTicket {
  std::string digest;
  std::string group_id;
  std::string skill_id;
  std::string file;
  std::string account_id;
  std::int64_t membership_version = 0;  // the membership it was issued for
  std::int64_t expires_at = 0;          // milliseconds
};

class ServiceStore {
 public:
  // The service folder this engine uses, or none when there is no place for one.
  static std::optional<std::string> folder(const Settings& settings);

  explicit ServiceStore(std::string root);
  const std::string& root() const { return root_; }

  Result<UniqueFd, EngineError> lock();

  std::vector<Person> people();
  std::optional<Person> person(const std::string& id);
  Result<Person, EngineError> add_person(const std::string& display_name);
  // The folder of a person's synced skills.
  std::string account_root(const std::string& account_id) const;

  std::vector<Device> devices(const std::string& account_id);
  Result<void, EngineError> save_devices(const std::string& account_id, const std::vector<Device>& devices);

  std::vector<Group> groups();
  std::optional<Group> group(const std::string& id);
  Result<void, EngineError> save_group(const Group& group);
  // The folder of a group's skills.
  std::string group_root(const std::string& group_id) const;
  // Marks a change of a group or of whom an account follows (save_group does so itself).
  void touch_groups();
  // The groups' token and each group's skills' generation, read without the lock: it differs from
  // one read earlier once a group, a membership, a follow or a group skill changed since.
  std::string groups_generation() const;

  std::vector<LiveTicket> tickets();
  Result<void, EngineError> save_tickets(const std::vector<LiveTicket>& tickets);

  static bool is_account_id(std::string_view id);
  static bool is_group_id(std::string_view id);

 private:
  const std::string root_;
};

// The answer when the service folder cannot be used, as a service that cannot be reached.
EngineError service_unreachable(const std::string& what);

}  // namespace corvane::engine
