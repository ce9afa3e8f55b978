// Sync state, passes, the per-skill controls and the scheduler.
#include "sync/sync.hpp"


#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "account/auth.hpp"
#include "core/events.hpp"
#include "core/faults.hpp"
#include "core/settings.hpp"
#include "fs/fsutil.hpp"
#include "library/library.hpp"
#include "text/stamps.hpp"
#include "wire/paths.hpp"
#include "wire/text.hpp"

namespace corvane::engine {

namespace fs = std::filesystem;

namespace {


EngineError not_in_account() { return refusal("not_found", "That skill isn't in your account."); }

json conflict_json(const SyncConflict& c) {
  return {{"id", c.id}, {"accountRevision", c.account_revision}, {"createdAt", c.created_at}, {"deviceName", c.device},
          {"summary", c.summary}};
}

// Reads back what conflict_json wrote. Only the id is required; without one the link loads as
// having no conflict, while the other fields fall back to empty or zero.
std::optional<SyncConflict> conflict_from(const json& j) {
  if (!j.is_object() || !j.value("id", json()).is_string()) return std::nullopt;
  return SyncConflict{j["id"], j.value("accountRevision", ""), j.value("createdAt", std::int64_t{0}),
                      j.value("deviceName", ""), j.value("summary", "")};
}

}  // namespace

// Words the difference for a revision's summary. One changed path is named, as in "Removed
// notes.md"; with two or more only the number is given, as in "Changed 3 files".
std::string change_summary(const std::vector<FileMeta>& from, const std::vector<FileMeta>& to) {
  const json changes = compare_manifests(from, to);
  if (changes.empty()) return "No changes";
  if (changes.size() > 1) return "Changed " + std::to_string(changes.size()) + " files";
  const std::string& path = changes[0]["path"].get_ref<const std::string&>();
  const std::string& change = changes[0]["change"].get_ref<const std::string&>();
  if (change == "added") return "Added " + path;
  if (change == "removed") return "Removed " + path;
  if (change == "mode") return "Changed whether " + path + " can run";
  return "Edited " + path;
}

Sync::Sync(const std::string& state_dir, const Settings& settings, Clock& clock, EventLog& events, Library& library,
           Auth& auth, ReviewStore& reviews, std::function<bool()> scheduler_on, std::function<void()> after_pass)
    : settings_(settings),
      clock_(clock),
      events_(events),
      library_(library),
      auth_(auth),
      reviews_(reviews),
      scheduler_on_(std::move(scheduler_on)),
      after_pass_(std::move(after_pass)),
      state_path_(join_path(join_path(state_dir, "sync"), "state.json")) {
  // Started in the constructor's body, when every member the loop reads has been initialised.
  scheduler_ = std::thread([this] { scheduler_loop(); });
  // Every change of the library made here, through a method or outside the engine, is one to send.
  events_.set_observer([this](const std::string& kind) {
    // rfind with position 0 tests the prefix only, so "library.x" counts and "sync.updated"
    // doesn't. The events that sync itself appends therefore never ask for another pass.
    if (kind.rfind("library.", 0) == 0) local_change();
  });
}

Sync::~Sync() {
  // The observer goes first, as it calls into this object. The flag is then set under wake_mu_, so
  // the loop can't miss it between testing its condition and going to sleep, and the join waits
  // for a pass in progress to end.
  events_.set_observer(nullptr);
  {
    std::lock_guard lock(wake_mu_);
    stopping_ = true;
  }
  wake_cv_.notify_all();
  scheduler_.join();
}

// Reads the state from disk afresh on each call, so nothing is cached between operations. A
// missing or malformed file gives the default state: not paused, nothing linked.
SyncState Sync::load_state() const {
  SyncState st;
  auto text = fsx::read_whole(state_path_);
  // With exceptions turned off, a parse error yields a discarded value, which fails the is_object
  // test below just as a missing file's null does.
  json doc = text ? json::parse(*text, nullptr, false) : json();
  if (!doc.is_object()) return st;
  st.paused = doc.value("paused", false);
  if (doc.contains("lastCompletedAt") && doc["lastCompletedAt"].is_number_integer())
    st.last_completed_at = doc["lastCompletedAt"].get<std::int64_t>();
  if (doc.contains("links") && doc["links"].is_object())
    for (const auto& [id, l] : doc["links"].items()) {
      // A bad entry is skipped by itself and the other links still load. A link needs a valid
      // skill id and a localId; an absent base reads as empty.
      if (!AccountStore::is_skill_id(id) || !l.is_object() || !l.value("localId", json()).is_string()) continue;
      st.links[id] = SyncLink{l["localId"], l.value("base", ""), l.value("baseManifest", ""),
                              conflict_from(l.value("conflict", json())), l.value("pushing", "")};
    }
  if (doc.contains("excluded") && doc["excluded"].is_array())
    for (const auto& id : doc["excluded"])
      if (id.is_string() && AccountStore::is_skill_id(id.get<std::string>())) st.excluded.insert(id);
  if (doc.contains("failures") && doc["failures"].is_object())
    for (const auto& [id, f] : doc["failures"].items())
      if (AccountStore::is_skill_id(id) && f.is_object()) st.failures[id] = {f.value("code", ""), f.value("detail", "")};
  if (doc.contains("moved") && doc["moved"].is_object())
    for (const auto& [id, m] : doc["moved"].items())
      if (AccountStore::is_skill_id(id) && m.is_object() && m.value("localId", json()).is_string())
        st.moved[id] = {m["localId"], m.value("groupId", ""), m.value("groupName", ""), m.value("name", "")};
  return st;
}

// Writes the whole state, not a difference, and takes no lock itself. Callers hold mu_ from load
// to save, directly or through a Session; otherwise two operations could each load, change and
// save, and the later one would undo the earlier.
Result<void, EngineError> Sync::save_state(const SyncState& st) const {
  json links = json::object();
  for (const auto& [id, l] : st.links)
    links[id] = {{"localId", l.local_id},
                 {"base", l.base},
                 {"baseManifest", l.base_manifest},
                 {"conflict", l.conflict ? conflict_json(*l.conflict) : json(nullptr)}};
  // The mark of a push under way is written only while there is one; load_state reads its absence
  // as empty.
  for (const auto& [id, l] : st.links)
    if (!l.pushing.empty()) links[id]["pushing"] = l.pushing;
  json failures = json::object();
  for (const auto& [id, f] : st.failures) failures[id] = {{"code", f.code}, {"detail", f.detail}};
  json moved = json::object();
  for (const auto& [id, m] : st.moved)
    moved[id] = {{"localId", m.local_id}, {"groupId", m.group_id}, {"groupName", m.group_name}, {"name", m.name}};
  const json doc = {{"paused", st.paused},
                    {"lastCompletedAt", st.last_completed_at ? json(*st.last_completed_at) : json(nullptr)},
                    {"links", std::move(links)},
                    {"excluded", st.excluded},
                    {"failures", std::move(failures)},
                    {"moved", std::move(moved)}};
  if (auto r = fsx::make_dirs(fs::path(state_path_).parent_path().string(), 0700); !r)
    return err(refusal("io_error", "Couldn't keep this computer's sync state."));
  if (auto r = fsx::write_atomic(state_path_, doc.dump(2)); !r)
    return err(refusal("io_error", "Couldn't keep this computer's sync state."));
  return {};
}

std::shared_ptr<AccountStore> Sync::account() { return auth_.account_store(); }

// Drops all that ties this computer to the account's skills, but keeps the pause setting and the
// time of the last pass. It takes mu_ alone instead of calling begin, which would refuse without a
// sign-in.
void Sync::forget_account() {
  std::lock_guard guard(mu_);
  SyncState st = load_state();
  st.links.clear();
  st.excluded.clear();
  st.failures.clear();
  st.moved.clear();
  (void)save_state(st);
}

// Opens an operation on the account. The Session holds mu_, then the store's lock, and a state
// loaded only once both are held, so nothing changes underneath it. It doesn't save by itself:
// whoever changes st must call save_state before letting the Session go.
Result<std::unique_ptr<Sync::Session>, EngineError> Sync::begin() {
  Auth& auth = auth_;
  const auto session = auth.session();
  if (!session) {
    // A saved sign-in that no longer holds (this computer was disconnected on another one) is
    // found out here; said once, so that the windows load again and show the computer signed out.
    // Asked only until said: finding the sign-in void reads the account a second time.
    if (!sign_in_lost_told_ && auth.sign_in_lost() && !sign_in_lost_told_.exchange(true)) events_.append("auth.lost");
    return err(refusal("sign_in_required", "Sign in to sync this computer's skills."));
  }
  // Signed in again, so a later loss of the sign-in is announced anew.
  sign_in_lost_told_ = false;
  auto store = auth.account_store(*session);
  std::unique_lock guard(mu_);
  auto lock = store->lock();
  if (!lock) return err(std::move(lock).error());
  return std::make_unique<Session>(Session{std::move(guard), std::move(lock).value(), *store, library_, load_state(),
                                           store, session->device_name});
}

// Tells of a change to one skill, or to sync as a whole when skill_id is empty, as with pause and
// resume; the event then carries an empty object.
void Sync::changed(const char* event, const std::string& skill_id) {
  events_.append(event, skill_id.empty() ? json::object() : json{{"skillId", skill_id}});
}

// Looks the skill up under the Session's lock. The per-skill controls call it before they touch
// the state, so an id the account doesn't hold is refused with nothing changed.
Result<CloudSkill, EngineError> Sync::cloud_skill(Session& s, const std::string& skill_id) {
  auto cloud = s.store.skill(skill_id);
  if (!cloud) return err(not_in_account());
  return std::move(*cloud);
}

// ----- status -----

json Sync::account_status() {
  Auth& auth = auth_;
  const auto session = auth.session();
  json account = nullptr;
  if (session) account = {{"accountId", session->account_id}, {"displayName", session->display_name}, {"status", "active"}};
  return {{"signedIn", session.has_value()},
          {"account", std::move(account)},
          // A saved sign-in whose computer was disconnected from the account.
          {"signInRequired", !session && auth.sign_in_lost()},
          {"cleanupUnconfirmed", false},
          {"scopes", session ? json(session->scopes) : json::array()}};
}

// Builds the lists the application shows without opening a Session, so it doesn't wait on mu_ for
// a running pass. Each skill of the account gives one entry in skills and one in cloud; linked
// ones are installed, pending or in conflict, the rest available. Without an account store the
// lists stay empty.
json Sync::sync_status() {
  json skills = json::array(), cloud = json::array(), pending = json::array();
  const SyncState st = load_state();
  const auto store = account();
  if (store) {
    Library& lib = library_;
    const auto folders = lib.folders();
    std::vector<CloudSkill> all;
    // The lock lives until the end of this if and else, so it covers reading the list but not the
    // slower hashing of local folders further down.
    if (auto lock = store->lock()) {
      all = store->skills();
    } else {
      // The account out of reach: the skills linked here are still this computer's synced skills,
      // as they were when last seen; what changed here since waits to be sent.
      for (const auto& [id, l] : st.links) {
        CloudSkill known;
        known.id = id;
        if (auto f = folders.find(l.local_id); f != folders.end()) known.install_name = known.display_name = f->second;
        all.push_back(std::move(known));
      }
    }
    for (const auto& c : all) {
      cloud.push_back({{"skillId", c.id}, {"displayName", c.display_name}, {"link", nullptr}, {"state", "active"}});
      json entry = {{"skillId", c.id}, {"receiving", nullptr}, {"excluded", nullptr}, {"local", nullptr},
                    {"failureCode", nullptr}, {"failureDetail", nullptr}};
      if (auto l = st.links.find(c.id); l != st.links.end()) {
        entry["enabled"] = true;
        entry["status"] = l->second.conflict ? "conflict" : "installed";
        // Changed here since both sides last agreed: waiting for a pass to send it.
        if (!l->second.conflict)
          if (auto local = lib.contents(l->second.local_id); local && manifest_hash(local->metas()) != l->second.base_manifest) {
            // Pending replaces installed as soon as the folder's hash differs from the base
            // manifest. A skill in conflict never gets here: it waits for the user, not for a
            // pass.
            entry["status"] = "pending";
            pending.push_back({{"skillId", c.id}, {"blocked", nullptr}, {"kind", "content"}});
          }
        if (auto local = folders.find(l->second.local_id); local != folders.end())
          entry["local"] = {{"localId", l->second.local_id}, {"root", lib.skills_root()}, {"name", local->second}};
        if (l->second.conflict)
          entry["failureDetail"] = c.display_name + " changed on this computer and on " + l->second.conflict->device + ".";
      } else {
        entry["enabled"] = false;
        entry["status"] = "available";
        if (st.excluded.count(c.id)) entry["excluded"] = true;
        if (auto f = st.failures.find(c.id); f != st.failures.end()) {
          entry["failureCode"] = f->second.code;
          entry["failureDetail"] = f->second.detail;
        }
      }
      skills.push_back(std::move(entry));
    }
    // Skills that left the account for a group while unsent changes were here are no longer in its
    // list, so they are added from the state's own record.
    for (const auto& [id, m] : st.moved) {
      auto local = folders.find(m.local_id);
      // The folder is gone, so there is nothing to show. The record itself stays until the next
      // pass drops it.
      if (local == folders.end()) continue;
      const std::string group = m.group_name.empty() ? "a group" : m.group_name;
      const std::string name = m.name.empty() ? local->second : m.name;
      skills.push_back({{"skillId", id}, {"enabled", false}, {"status", "failed"}, {"receiving", nullptr},
                        {"excluded", nullptr},
                        {"local", {{"localId", m.local_id}, {"root", lib.skills_root()}, {"name", local->second}}},
                        {"failureCode", "moved_to_group"},
                        {"failureDetail", name + " moved to " + group +
                                              " from another computer. The changes made here weren't sent, so this "
                                              "copy stays on this computer only."}});
    }
  }
  const bool reachable = auth_.service_reachable();
  return {{"paused", st.paused},
          {"userPaused", st.paused},
          {"failureCode", reachable ? json(nullptr) : json("unavailable")},
          {"lastCompletedAt", st.last_completed_at ? json(*st.last_completed_at) : json(nullptr)},
          {"nextAttemptAt", nullptr},
          {"skills", std::move(skills)},
          {"cloud", std::move(cloud)},
          {"pending", std::move(pending)},
          {"receiving", {{"enabled", store != nullptr}, {"waiting", 0}, {"failureCode", nullptr}, {"failureDetail", nullptr}}}};
}

// Turns the links round, from local id to account id. Signed out, the map is empty even when the
// state file still holds links.
std::map<std::string, std::string> Sync::cloud_ids() {
  std::map<std::string, std::string> by_local;
  if (!account()) return by_local;
  const SyncState st = load_state();
  for (const auto& [id, l] : st.links) by_local[l.local_id] = id;
  return by_local;
}

// ----- passes -----

Result<void, EngineError> Sync::take_account_version(Session& s, const CloudSkill& cloud, SyncLink& link,
                                                     const Revision& revision) {
  // The content is loaded in full before the folder is touched, and the link moves only after the
  // folder was replaced. On either failure the base stays where it was, so the next pass sees the
  // account's change again.
  auto content = s.store.load(revision);
  if (!content) return err(std::move(content).error());
  if (auto r = s.library.replace_contents(link.local_id, content->files); !r) return r;
  link.base = revision.id;
  link.base_manifest = revision.manifest;
  link.conflict.reset();
  (void)cloud;
  return {};
}

// Compares three things: the folder, the account's head and the base both sides last agreed on. A
// change on one side goes to the other, and different changes on both become a conflict. True
// means something changed; false means there was nothing to do or a step failed and is left for
// the next pass. The link must be an element of s.st.links, since the state is saved midway, and
// it may be erased here.
bool Sync::sync_link(Session& s, const CloudSkill& cloud, SyncLink& link) {
  auto local = s.library.contents(link.local_id);
  if (!local) {
    // Gone from this computer (removed, or its folder taken away): the account keeps it, and
    // this computer no longer receives it.
    s.st.excluded.insert(cloud.id);
    // This destroys the object that link refers to, so nothing after it may use link. Callers must
    // look the id up again.
    s.st.links.erase(cloud.id);
    return true;
  }
  const auto local_files = local->metas();
  const std::string local_manifest = manifest_hash(local_files);
  auto head = s.store.revision(cloud.id, cloud.head);
  if (!head) return false;
  if (!link.pushing.empty()) {
    // The last pass was cut short while it sent this computer's change: when the account took it,
    // the version it made is this computer's own and the base from here on, not another's edit.
    if (cloud.head != link.base)
      for (const auto& r : s.store.history(cloud.id))
        if (r.parent == link.base && r.manifest == link.pushing && r.device == s.device) {
          // Example: the base is r1 and pushing holds manifest M. If the history has a revision r2
          // with parent r1, manifest M and this device's name, r2 becomes the base. Left at r1, an
          // edit made here since then would look like changes on both sides and raise a conflict
          // with this computer's own push. Should the head have moved on to r3, it still counts as
          // the account's change.
          link.base = r.id;
          link.base_manifest = r.manifest;
          break;
        }
    // Cleared whether or not the push was found. If the account never took it, the folder still
    // differs from the base and is sent again below.
    link.pushing.clear();
  }

  if (link.conflict) {
    // Settled outside Corvane: both sides hold the same files again.
    if (local_manifest == head->manifest) {
      link.base = head->id;
      link.base_manifest = head->manifest;
      link.conflict.reset();
      return true;
    }
    // While a conflict is open, nothing is sent or taken, however often a pass comes by.
    return false;
  }
  // The folder is judged by its content and the account by its revision id. An edit that is undone
  // here before a pass therefore counts as no change, while a new account revision counts even if
  // its files are the same.
  const bool local_changed = local_manifest != link.base_manifest;
  const bool account_changed = cloud.head != link.base;
  if (!local_changed && !account_changed) return false;
  if (local_changed && !account_changed) {
    // A base revision that can't be read affects only the wording: every local file then counts as
    // added in the summary.
    auto base = s.store.revision(cloud.id, link.base);
    const std::string summary = change_summary(base ? base->files : std::vector<FileMeta>{}, local_files);
    // Noted on disk before the commit. If the engine ends between the commit and the next save,
    // the next pass finds this mark and recognises the new revision as its own.
    link.pushing = local_manifest;
    if (!save_state(s.st)) {
      link.pushing.clear();
      return false;  // tried again on the next pass
    }
    auto rev = s.store.commit(cloud.id, cloud.head, *local, s.device, summary);
    link.pushing.clear();
    if (!rev) return false;
    if (auto f = take_fault(settings_, "sync", "pushed"); f && f->contains("exit"))
      std::_Exit(f->value("exit", 1));  // tests end the engine here, before the push is noted
    // The new base is only in memory at this point; the caller's save_state keeps it.
    link.base = rev->id;
    link.base_manifest = rev->manifest;
    return true;
  }
  if (!local_changed || local_manifest == head->manifest) {
    // Only the account changed, so its version replaces the folder's files; no local edit is lost,
    // as the folder still matched the base.
    if (!local_changed) return static_cast<bool>(take_account_version(s, cloud, link, *head));
    // The same change on both sides.
    link.base = head->id;
    link.base_manifest = head->manifest;
    return true;
  }
  // Both sides changed, differently: the user decides.
  auto base = s.store.revision(cloud.id, link.base);
  const auto base_files = base ? base->files : std::vector<FileMeta>{};
  // A set, so a file changed on both sides counts once. With a.md edited on both and b.md only
  // here, the paths are a.md and b.md and the summary says "Edited 2 files on two computers".
  std::set<std::string> paths;
  for (const auto& c : compare_manifests(base_files, local_files)) paths.insert(c["path"].get<std::string>());
  for (const auto& c : compare_manifests(base_files, head->files)) paths.insert(c["path"].get<std::string>());
  const std::string what = paths.size() == 1 ? *paths.begin() : std::to_string(paths.size()) + " files";
  // Neither the folder nor the account is touched, and the base stays at the last agreed version.
  // The conflict records the head it was found against and the device that made it.
  link.conflict = SyncConflict{"conflict-" + stamps::random_hex(8), head->id, stamps::now_ms(), head->device,
                               "Edited " + what + " on two computers"};
  return true;
}

// Installs an account skill that has no link here and links it at the account's head. A taken name
// or a failed install is recorded in the state's failures, which sync_status shows for the skill;
// the caller has to save them.
Result<json, EngineError> Sync::receive(Session& s, const CloudSkill& cloud) {
  auto head = s.store.revision(cloud.id, cloud.head);
  if (!head) return err(not_in_account());
  // Tested before any content is loaded, so a folder of the same name that belongs to another
  // skill is left as it is.
  if (!s.library.folder_free(cloud.install_name)) {
    s.st.failures[cloud.id] = {"name_taken", "A skill named " + cloud.install_name + " is already on this computer."};
    return err(refusal("name_taken", "A skill named " + cloud.install_name +
                                            " is already on this computer. Rename it, then try again."));
  }
  auto content = s.store.load(*head);
  if (!content) return err(std::move(content).error());
  // The agents it was on for where it started, as far as this computer knows them.
  std::vector<std::string> agents;
  for (const auto& a : cloud.agents)
    if (find_agent(a)) agents.push_back(a);
  auto installed = s.library.install(cloud.install_name, content->files, agents);
  if (!installed) {
    s.st.failures[cloud.id] = {installed.error().code, installed.error().message};
    return installed;
  }
  // Success clears an old failure and an earlier exclusion, so a skill the user stopped and then
  // included again is kept in sync from here on.
  s.st.failures.erase(cloud.id);
  s.st.excluded.erase(cloud.id);
  // The folder now equals the head, so the head becomes the base and the next comparison finds no
  // change on either side.
  s.st.links[cloud.id] = SyncLink{(*installed)["id"], head->id, head->manifest, std::nullopt};
  return installed;
}

// Handles a linked skill that moved from the account into a group. The link always goes; the
// folder is removed if it holds nothing unsent, or kept and noted in moved if it does. Returns
// false only when the skill had no link.
bool Sync::follow_move(Session& s, const std::string& skill_id, const json& destination) {
  auto link = s.st.links.find(skill_id);
  if (link == s.st.links.end()) return false;
  // A copy, because the next line destroys the link it was read from.
  const SyncLink l = link->second;
  s.st.links.erase(link);
  // Excluded as well, so that a pass won't install it by itself if the account ever lists it
  // again.
  s.st.excluded.insert(skill_id);
  auto local = s.library.contents(l.local_id);
  if (!local) return true;  // nothing here any more
  const auto described = s.library.describe(l.local_id);
  // An open conflict means there are changes here the account never took, so it counts as unsent
  // work like a differing manifest.
  if (!l.conflict && manifest_hash(local->metas()) == l.base_manifest) {
    // Nothing here the group lacks: the folder steps aside for the group's copy, as it did on the
    // computer that moved it, into Recently Removed.
    (void)s.library.remove(l.local_id);
    return true;
  }
  // Changes made here that never reached the account: kept, as a skill of this computer only.
  s.st.moved[skill_id] = {l.local_id, destination.value("groupId", ""), destination.value("groupName", ""),
                          described ? described->name : std::string()};
  return true;
}

// Brings every skill of the account up to date under one Session and returns the ids worth telling
// the windows about. Moves into groups come first, then each listed skill is synced if linked, or
// received if neither linked nor excluded. The caller checks for a pause beforehand and saves the
// state afterwards.
std::vector<std::string> Sync::pass(Session& s) {
  running_ = true;
  std::vector<std::string> touched;
  {
    std::set<std::string> listed;
    for (const auto& cloud : s.store.skills()) listed.insert(cloud.id);
    // Collected first and followed afterwards, as follow_move erases from the links this loop
    // walks. A link that is neither listed nor known to have moved is left alone.
    std::vector<std::pair<std::string, json>> moves;
    for (const auto& [id, l] : s.st.links)
      if (!listed.count(id))
        if (json to = s.store.moved_to(id); !to.is_null()) moves.emplace_back(id, std::move(to));
    for (const auto& [id, to] : moves)
      if (follow_move(s, id, to)) {
        touched.push_back(id);
        events_.append("sync.moved", {{"skillId", id}, {"groupId", to.value("groupId", "")}});
      }
    // A kept copy that is gone from here has nothing more to say.
    for (auto it = s.st.moved.begin(); it != s.st.moved.end();)
      it = s.library.describe(it->second.local_id) ? std::next(it) : s.st.moved.erase(it);
  }
  for (const auto& cloud : s.store.skills()) {
    auto link = s.st.links.find(cloud.id);
    if (link != s.st.links.end()) {
      if (sync_link(s, cloud, link->second)) touched.push_back(cloud.id);
    } else if (!s.st.excluded.count(cloud.id)) {
      // Read before receive, which may record a failure itself. A name that is taken is reported
      // on the first pass, passed over while the failure stays on record, and reported again once
      // the install succeeds.
      const bool failed_before = s.st.failures.count(cloud.id) > 0;
      if (receive(s, cloud) || !failed_before) touched.push_back(cloud.id);
    }
  }
  // Set even when single skills failed: it marks the end of the pass, not the success of each
  // skill.
  s.st.last_completed_at = stamps::now_ms();
  {
    // Still under the store's lock: whatever changes it from here on was written by someone else.
    std::lock_guard seen(seen_mu_);
    // The root is kept beside the generation so that, after a change of account, account_moved
    // doesn't compare against another store's generation.
    seen_ = std::make_pair(s.store.root(), watched_generation(s.store));
  }
  running_ = false;
  return touched;
}

// A pass on request, which runs even with the scheduler off but is refused while paused. The state
// is saved before the event goes out, so windows that reload on it read the new state.
SyncResult Sync::run_once() {
  auto s = begin();
  if (!s) return err(std::move(s).error());
  if ((*s)->st.paused) return err(refusal("paused", "Sync is paused."));
  const auto touched = pass(**s);
  if (auto r = save_state((*s)->st); !r) return err(std::move(r).error());
  if (!touched.empty()) events_.append("sync.updated", {{"skills", touched}});
  // Counts every open conflict, including those found by earlier passes, not just this one's.
  std::size_t open_conflicts = 0;
  for (const auto& [id, l] : (*s)->st.links) open_conflicts += l.conflict ? 1 : 0;
  // Built while the Session is still there, as it reads the Session's state. The time is sure to
  // be set, since pass has just set it.
  json reply = {{"completedAt", *(*s)->st.last_completed_at}, {"changed", touched}, {"conflicts", open_conflicts}};
  (*s).reset();  // the account is free again before the groups' turn
  after_pass_();
  return reply;
}

SyncResult Sync::set_paused(bool paused) {
  auto s = begin();
  if (!s) return err(std::move(s).error());
  const bool was = (*s)->st.paused;
  (*s)->st.paused = paused;
  if (auto r = save_state((*s)->st); !r) return err(std::move(r).error());
  // Pausing twice tells the windows once, though the state is written both times.
  if (was != paused) changed(paused ? "sync.pause" : "sync.resume", "");
  // The Session is still held here. The scheduler may wake at once, but its begin waits on mu_
  // until this method returns.
  if (!paused) wake();
  return json{{"paused", paused}};
}

// ----- per-skill controls -----

SyncResult Sync::stop(const std::string& skill_id) {
  // Ends syncing on this computer and leaves the folder in place. The link goes and the id is
  // excluded, without which the next pass would try to install the skill again. A skill that
  // wasn't linked is excluded too, with a null localId in the reply.
  auto s = begin();
  if (!s) return err(std::move(s).error());
  auto cloud = cloud_skill(**s, skill_id);
  if (!cloud) return err(std::move(cloud).error());
  auto link = (*s)->st.links.find(skill_id);
  json local = nullptr;
  if (link != (*s)->st.links.end()) {
    local = link->second.local_id;
    (*s)->st.links.erase(link);
  }
  (*s)->st.excluded.insert(skill_id);
  (*s)->st.failures.erase(skill_id);
  if (auto r = save_state((*s)->st); !r) return err(std::move(r).error());
  changed("sync.stop", skill_id);
  return json{{"skillId", skill_id}, {"localId", local}, {"stopped", true}};
}

SyncResult Sync::include(const std::string& skill_id) {
  auto s = begin();
  if (!s) return err(std::move(s).error());
  auto cloud = cloud_skill(**s, skill_id);
  if (!cloud) return err(std::move(cloud).error());
  // Already synced here, so the reply is given without an install, a save or an event.
  if (auto link = (*s)->st.links.find(skill_id); link != (*s)->st.links.end())
    return json{{"skillId", skill_id}, {"localId", link->second.local_id}};
  // The state is saved before the outcome is looked at, because receive also records why an
  // install failed and the status shows that.
  auto installed = receive(**s, *cloud);
  (void)save_state((*s)->st);
  if (!installed) return err(std::move(installed).error());
  changed("sync.include", skill_id);
  return json{{"skillId", skill_id}, {"localId", (*installed)["id"]}, {"folder", (*installed)["folder"]}};
}

SyncResult Sync::remove_local(const std::string& skill_id) {
  auto s = begin();
  if (!s) return err(std::move(s).error());
  auto cloud = cloud_skill(**s, skill_id);
  if (!cloud) return err(std::move(cloud).error());
  json removed = nullptr;
  if (auto link = (*s)->st.links.find(skill_id); link != (*s)->st.links.end()) {
    // If the folder is already gone, the link is still dropped and the skill excluded; removedId
    // is then null. If the removal fails, the method returns before the state changes.
    if ((*s)->library.describe(link->second.local_id)) {
      // Into Recently Removed, like any removal: the user can still take it back.
      auto r = (*s)->library.remove(link->second.local_id);
      if (!r) return r;
      removed = (*r)["removedId"];
    }
    (*s)->st.links.erase(link);
  }
  (*s)->st.excluded.insert(skill_id);
  (*s)->st.failures.erase(skill_id);
  if (auto r = save_state((*s)->st); !r) return err(std::move(r).error());
  changed("sync.removeLocal", skill_id);
  return json{{"skillId", skill_id}, {"removedId", removed}};
}

// Makes sure the account has this computer's changes before the skill moves to a group. Success
// means nothing is left to send; an open conflict or an unsent change is an error. It doesn't look
// at the pause setting, so a paused computer sends as well.
Result<void, EngineError> Sync::send_before_move(const std::string& skill_id) {
  auto s = begin();
  if (!s) return err(std::move(s).error());
  auto link = (*s)->st.links.find(skill_id);
  if (link == (*s)->st.links.end()) return {};  // not on this computer: the account's version is all there is
  auto cloud = cloud_skill(**s, skill_id);
  if (!cloud) return err(std::move(cloud).error());
  // Checked before sync_link, which would take a missing folder as a removal and exclude the
  // skill.
  if (!(*s)->library.contents(link->second.local_id)) return {};
  const bool changed_here = sync_link(**s, *cloud, link->second);
  if (auto r = save_state((*s)->st); !r) return err(std::move(r).error());
  if (changed_here) events_.append("sync.updated", {{"skills", {skill_id}}});
  // Looked up afresh, since sync_link may have erased the link and left the earlier iterator
  // invalid.
  auto after = (*s)->st.links.find(skill_id);
  if (after == (*s)->st.links.end()) return {};
  const std::string name = cloud->display_name.empty() ? cloud->install_name : cloud->display_name;
  if (after->second.conflict)
    return err(refusal("conflict", name + " changed on this computer and on " + after->second.conflict->device +
                                       ". Choose which version to keep, then move it."));
  auto local = (*s)->library.contents(after->second.local_id);
  // sync_link returns false both when there was nothing to do and when sending failed, so the
  // folder is compared with the base once more to tell the two apart.
  if (local && manifest_hash(local->metas()) != after->second.base_manifest)
    return err(service_unreachable("send the changes made on this computer"));
  return {};
}

// ----- scheduler -----

void Sync::wake() {
  {
    // The flag outlasts the notification: a wake that comes while the loop is busy with a pass is
    // seen when it next tests its condition.
    std::lock_guard lock(wake_mu_);
    woken_ = true;
  }
  wake_cv_.notify_all();
}

// Each change puts the pass off until the library has been quiet for the settle time. With a
// settle time of 5 seconds, changes at 0 and 3 make the pass due at 8. It takes wake_mu_ and never
// mu_, so it can run while a Session is open.
void Sync::local_change() {
  {
    std::lock_guard lock(wake_mu_);
    settle_due_ = clock_.now() + settings_.sync_settle;
    rearmed_ = true;
  }
  wake_cv_.notify_all();
}

std::string Sync::watched_generation(const AccountStore& store) {
  // The groups this account is in change as often as its own skills do, and just as much from
  // elsewhere: a member's role, a group skill, a follow. Each of them calls for the same pass.
  ServiceStore* svc = auth_.service();
  // The two parts are only ever compared for equality as one string. Without a service the second
  // part is empty.
  return store.generation() + "|" + (svc ? svc->groups_generation() : std::string());
}

bool Sync::account_moved() {
  const auto store = account();
  if (!store) return false;
  // Worked out before seen_mu_ is taken, so the mutex is held just for the comparison.
  const std::string generation = watched_generation(*store);
  std::lock_guard seen(seen_mu_);
  // No pass yet against this account's store: what it holds is not known here either.
  return !seen_ || seen_->first != store->root() || seen_->second != generation;
}

// Waits for the earliest of three times: the regular pass, the next look at the store, and the end
// of a settle period. A wake or the end of the engine cuts the wait short. wake_mu_ is held
// throughout except during the look and the pass.
void Sync::scheduler_loop() {
  const auto interval = settings_.sync_interval;
  // The account's store is another program's folder as far as this engine goes: it looks at the
  // store's generation as often as the library watcher walks where the system tells it nothing.
  const auto look = settings_.watch;
  Clock& clock = clock_;
  std::unique_lock lock(wake_mu_);
  auto next_pass = clock.now() + interval;
  auto next_look = clock.now() + look;
  for (;;) {
    // Cleared under the lock before the deadline is worked out, so a change is either in this
    // deadline or ends the wait below, which then starts over with the new one.
    rearmed_ = false;
    auto deadline = std::min(next_pass, next_look);
    if (settle_due_) deadline = std::min(deadline, *settle_due_);
    clock.wait_until(wake_cv_, lock, deadline, [&] { return stopping_ || woken_ || rearmed_; });
    if (stopping_) return;
    const auto now = clock.now();
    bool moved = false;
    if (now >= next_look) {
      next_look = now + look;
      // Released because the look reads the account's store, and local_change and wake would
      // otherwise block on it.
      lock.unlock();
      moved = scheduler_on_() && account_moved();
      lock.lock();
      // The engine may have been told to end while the lock was released.
      if (stopping_) return;
    }
    const bool settled = settle_due_ && now >= *settle_due_;
    if (!woken_ && !settled && !moved && now < next_pass) continue;  // a new change: wait for the library to settle again
    // All three are reset before the pass, not after it. A change made during the pass then sets a
    // new settle time and gets a pass of its own.
    woken_ = false;
    settle_due_.reset();
    next_pass = now + interval;
    // With the scheduler off, what was due is dropped rather than saved up, and turning it on
    // waits for the next trigger.
    if (!scheduler_on_()) continue;
    // The pass must run without wake_mu_: a library event raised on this thread would reach
    // local_change, which takes the same mutex. begin may also wait long for another operation.
    lock.unlock();
    bool passed = false;
    // Not being signed in or being paused just skips this round. The Session ends with this if, so
    // the account is free before after_pass_ runs.
    if (auto s = begin(); s && !(*s)->st.paused) {
      const auto touched = pass(**s);
      if (save_state((*s)->st) && !touched.empty()) events_.append("sync.updated", {{"skills", touched}});
      passed = true;
    }
    if (passed) after_pass_();
    lock.lock();
  }
}

}  // namespace corvane::engine
