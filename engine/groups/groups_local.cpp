// The followed groups on this computer: copies of their skills, the links into the agents, and the
// group skills as the library lists and reads them.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "core/events.hpp"
#include "core/file_reply.hpp"
#include "fs/fsutil.hpp"
#include "groups/groups.hpp"
#include "library/agents.hpp"
#include "library/library.hpp"
#include "library/skillmd.hpp"
#include "text/encoding.hpp"
#include "text/stamps.hpp"
#include "wire/paths.hpp"

namespace corvane::engine {

namespace fs = std::filesystem;

namespace {

// How many per-skill agent choices this computer keeps for group skills.
constexpr std::size_t kMaxSkillAgentChoices = 200;

// symlink_status looks at the link itself, so a link whose target is gone still counts. The target
// is compared as text: another spelling of the same folder isn't recognised as ours.
bool points_to(const std::string& place, const std::string& target) {
  std::error_code ec;
  return fs::symlink_status(place, ec).type() == fs::file_type::symlink && fs::read_symlink(place, ec).string() == target;
}

// A dangling link counts as occupied. So does a place that can't be examined, because an error
// gives a type other than not_found; in doubt the place is left alone.
bool occupied(const std::string& place) {
  std::error_code ec;
  return fs::symlink_status(place, ec).type() != fs::file_type::not_found;
}

// An agent counts as set up when its root folder exists under the home folder.
bool configured(const std::string& home, const AgentInfo& a) {
  std::error_code ec;
  return fs::is_directory(join_path(home, agent_root(a)), ec);
}

std::string place_of(const std::string& home, const AgentInfo& a, const std::string& install_name) {
  return join_path(join_path(home, a.skills_dir), install_name);
}

json strings_json(const std::vector<std::string>& v) { return json(v); }

// Splits at the first colon, so any later colon stays in the skill half and has to pass the id
// check there. Both halves are checked because they become folder names in copy_path.
std::optional<std::pair<std::string, std::string>> split_library_id(std::string_view id) {
  auto colon = id.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string group(id.substr(0, colon)), skill(id.substr(colon + 1));
  if (!ServiceStore::is_group_id(group) || !AccountStore::is_skill_id(skill)) return std::nullopt;
  return std::pair{group, skill};
}

EngineError not_here() { return refusal("not_found", "That group skill isn't on this computer."); }

}  // namespace

// This text is also what the links hold as their target. Were the layout changed, points_to would
// no longer recognise links made earlier, and they would be neither removed nor replaced.
std::string Groups::copy_path(const std::string& group_id, const std::string& skill_id) const {
  return join_path(join_path(join_path(root_, "copies"), group_id), skill_id);
}

bool Groups::is_library_id(std::string_view id) { return split_library_id(id).has_value(); }

// ----- the local state -----

Groups::LocalState Groups::load() const {
  // A missing or unreadable file, or one that isn't a JSON object, gives an empty state instead of
  // an error. Callers hold mu_ from here until they have finished with the state or saved it.
  LocalState st;
  auto text = fsx::read_whole(join_path(root_, "local.json"));
  json doc = text ? json::parse(*text, nullptr, false) : json();
  if (!doc.is_object()) return st;
  st.account_id = doc.value("accountId", "");
  if (doc.contains("unfollowed") && doc["unfollowed"].is_array())
    for (const auto& g : doc["unfollowed"])
      if (g.is_string() && ServiceStore::is_group_id(g.get<std::string>())) st.unfollowed.insert(g);
  if (doc.contains("unfollowedAt") && doc["unfollowedAt"].is_object())
    for (const auto& [gid, at] : doc["unfollowedAt"].items())
      if (at.is_number_integer()) st.unfollowed_at[gid] = at.get<std::int64_t>();
  if (!doc.contains("groups") || !doc["groups"].is_object()) return st;
  for (const auto& [gid, g] : doc["groups"].items()) {
    // Group and skill ids become folder names under copies, so entries whose ids don't pass are
    // dropped.
    if (!ServiceStore::is_group_id(gid) || !g.is_object()) continue;
    LocalGroup lg;
    lg.name = g.value("name", "");
    lg.visibility = g.value("visibility", "private");
    lg.role = g.value("role", "");
    lg.membership_version = g.value("membershipVersion", std::int64_t{0});
    lg.active = g.value("active", true);
    if (g.contains("agents") && g["agents"].is_object())
      for (const auto& [a, on] : g["agents"].items())
        if (on.is_boolean()) lg.agents[a] = on;
    if (g.contains("skills") && g["skills"].is_object())
      for (const auto& [sid, s] : g["skills"].items()) {
        if (!AccountStore::is_skill_id(sid) || !s.is_object()) continue;
        LocalSkill ls;
        ls.active = s.value("active", true);
        if (s.contains("agents") && s["agents"].is_array()) {
          // Created before the loop so that an empty list survives as a choice of no agents. A
          // null or absent list leaves it unset, and the skill then follows the group's choices.
          ls.agents.emplace();
          for (const auto& a : s["agents"])
            if (a.is_string()) ls.agents->push_back(a);
        }
        ls.revision = s.value("revision", "");
        ls.install_name = s.value("installName", "");
        // It names a link in the agents' folders: nothing but a plain folder name will do.
        if (!is_plain_folder_name(ls.install_name)) continue;
        lg.skills.emplace(sid, std::move(ls));
      }
    st.groups.emplace(gid, std::move(lg));
  }
  return st;
}

// Writes what load reads back. An unset agent list is stored as null and an empty one as an array,
// since wants treats them differently. A failed write isn't reported to the caller.
void Groups::save(const LocalState& st) const {
  json groups = json::object();
  for (const auto& [gid, g] : st.groups) {
    json skills = json::object();
    for (const auto& [sid, s] : g.skills)
      skills[sid] = {{"active", s.active},
                     {"agents", s.agents ? strings_json(*s.agents) : json(nullptr)},
                     {"revision", s.revision},
                     {"installName", s.install_name}};
    groups[gid] = {{"name", g.name}, {"visibility", g.visibility}, {"role", g.role},
                   {"membershipVersion", g.membership_version}, {"active", g.active}, {"agents", g.agents},
                   {"skills", skills}};
  }
  const json doc = {{"accountId", st.account_id},
                    {"unfollowed", st.unfollowed},
                    {"unfollowedAt", st.unfollowed_at},
                    {"groups", groups}};
  (void)fsx::make_dirs(root_, 0700);
  (void)fsx::write_atomic(join_path(root_, "local.json"), doc.dump(2));
}

// ----- links -----

bool Groups::wants(const LocalGroup& g, const LocalSkill& s, std::string_view agent) const {
  // A skill's own list replaces the group's choices completely; without one, an agent the group
  // doesn't mention counts as on. If the group has A off, a skill without a list is wanted by B
  // but not A, while one with the list [A] is wanted by A but not B.
  if (s.agents) return std::find(s.agents->begin(), s.agents->end(), agent) != s.agents->end();
  auto it = g.agents.find(std::string(agent));
  return it == g.agents.end() || it->second;
}

// Brings the links for one skill in line with the state it is given, so change g and s before
// calling. It can be repeated freely: where the links already match, it does nothing and returns
// false.
bool Groups::link(const std::string& group_id, const LocalGroup& g, const std::string& skill_id, const LocalSkill& s) {
  const std::string target = copy_path(group_id, skill_id);
  const std::string home = library_().home();
  std::error_code ec;
  // Without a copy nothing is wanted, so links to a vanished folder are taken away instead of
  // being left dangling.
  const bool present = fs::is_directory(target, ec);
  bool changed = false;
  for (const auto& a : agent_catalog()) {
    if (!a.supports_group_toggle) continue;
    const std::string place = place_of(home, a, s.install_name);
    const bool ours = points_to(place, target);
    // A link needs the copy, the group switch, the skill switch, the agent choice and a set-up
    // agent, all at once. Losing any one of them removes the link on the next call.
    const bool want = present && g.active && s.active && wants(g, s, a.id) && configured(home, a);
    if (want && !ours && !occupied(place)) {
      // Another entry already there (a personal skill, another group's) stays: the skill is then
      // not connected for that agent, and says so.
      (void)fsx::make_dirs(fs::path(place).parent_path().string());
      if (::symlink(target.c_str(), place.c_str()) == 0) changed = true;
    } else if (!want && ours) {
      // ours was established above, so this removes our own link and not somebody else's entry;
      // unlink takes the link, never the copy behind it.
      if (::unlink(place.c_str()) == 0) changed = true;
    }
  }
  return changed;
}

// Goes through the whole catalog, without link's tests for group support or setup, so that a link
// is found whatever has changed since. It looks under s.install_name, so it has to run before that
// name is changed or the entry erased.
void Groups::unlink(const std::string& group_id, const std::string& skill_id, const LocalSkill& s) {
  const std::string target = copy_path(group_id, skill_id);
  const std::string home = library_().home();
  for (const auto& a : agent_catalog()) {
    const std::string place = place_of(home, a, s.install_name);
    if (points_to(place, target)) ::unlink(place.c_str());
  }
}

// Returns the first conflict in catalog order, even if several agents have one. A skill or group
// that is switched off has no conflict, since no link is expected.
std::optional<std::string> Groups::not_connected_reason(const std::string& group_id, const LocalGroup& g,
                                                        const std::string& skill_id, const LocalSkill& s) const {
  if (!g.active || !s.active) return std::nullopt;
  const std::string target = copy_path(group_id, skill_id);
  const std::string home = library_().home();
  for (const auto& a : agent_catalog()) {
    // Agents that wouldn't get a link anyway are passed over: an entry in their way blocks
    // nothing.
    if (!a.supports_group_toggle || !wants(g, s, a.id) || !configured(home, a)) continue;
    const std::string place = place_of(home, a, s.install_name);
    if (occupied(place) && !points_to(place, target))
      return std::string(a.name) + "'s skills folder already has another entry named " + s.install_name + ".";
  }
  return std::nullopt;
}

// ----- bringing the followed groups here -----

void Groups::teardown(LocalState& st, const std::string& group_id) {
  // The links go first, because finding them needs the install names in the entry that is erased
  // last. An unknown group is left without effect.
  auto g = st.groups.find(group_id);
  if (g == st.groups.end()) return;
  for (const auto& [sid, s] : g->second.skills) unlink(group_id, sid, s);
  (void)fsx::remove_tree(join_path(join_path(root_, "copies"), group_id));
  st.groups.erase(g);
}

// The caller holds mu_ and saves st afterwards. The work has two halves: what should be here is
// gathered under the service's lock, then folders, links and st are brought in line with it after
// that lock is released.
bool Groups::pass_locked(LocalState& st) {
  bool changed = false;
  auto session = auth_.session();
  // Nothing is known of the sign-in while the service is out of reach (an engine that started
  // during an outage): the copies and this computer's choices for them stay as they are.
  if (!session && !auth_.service_reachable()) return false;
  // Signed out, or signed in as someone else: what the former account had here goes, including its
  // list of groups let go of.
  if (!session || st.account_id != session->account_id) {
    // Ids are gathered first because teardown erases from the map being walked.
    std::vector<std::string> ids;
    for (const auto& [gid, g] : st.groups) ids.push_back(gid);
    for (const auto& gid : ids) teardown(st, gid);
    changed = !ids.empty();
    st = LocalState{};
    st.account_id = session ? session->account_id : "";
    if (!session) return changed;
  }

  // Holds what the second half needs, so that it can write files without going back to the
  // service's store.
  struct Wanted {
    Group group;
    std::vector<CloudSkill> skills;
    std::map<std::string, Bundle> content;  // the skills whose copy is behind
  };
  std::map<std::string, Wanted> wanted;
  ServiceStore* svc = auth_.service();
  {
    auto lock = svc->lock();
    // Nothing followed has been touched yet, so giving up here leaves the current account's copies
    // as they were.
    if (!lock) return changed;  // tried again on the next pass
    const auto followed_at = account_followed_at(session->account_id);
    for (const auto& gid : account_follows(session->account_id)) {
      if (st.unfollowed.count(gid)) {
        // Followed anew since this computer let go of it: the person wants it here again.
        auto anew = followed_at.find(gid);
        auto at = st.unfollowed_at.find(gid);
        // The later of the two times wins. Let go at 1000 and followed at 1500, the group comes
        // back; followed at 900, it stays away. Without a follow time it stays away too, and a
        // missing let-go time counts as 0.
        if (anew == followed_at.end() || anew->second <= (at == st.unfollowed_at.end() ? 0 : at->second)) continue;
        st.unfollowed.erase(gid);
        st.unfollowed_at.erase(gid);
        changed = true;
      }
      auto g = svc->group(gid);
      // Following isn't enough: the group must still exist and be public or have this person as a
      // member. Otherwise it doesn't become wanted and is torn down below.
      if (!g || (!g->member(session->account_id) && g->visibility != "public")) continue;
      Wanted w{std::move(*g), {}, {}};
      AccountStore store(svc->group_root(gid));
      const auto local = st.groups.find(gid);
      for (auto& s : store.skills()) {
        std::error_code ec;
        // The recorded revision alone doesn't prove that the copy exists. A folder deleted by hand
        // makes the skill count as behind, and it is loaded again.
        const bool current = local != st.groups.end() && local->second.skills.count(s.id) &&
                             local->second.skills.at(s.id).revision == s.head &&
                             fs::is_directory(copy_path(gid, s.id), ec);
        if (!current) {
          auto rev = store.revision(s.id, s.head);
          auto bundle = rev ? store.load(*rev) : Result<Bundle, EngineError>(err(refusal("not_found", "")));
          if (!bundle) continue;  // a damaged version is left for the next pass
          w.content.emplace(s.id, std::move(bundle).value());
        }
        // Moved last, since s.id and s.head are still needed above.
        w.skills.push_back(std::move(s));
      }
      wanted.emplace(gid, std::move(w));
    }
  }

  // Covers groups no longer followed, let go of here, deleted or closed to this person. They are
  // collected first because teardown erases from st.groups.
  std::vector<std::string> gone;
  for (const auto& [gid, g] : st.groups)
    if (!wanted.count(gid)) gone.push_back(gid);
  for (const auto& gid : gone) teardown(st, gid);
  changed = changed || !gone.empty();

  for (auto& [gid, w] : wanted) {
    // Creates the entry for a group that is new here.
    LocalGroup& g = st.groups[gid];
    if (g.name != w.group.name || g.visibility != w.group.visibility) {
      g.name = w.group.name;
      g.visibility = w.group.visibility;
      changed = true;
    }
    // A role changed on the group's page: what this person may do here changes with it, and the
    // windows hear of it now rather than at the next unrelated change.
    const Member* me = w.group.member(session->account_id);
    // Someone following a public group without being a member has an empty role and membership
    // version 0.
    const std::string role = me ? me->role : "";
    const std::int64_t membership = me ? me->version : 0;
    if (g.role != role || g.membership_version != membership) {
      // The event needs a former role that differs. Going from none to a first role is stored
      // silently, as is a new membership version with the same role; losing a role is announced,
      // with an empty new one.
      if (!g.role.empty() && g.role != role)
        events_.append("groups.role.changed", {{"groupId", gid}, {"role", role}, {"previousRole", g.role}});
      // Set after the event, which still reads the former role from g.
      g.role = role;
      g.membership_version = membership;
      changed = true;
    }
    std::vector<std::string> removed;
    for (const auto& [sid, s] : g.skills)
      if (std::none_of(w.skills.begin(), w.skills.end(), [&](const CloudSkill& c) { return c.id == sid; }))
        removed.push_back(sid);
    for (const auto& sid : removed) {
      // Before the erase, because the links are found through the install name in this entry.
      unlink(gid, sid, g.skills[sid]);
      (void)fsx::remove_tree(copy_path(gid, sid));
      g.skills.erase(sid);
      changed = true;
    }
    for (const auto& cloud : w.skills) {
      LocalSkill& s = g.skills[cloud.id];
      // The links under the former name have to go while that name is still known; link below
      // makes those under the new one.
      if (s.install_name != cloud.install_name) {
        unlink(gid, cloud.id, s);
        s.install_name = cloud.install_name;
        changed = true;
      }
      if (auto c = w.content.find(cloud.id); c != w.content.end()) {
        // Built beside the copy, then swapped in: the agents' links never see half a version.
        const std::string dir = copy_path(gid, cloud.id);
        const std::string parent = fs::path(dir).parent_path().string();
        // Placed in the same folder as the copy, so the rename stays within one file system. The
        // random ending keeps it apart from anything an interrupted pass left behind.
        const std::string fresh = join_path(parent, "." + cloud.id + "." + stamps::random_hex(4));
        (void)fsx::make_dirs(parent, 0700);
        if (!write_bundle(fresh, c->second.files)) continue;
        std::error_code ec;
        // The rename doesn't replace an existing folder, so the former copy is moved aside first.
        // If that fails, it stays in place and the fresh one is dropped.
        if (fs::exists(dir, ec)) {
          const std::string old = join_path(parent, ".old-" + cloud.id + "." + stamps::random_hex(4));
          if (!fsx::rename_noreplace(dir, old)) {
            (void)fsx::remove_tree(fresh);
            continue;
          }
          (void)fsx::rename_noreplace(fresh, dir);
          (void)fsx::remove_tree(old);
        } else if (!fsx::rename_noreplace(fresh, dir)) {
          (void)fsx::remove_tree(fresh);
          continue;
        }
        // Each continue above skips this line, so after such a failure the old revision stays on
        // record and the next pass counts the copy as behind again.
        s.revision = cloud.head;
        changed = true;
      }
      // Runs for unchanged skills too: this is how an agent set up since the last pass gets its
      // links, and how a link removed by hand comes back.
      if (link(gid, g, cloud.id, s)) changed = true;
    }
  }
  // One event for the whole pass, however many groups and skills changed.
  if (changed) events_.append("groups.updated");
  return changed;
}

// The state is saved even when nothing is reported as changed: after a change of account with no
// groups here, pass_locked returns false though st holds a new account id.
bool Groups::pass() {
  std::lock_guard lock(mu_);
  LocalState st = load();
  const bool changed = pass_locked(st);
  save(st);
  return changed;
}

void Groups::refresh(const std::string& group_id) {
  (void)group_id;  // the whole pass is cheap, and keeps every followed group consistent
  (void)pass();
}

// Saving an empty state also drops the account id and the groups let go of, besides the copies and
// links removed by teardown.
void Groups::forget_account() {
  std::lock_guard lock(mu_);
  LocalState st = load();
  std::vector<std::string> ids;
  for (const auto& [gid, g] : st.groups) ids.push_back(gid);
  for (const auto& gid : ids) teardown(st, gid);
  save(LocalState{});
}

// ----- per-skill choices -----

GroupResult Groups::set_skill_active(const std::string& group_id, const std::string& skill_id, bool active) {
  {
    // Held from load to save. Otherwise a pass running in between could save its own state and one
    // of the two changes would be lost.
    std::lock_guard lock(mu_);
    LocalState st = load();
    auto g = st.groups.find(group_id);
    if (g == st.groups.end() || !g->second.skills.count(skill_id)) return err(not_here());
    LocalSkill& s = g->second.skills[skill_id];
    if (active) {
      // Tried on copies with both the skill and its group on, because not_connected_reason finds
      // nothing for what is off. A conflict thus shows even while the group is off, and a refusal
      // leaves the state and links untouched.
      LocalSkill wanted = s;
      wanted.active = true;
      LocalGroup group = g->second;
      group.active = true;
      if (auto reason = not_connected_reason(group_id, group, skill_id, wanted))
        return err(refusal("name_taken", *reason + " Turn that skill off or rename it first."));
    }
    // Set before link, which reads it. Turning a skill on in a group that is off stores the
    // choice, but no link appears until the group is on.
    s.active = active;
    link(group_id, g->second, skill_id, s);
    save(st);
  }
  events_.append("groups.skill.active.set", {{"groupId", group_id}, {"skillId", skill_id}});
  return json{{"groupId", group_id}, {"skillId", skill_id}, {"active", active}, {"fingerprint", nullptr}};
}

GroupResult Groups::set_skill_agents(const std::string& group_id, const std::string& skill_id,
                                     const std::vector<std::string>& agents) {
  // The whole list is checked before anything changes, so one unsuitable agent refuses it all. An
  // empty list passes and means no agent.
  for (const auto& a : agents) {
    const AgentInfo* info = find_agent(a);
    if (!info || !info->supports_group_toggle)
      return err(refusal("invalid_params", "Group skills can't be turned on for the agent " + a + "."));
  }
  {
    std::lock_guard lock(mu_);
    LocalState st = load();
    auto g = st.groups.find(group_id);
    if (g == st.groups.end() || !g->second.skills.count(skill_id)) return err(not_here());
    LocalSkill& s = g->second.skills[skill_id];
    // Only a skill without a list of its own adds to the count, so existing choices can still be
    // changed at the limit. With 199 lists kept another is accepted; with 200 it is refused.
    if (!s.agents) {
      std::size_t choices = 0;
      for (const auto& [gid, lg] : st.groups)
        for (const auto& [sid, ls] : lg.skills) choices += ls.agents ? 1 : 0;
      if (choices >= kMaxSkillAgentChoices)
        return err(refusal("agent_choices_full", "This computer keeps no more per-skill agent choices for groups."));
    }
    // From here on wants looks at this list alone for the skill, and the group's choices no longer
    // count for it.
    s.agents = agents;
    link(group_id, g->second, skill_id, s);
    save(st);
  }
  events_.append("groups.skill.agents.set", {{"groupId", group_id}, {"skillId", skill_id}});
  return json{{"groupId", group_id}, {"skillId", skill_id}, {"agents", agents}};
}

// Changes the choice at group level, so a skill with its own agent list keeps it: wants looks
// there first. An agent that is unknown or doesn't take group skills is ignored without an error.
void Groups::set_agent_everywhere(const std::string& agent, bool enabled) {
  const AgentInfo* info = find_agent(agent);
  if (!info || !info->supports_group_toggle) return;
  std::lock_guard lock(mu_);
  LocalState st = load();
  for (auto& [gid, g] : st.groups) {
    g.agents[agent] = enabled;
    for (const auto& [sid, s] : g.skills) link(gid, g, sid, s);
  }
  save(st);
}

// ----- the library's view -----

void Groups::annotate_library(json& list) {
  // Adds to the list in place; one of another shape is left as it is.
  if (!list.is_object() || !list.contains("skills") || !list["skills"].is_array()) return;
  auto session = auth_.session();
  if (!session) return;
  std::lock_guard lock(mu_);
  const LocalState st = load();
  // After a change of account the file can still describe the former one until a pass has run, and
  // its skills must not show up in this person's library.
  if (st.account_id != session->account_id) return;
  const std::string home = library_().home();
  for (const auto& [gid, g] : st.groups)
    for (const auto& [sid, s] : g.skills) {
      const std::string folder = copy_path(gid, sid);
      FrontMatter fm;
      // If the folder or SKILL.md can't be read, fm stays empty and the skill is still listed,
      // under its install name and without a summary.
      if (auto dir = fsx::open_dir(folder))
        if (auto md = fsx::read_file_at(dir->get(), "SKILL.md", 64 * 1024)) fm = parse_front_matter(text::utf8_sanitize(md->bytes));
      const auto reason = not_connected_reason(gid, g, sid, s);
      json agents = json::array();
      json availability = json::object();
      // The first test that fits decides the state, so the order matters: a skill off in an
      // inactive group is explained by the group, not by its own switch.
      for (const auto& a : agent_catalog()) {
        const std::string name(a.name);
        json entry;
        if (!a.supports_group_toggle) entry = {{"state", "off"}, {"detail", name + " doesn't take group skills."}, {"canChange", false}};
        else if (!configured(home, a))
          entry = {{"state", "not_configured"}, {"detail", name + " isn't set up on this computer."}, {"canChange", false}};
        else if (!g.active)
          entry = {{"state", "off"}, {"detail", "Inactive because " + g.name + " is turned off on this computer"}, {"canChange", false}};
        else if (!s.active)
          entry = {{"state", "off"},
                   {"detail", "This skill is inactive on this computer. Activate it to make it available to your agents."},
                   {"canChange", false}};
        else if (points_to(place_of(home, a, s.install_name), folder)) {
          // Being on is judged by the link on disk, not by the stored choice. The next branch
          // therefore means wanted but not linked, and the last one means turned off.
          entry = {{"state", "on"}, {"detail", "Linked in " + name}, {"canChange", true}};
          agents.push_back(a.id);
        } else if (wants(g, s, a.id))
          entry = {{"state", "off"}, {"detail", name + "'s skills folder already has another entry named " + s.install_name + "."},
                   {"canChange", false}};
        else entry = {{"state", "off"}, {"detail", "Turned off in " + name}, {"canChange", true}};
        availability[std::string(a.id)] = std::move(entry);
      }
      // The name in SKILL.md is shown when there is one; an empty name counts as none.
      const std::string display = fm.name && !fm.name->empty() ? *fm.name : s.install_name;
      // The id joins group and skill with a colon, the form that split_library_id takes apart when
      // the skill is read.
      list["skills"].push_back({
          {"id", gid + ":" + sid},
          {"localId", nullptr},
          {"folder", folder},
          {"skillFile", join_path(folder, "SKILL.md")},
          {"installName", s.install_name},
          {"name", text::utf8_sanitize(display)},
          {"summary", text::utf8_sanitize(fm.description.value_or(""))},
          {"agents", agents},
          {"agentAvailability", availability},
          {"managed", "collection"},
          {"active", g.active && s.active},
          {"canToggleActive", true},
          {"fingerprint", nullptr},
          {"statusDetail", "Managed by " + g.name},
          {"cloudSkillId", nullptr},
          {"source", {{"kind", "group"}, {"groupId", gid}, {"skillId", sid}}},
          {"plugin", nullptr},
          {"locations", json::array({folder})},
          {"warnings", reason ? json::array({*reason}) : json::array()},
      });
    }
}

// Finds the skill in the local state under mu_, then reads its files from the copy after the lock
// is released, so slow reading doesn't hold up a pass.
GroupResult Groups::read_skill(const std::string& library_id) {
  auto ids = split_library_id(library_id);
  if (!ids) return err(not_here());
  std::string name, folder;
  bool active = true;
  {
    std::lock_guard lock(mu_);
    const LocalState st = load();
    auto g = st.groups.find(ids->first);
    if (g == st.groups.end() || !g->second.skills.count(ids->second)) return err(not_here());
    const LocalSkill& s = g->second.skills.at(ids->second);
    name = s.install_name;
    active = g->second.active && s.active;
    folder = copy_path(ids->first, ids->second);
  }
  auto content = read_bundle_at(folder);
  if (!content) return err(std::move(content).error());
  const BundleFile* md = content->find("SKILL.md");
  if (!md) return err(refusal("not_found", "This group skill has no SKILL.md."));
  // This is the text to show. The revision below is hashed from the raw bytes, so it needn't equal
  // a hash of this text when cleaning changed something.
  const std::string text = text::utf8_sanitize(md->bytes);
  auto fm = parse_front_matter(text);
  if (fm.name && !fm.name->empty()) name = *fm.name;
  json files = json::array();
  std::string manifest;
  for (const auto& f : content->files) {
    files.push_back({{"path", f.meta.path}, {"size", f.meta.size}, {"executable", f.meta.executable}, {"sha256", f.meta.sha256}});
    // Each file adds its path, a zero byte, its hash and a newline. A path can't contain a zero
    // byte, so its end is unambiguous. The hash depends on the file order but not on the
    // executable flag.
    manifest += f.meta.path + '\0' + f.meta.sha256 + '\n';
  }
  // revision covers SKILL.md alone, while contentHash covers the paths and contents of all the
  // files: editing another file changes the second and not the first.
  return json{{"id", library_id},
              {"name", name},
              {"folder", folder},
              {"text", text},
              {"revision", text::sha256_hex(md->bytes)},
              {"contentHash", text::sha256_hex(manifest)},
              {"files", std::move(files)},
              {"managed", "collection"},
              {"active", active}};
}

// The path is checked before the state is loaded, so a bad one is refused as invalid_path even if
// the skill isn't here.
GroupResult Groups::read_file(const std::string& library_id, const std::string& path) {
  auto ids = split_library_id(library_id);
  if (!ids) return err(not_here());
  auto names = fsx::split_inside(path);
  if (!names) return err(refusal("invalid_path", "Only files inside the skill folder can be read."));
  std::string folder;
  {
    std::lock_guard lock(mu_);
    const LocalState st = load();
    auto g = st.groups.find(ids->first);
    if (g == st.groups.end() || !g->second.skills.count(ids->second)) return err(not_here());
    folder = copy_path(ids->first, ids->second);
  }
  auto dir = open_skill_dir(folder);
  if (!dir) return err(std::move(dir).error());
  // The walk starts from the opened skill folder and uses the names split above, not the path as
  // one string. It ends at the parent; the last name is examined separately.
  auto parent = fsx::walk_parent(dir->get(), *names, false);
  if (!parent) return err(walk_failure(path, parent.error()));
  // A folder, or anything else that isn't a plain file, is refused before any reading starts.
  if (fsx::entry_at(parent->get(), names->back()).kind != fsx::EntryKind::File)
    return err(refusal("not_found", path + " isn't a file of this skill."));
  auto file = fsx::read_file_hashed(parent->get(), names->back(), file_read_budget(path));
  if (!file) return err(walk_failure(path, file.error()));
  // Size, mode and hash come from the same read as the bytes, so they describe what is returned.
  // The owner's execute bit decides whether the file is called executable.
  return file_read_reply(path, file->bytes, file->size, (file->mode & S_IXUSR) != 0, file->sha256);
}

}  // namespace corvane::engine
