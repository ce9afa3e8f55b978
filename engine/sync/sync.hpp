// Syncing this computer's skills with the account (see account_store.hpp).
//
// A synced skill is a library skill linked to a skill of the account, with the version both last
// agreed on (the base). A pass compares each side with the base: a change on one side is sent or
// received; changes on both sides that differ are a conflict, which waits for the user. Skills of
// the account that this computer has no copy of are received, unless the user stopped or removed
// them here (they are then excluded and stay in the account only).
//
// Per profile, in the state directory:
//   sync/state.json   {paused, lastCompletedAt, links: {<skillId>: {localId, base, baseManifest,
//                      conflict}}, excluded: [<skillId>], failures: {<skillId>: {code, detail}},
//                      moved: {<skillId>: {localId, groupId, groupName, name}}}
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "account/account_store.hpp"
#include "wire/clock.hpp"
#include "core/methods.hpp"
#include "review/review.hpp"

namespace corvane::engine {

class Auth;
class EventLog;
class Library;
struct Settings;
class Library;

struct SyncConflict {
  std::string id;
  std::string account_revision;  // the account's version when the conflict was found
  std::int64_t created_at = 0;   // milliseconds
  std::string device;            // the computer that made the account's version
  std::string summary;
};

struct SyncLink {
  std::string local_id;
  std::string base;
  std::string base_manifest;
  std::optional<SyncConflict> conflict;
  // The manifest this computer is sending up on top of `base`, noted before it goes: a pass cut
  // short after the account took it then knows the account's new version for its own.
  std::string pushing = {};
};

struct SyncFailure {
  std::string code;
  std::string detail;
};

// A synced skill that another computer moved into a group while this one held changes it had not
// sent: the folder stays here as a skill of its own, and says why it no longer syncs.
struct SyncMove {
  std::string local_id;
  std::string group_id;
  std::string group_name;
  std::string name;
};

struct SyncState {
  bool paused = false;
  std::optional<std::int64_t> last_completed_at;
  std::map<std::string, SyncLink> links;  // by the account's skill id
  std::set<std::string> excluded;
  std::map<std::string, SyncFailure> failures;
  std::map<std::string, SyncMove> moved;  // by the account's skill id it had
};

using SyncResult = Result<json, EngineError>;

class Sync {
 public:
  // `scheduler_on` says whether passes run on their own (scheduler.set); `after_pass` is told when
  // one ran, for what rides on it.
  Sync(const std::string& state_dir, const Settings& settings, Clock& clock, EventLog& events, Library& library,
       Auth& auth, ReviewStore& reviews, std::function<bool()> scheduler_on, std::function<void()> after_pass);
  ~Sync();
  Sync(const Sync&) = delete;
  Sync& operator=(const Sync&) = delete;

  // The synced skills of the account this profile is signed in to, or null (see auth.hpp).
  std::shared_ptr<AccountStore> account();
  // This computer stopped being signed in to its account (or signed in to another): its links to
  // the account's skills go; the skills stay on this computer as they are.
  void forget_account();

  // The snapshot's "account" and "sync" records, and whether a pass runs right now.
  json account_status();
  json sync_status();
  bool running() const { return running_; }
  // The account's id (cloudSkillId) of each synced skill, by its library id.
  std::map<std::string, std::string> cloud_ids();

  // Whole-engine controls.
  SyncResult set_paused(bool paused);
  SyncResult run_once();
  // The scheduler's switch changed: a pass runs soon when it is on.
  void wake();
  // Something changed in the library on this computer: while the scheduler is on, a pass sends it
  // once the library has been quiet for the settle time.
  void local_change();

  // Per-skill controls.
  SyncResult stop(const std::string& skill_id);
  SyncResult include(const std::string& skill_id);
  SyncResult remove_local(const std::string& skill_id);
  // Before a skill leaves the account for a group: what this computer holds of it is sent first (or
  // taken from the account when only the account changed), so that the group gets the latest of
  // both. Refused when the two changed differently, or when the change could not be sent.
  Result<void, EngineError> send_before_move(const std::string& skill_id);

  // History (sync_history.cpp).
  SyncResult history(const std::string& skill_id);
  SyncResult read_revision(const std::string& skill_id, const std::string& revision_id,
                           const std::optional<std::string>& path);
  SyncResult compare(const std::string& skill_id, const std::optional<std::string>& from,
                     const std::optional<std::string>& to);
  SyncResult restore(const std::string& skill_id, const std::string& revision_id);
  SyncResult remove_revision(const std::string& skill_id, const std::string& revision_id);

  // Conflicts and staged changes (sync_review.cpp).
  SyncResult conflicts(const std::string& skill_id);
  SyncResult use_synced_version(const std::string& skill_id, const std::optional<std::string>& conflict_id);
  SyncResult review_enroll(const std::string& local_id);
  SyncResult review_conflict(const std::string& skill_id, const std::string& conflict_id);
  SyncResult apply_enroll(const StagedReview& review, const Bundle& files);
  SyncResult apply_conflict(const StagedReview& review, const Bundle& files, const std::optional<std::string>& choice);

 private:
  // What one locked use of the account holds.
  struct Session;
  Result<std::unique_ptr<Session>, EngineError> begin();
  SyncState load_state() const;
  Result<void, EngineError> save_state(const SyncState& s) const;

  // One pass over every skill; the ids of the skills it changed.
  std::vector<std::string> pass(Session& s);
  bool sync_link(Session& s, const CloudSkill& cloud, SyncLink& link);
  // A linked skill the account no longer lists because it moved into a group: the copy here goes
  // the way of the moved one, unless it holds changes that were never sent. True when anything changed.
  bool follow_move(Session& s, const std::string& skill_id, const json& destination);
  Result<json, EngineError> receive(Session& s, const CloudSkill& cloud);
  // Makes the local copy hold the account's version `revision` and agree with it.
  Result<void, EngineError> take_account_version(Session& s, const CloudSkill& cloud, SyncLink& link,
                                                 const Revision& revision);
  Result<CloudSkill, EngineError> cloud_skill(Session& s, const std::string& skill_id);
  void changed(const char* event, const std::string& skill_id);
  // Whether the account's skills changed since this engine's last pass, written by another
  // computer (a pass remembers the store's generation it left behind, its own writes included).
  bool account_moved();
  // What the quick look compares: the account's generation with the groups' (see ServiceStore).
  std::string watched_generation(const AccountStore& store);
  void scheduler_loop();

  const Settings& settings_;
  Clock& clock_;
  EventLog& events_;
  Library& library_;
  Auth& auth_;
  ReviewStore& reviews_;
  const std::function<bool()> scheduler_on_;
  const std::function<void()> after_pass_;
  const std::string state_path_;

  std::mutex mu_;  // one use of the account at a time in this engine
  std::atomic<bool> running_{false};
  std::atomic<bool> sign_in_lost_told_{false};

  std::mutex wake_mu_;
  std::condition_variable wake_cv_;
  bool woken_ = false;     // guarded by wake_mu_
  bool rearmed_ = false;   // guarded by wake_mu_: a change moved the settle time
  std::optional<Clock::time_point> settle_due_;  // guarded by wake_mu_
  bool stopping_ = false;  // guarded by wake_mu_
  std::thread scheduler_;

  std::mutex seen_mu_;
  std::optional<std::pair<std::string, std::string>> seen_;  // guarded by seen_mu_: {store root, generation}
};

// One use of the account: this engine's turn, the store's lock, and this computer's sync state.
struct Sync::Session {
  std::unique_lock<std::mutex> guard;
  UniqueFd store_lock;
  AccountStore& store;
  Library& library;
  SyncState st;
  std::shared_ptr<AccountStore> keep;  // keeps `store` alive for the session
  // This computer as the account knows it: the name it registered when it signed in, the one its
  // versions and conflicts carry and the account's list of computers shows.
  std::string device;
};

// A short account of what changed between two versions: "Edited SKILL.md", "Changed 3 files".
std::string change_summary(const std::vector<FileMeta>& from, const std::vector<FileMeta>& to);

}  // namespace corvane::engine
