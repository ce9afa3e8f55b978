// Groups: people who share skills. In the service (service_store.hpp) a group has members with
// roles, invitations, and skills with their versions (an AccountStore in the group's folder). The
// account follows the groups it joined or created; each computer follows them too unless it was
// told to unfollow one, keeps read-only copies of their skills, and links each copy into the agents
// chosen for its group (or for the skill itself) while the group is active on this computer.
//
// Every write to the service checks what the writer last saw (the skill's version and revision, the
// membership's version, the group's visibility) and is refused with nothing changed when any of it
// moved on. Paths inside a group skill never leave its folder.
//
// Per profile, in the state directory:
//   groups/local.json              {accountId, unfollowed: [groupId], unfollowedAt: {<groupId>: ms},
//                                  groups: {<groupId>: {name, visibility, role, membershipVersion,
//                                  active, agents: {<agent>: bool}, skills: {<skillId>: {active,
//                                  agents (or null), revision, installName}}}}}
//   groups/copies/<groupId>/<skillId>/   a group skill's copy, linked into the agents
//   groups/journal/<operationId>.json    a change of several steps, until its last step is done
// In the service, per account: accounts/<accountId>/follows.json {groups: [groupId], followedAt:
// {<groupId>: ms}}; a computer that unfollowed a group follows it again once the account followed it
// anew later (an invitation accepted, the group's page), since that is the person asking for it.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "account/account_store.hpp"
#include "account/approval_page.hpp"
#include "account/auth.hpp"
#include "core/methods.hpp"
#include "account/service_store.hpp"

namespace corvane::engine {

class EventLog;
class Library;
class ReviewStore;
class Sync;
struct Settings;

using GroupResult = Result<json, EngineError>;

// What a group file write carries besides its own fields: what the writer last saw.
struct WriteGuard {
  std::string group_id;
  std::string skill_id;
  std::int64_t expected_version = 0;
  std::string expected_revision;
  std::int64_t membership_version = 0;
  std::string expected_visibility;
};

struct NewGroupSkill {
  std::string group_id;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> text;
  std::optional<std::string> review_token;
  std::optional<std::string> expected_visibility;
  bool public_consent = false;
  bool sensitive_consent = false;
};

class Groups {
 public:
  // The library and the sync are reached only when a request needs them: the groups are made early,
  // to serve their pages, and that opens neither.
  Groups(const std::string& state_dir, const Settings& settings, EventLog& events, Auth& auth, ReviewStore& reviews,
         std::function<Library&()> library, std::function<Sync&()> sync);
  Groups(const Groups&) = delete;
  Groups& operator=(const Groups&) = delete;

  // Membership (groups_membership.cpp).
  GroupResult create(const std::string& name, const std::optional<std::string>& description,
                     const std::string& visibility, bool follow);
  GroupResult follow(const std::string& group_id);
  GroupResult unfollow(const std::string& group_id);
  GroupResult set_active(const std::string& group_id, bool active);
  GroupResult set_agents(const std::string& group_id, const std::vector<std::string>& agents);
  GroupResult invite(const std::string& group_id, const std::string& role);
  // The followed groups as the snapshot lists them.
  GroupResult follows();

  // Group skills (groups_skills.cpp).
  GroupResult create_skill(const NewGroupSkill& request);
  // A skill that may hold secrets goes only with `sensitive_consent`, as an import into a group.
  GroupResult share(const std::string& group_id, const std::string& skill_id, const std::string& install_name,
                    bool public_consent, bool sensitive_consent, bool move);
  GroupResult edit_file(const WriteGuard& guard, const std::string& path, const std::string& content_base64);
  GroupResult rename_file(const WriteGuard& guard, const std::string& path, const std::string& new_path);
  GroupResult remove_file(const WriteGuard& guard, const std::string& path);
  GroupResult live_ticket(const std::string& group_id, const std::string& skill_id, const std::string& file);
  GroupResult live_refresh(const std::string& group_id, const std::string& skill_id, const std::string& file);

  // History (groups_history.cpp).
  GroupResult history(const std::string& group_id, const std::string& skill_id);
  GroupResult read_revision(const std::string& group_id, const std::string& skill_id, const std::string& revision_id,
                            const std::optional<std::string>& path);
  GroupResult compare(const std::string& group_id, const std::string& skill_id, const std::string& from,
                      const std::optional<std::string>& to);
  GroupResult restore(const std::string& group_id, const std::string& skill_id, const std::string& revision_id,
                      const std::optional<std::string>& expected_revision,
                      const std::optional<std::string>& expected_visibility);
  GroupResult remove_revision(const std::string& group_id, const std::string& skill_id, const std::string& revision_id);

  // This computer's copies (groups_local.cpp).
  // Brings every followed group's skills up to date here and links them; true when anything changed.
  bool pass();
  // Lets go of every group of the account this computer left.
  void forget_account();
  // Adds the group skills on this computer to a library.list answer.
  void annotate_library(json& library_list);
  // Reads of a group skill by its library id ("<groupId>:<skillId>").
  static bool is_library_id(std::string_view id);
  GroupResult read_skill(const std::string& library_id);
  GroupResult read_file(const std::string& library_id, const std::string& path);
  GroupResult set_skill_active(const std::string& group_id, const std::string& skill_id, bool active);
  GroupResult set_skill_agents(const std::string& group_id, const std::string& skill_id,
                               const std::vector<std::string>& agents);
  // Turns one agent on or off for every followed group (the agent-for-all switch).
  void set_agent_everywhere(const std::string& agent, bool enabled);

  // Changes of several steps that were interrupted (recovery).
  json pending_operations();
  GroupResult finish_operations();

  struct LocalSkill {
    bool active = true;
    std::optional<std::vector<std::string>> agents;
    std::string revision;
    std::string install_name;
  };
  struct LocalGroup {
    std::string name;
    std::string visibility;
    std::string role;  // this person's, as last seen; empty when not a member
    std::int64_t membership_version = 0;
    bool active = true;
    std::map<std::string, bool> agents;
    std::map<std::string, LocalSkill> skills;
  };
  struct LocalState {
    std::string account_id;
    std::set<std::string> unfollowed;
    std::map<std::string, std::int64_t> unfollowed_at;  // when, in milliseconds
    std::map<std::string, LocalGroup> groups;
  };

 private:
  // What an operation on one group needs: the service's lock, the person and the group.
  struct Access {
    UniqueFd lock;
    AuthSession session;
    Group group;
    std::optional<Member> member;  // none for a public group the person is not in
  };
  enum class Need { Read, Edit, Manage };
  Result<Access, EngineError> open(const std::string& group_id, Need need);
  AccountStore skills_of(const Group& group, const AuthSession& session);

  // groups_local.cpp, all with mu_ held.
  LocalState load() const;
  void save(const LocalState& st) const;
  bool pass_locked(LocalState& st);
  void teardown(LocalState& st, const std::string& group_id);
  // Makes the skill's links match what is wanted; true when one was made or removed.
  bool link(const std::string& group_id, const LocalGroup& g, const std::string& skill_id, const LocalSkill& s);
  // Removes every link of the skill's copy.
  void unlink(const std::string& group_id, const std::string& skill_id, const LocalSkill& s);
  std::string copy_path(const std::string& group_id, const std::string& skill_id) const;
  // The first agent whose link place another entry holds, as the reason the skill isn't linked.
  std::optional<std::string> not_connected_reason(const std::string& group_id, const LocalGroup& g,
                                                  const std::string& skill_id, const LocalSkill& s) const;
  bool wants(const LocalGroup& g, const LocalSkill& s, std::string_view agent) const;

  // The account's followed groups in the service (with the service's lock held).
  std::vector<std::string> account_follows(const std::string& account_id);
  // When the account last followed each group anew (milliseconds).
  std::map<std::string, std::int64_t> account_followed_at(const std::string& account_id);
  // `renew`: the person asked to follow now, so that the computers that unfollowed follow again.
  Result<void, EngineError> set_account_follow(const std::string& account_id, const std::string& group_id, bool on,
                                               bool renew = false);

  // After a change to a group in the service: this computer's copies follow.
  void refresh(const std::string& group_id);
  // Why a write that was refused as not allowed is refused, when the writer's role was taken away
  // since the guard was made; none otherwise.
  std::optional<EngineError> role_change(const WriteGuard& guard);
  GroupResult write(const WriteGuard& guard, const char* method,
                    const std::function<Result<std::string, EngineError>(Bundle&)>& change);
  std::optional<HttpResponse> invite_page(const HttpRequest& req);
  // The group's page on the service's site: its members and, for its owners, their roles.
  std::optional<HttpResponse> group_page(const HttpRequest& req);
  // The account's page on the service's site (where the application's links to the site lead):
  // who is signed in and the groups they are in, each leading to its page.
  std::optional<HttpResponse> library_page(const HttpRequest& req);

  const Settings& settings_;
  EventLog& events_;
  Auth& auth_;
  ReviewStore& reviews_;
  const std::function<Library&()> library_;
  const std::function<Sync&()> sync_;
  const std::string root_;  // STATE/groups
  std::mutex mu_;           // one change of the local copies at a time
};

}  // namespace corvane::engine
