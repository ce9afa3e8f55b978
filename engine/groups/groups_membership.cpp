// Groups in the service: creating them, who is in them, invitations, and following them.
#include <algorithm>
#include <map>

#include "core/events.hpp"
#include "core/settings.hpp"
#include "fs/fsutil.hpp"
#include "fs/json_file.hpp"
#include "groups/groups.hpp"
#include "library/agents.hpp"
#include "review/review.hpp"
#include "text/encoding.hpp"
#include "text/stamps.hpp"
#include "wire/paths.hpp"
#include "wire/text.hpp"

namespace corvane::engine {

namespace {

// How long an invitation link can be used.
constexpr std::int64_t kInviteLifetimeS = 7 * 24 * 3600;

// Puts roles in order so they can be compared: owner 3, publisher 2, member 1. Any other text
// ranks 0, so an unknown role falls below every real one and passes no check that asks for a
// publisher.
int rank(std::string_view role) { return role == "owner" ? 3 : role == "publisher" ? 2 : role == "member" ? 1 : 0; }

}  // namespace

// The library and sync arrive as functions, kept here to be called later rather than resolved
// during construction. The local state of followed groups lives under "groups" in the state
// directory.
Groups::Groups(const std::string& state_dir, const Settings& settings, EventLog& events, Auth& auth,
               ReviewStore& reviews, std::function<Library&()> library, std::function<Sync&()> sync)
    : settings_(settings),
      events_(events),
      auth_(auth),
      reviews_(reviews),
      library_(std::move(library)),
      sync_(std::move(sync)),
      root_(join_path(state_dir, "groups")) {
  // The page handlers capture this object, so it has to stay alive and in place for as long as
  // Auth may serve these addresses.
  auth_.add_pages("/invite/", [this](const HttpRequest& req) { return invite_page(req); });
  auth_.add_pages("/groups/", [this](const HttpRequest& req) { return group_page(req); });
  auth_.add_pages("/library", [this](const HttpRequest& req) { return library_page(req); });
}

// The common gate for work on one group: it takes the service lock, reads the session and the
// group under it, and checks what the caller needs. The lock travels out inside Access, so a
// caller can change the group and save it before anyone else gets in. Dropping Access releases the
// lock.
Result<Groups::Access, EngineError> Groups::open(const std::string& group_id, Need need) {
  Auth& auth = auth_;
  ServiceStore* svc = auth.service();
  if (!svc) return err(service_unreachable("be reached from this computer"));
  auto lock = svc->lock();
  if (!lock) return err(std::move(lock).error());
  // The session is read after the lock is taken, so the account, its permissions and the group's
  // members are all looked up under the same lock.
  auto session = auth.session_locked();
  if (!session) return err(refusal("sign_in_required", "Sign in to Corvane on this computer first."));
  auto group = svc->group(group_id);
  // Copied out of the group, which is moved into Access at the end. It stays empty for someone who
  // reads a public group without belonging to it.
  std::optional<Member> member;
  if (group)
    if (const Member* m = group->member(session->account_id)) member = *m;
  // A missing group and a private group of other people give the same answer, so the reply doesn't
  // tell an outsider that the private one exists.
  if (!group || (!member && group->visibility != "public"))
    return err(refusal("not_found", "That group doesn't exist, or you aren't a member of it."));
  // Editing takes two things: a role of publisher or higher in the group, and the session's own
  // permission. A publisher whose session lacks "groups:publish" is still refused, and so is a
  // permitted session that merely reads a public group.
  if (need == Need::Edit) {
    if (!member || rank(member->role) < rank("publisher"))
      return err(refusal("forbidden", "Only the group's owners and publishers can change its skills."));
    if (!session->has("groups:publish"))
      return err(refusal("forbidden", "Approve group editing for Corvane on this computer first."));
  }
  // Stricter than editing: only the owner role passes, together with the separate "groups:manage"
  // permission.
  if (need == Need::Manage) {
    if (!member || member->role != "owner")
      return err(refusal("forbidden", "Only the group's owners can invite people to it."));
    if (!session->has("groups:manage"))
      return err(refusal("forbidden", "Approve group management for Corvane on this computer first."));
  }
  return Access{std::move(lock).value(), std::move(*session), std::move(*group), std::move(member)};
}

// Opens the group's folder as a skill store and names the signed-in person as its editor. It uses
// the service without checking for null, so the caller needs an AuthSession obtained through a
// reachable service, as open() gives.
AccountStore Groups::skills_of(const Group& group, const AuthSession& session) {
  AccountStore store(auth_.service()->group_root(group.id));
  store.set_editor(session.account_id, session.display_name);
  return store;
}

// Reads the account's own list, which is separate from this computer's local state. A file without
// a "groups" array gives an empty list, and entries that aren't well-formed group ids are skipped
// one by one, so one bad entry doesn't lose the rest.
std::vector<std::string> Groups::account_follows(const std::string& account_id) {
  json doc = fsx::read_json(join_path(auth_.service()->account_root(account_id), "follows.json"));
  std::vector<std::string> out;
  if (doc.is_object() && doc.contains("groups") && doc["groups"].is_array())
    for (const auto& g : doc["groups"])
      if (g.is_string() && ServiceStore::is_group_id(g.get<std::string>())) out.push_back(g);
  return out;
}

// Reads the other half of the same file: group id to the time of the last renewed follow, in
// milliseconds. A group can be in the list without a time here, since only a renewing call writes
// one.
std::map<std::string, std::int64_t> Groups::account_followed_at(const std::string& account_id) {
  json doc = fsx::read_json(join_path(auth_.service()->account_root(account_id), "follows.json"));
  std::map<std::string, std::int64_t> out;
  if (doc.is_object() && doc.contains("followedAt") && doc["followedAt"].is_object())
    for (const auto& [gid, at] : doc["followedAt"].items())
      if (at.is_number_integer()) out[gid] = at.get<std::int64_t>();
  return out;
}

// Reads the file, changes it and writes it back whole, so the service lock must be held throughout
// or two callers could overwrite each other's change. The callers here hold it, through Access or
// directly.
Result<void, EngineError> Groups::set_account_follow(const std::string& account_id, const std::string& group_id, bool on,
                                                     bool renew) {
  auto list = account_follows(account_id);
  auto followed_at = account_followed_at(account_id);
  const bool has = std::find(list.begin(), list.end(), group_id) != list.end();
  // Nothing is written when the list already says what is asked. The exception is a renewed
  // follow: with the group already listed, on and renew both true, the call goes on to refresh the
  // time.
  if (has == on && !(on && renew)) return {};
  if (on && !has) list.push_back(group_id);
  if (!on) {
    // The list entry and the time go together, so a later follow without renew doesn't inherit an
    // old time.
    list.erase(std::remove(list.begin(), list.end(), group_id), list.end());
    followed_at.erase(group_id);
  }
  if (on && renew) followed_at[group_id] = stamps::now_ms();
  const std::string path = join_path(auth_.service()->account_root(account_id), "follows.json");
  // Both halves are written in one atomic replacement, so a reader doesn't find a list from one
  // change beside times from another. Mode 0600 keeps the file to its owner.
  if (auto r = fsx::write_atomic(path, json{{"groups", list}, {"followedAt", followed_at}}.dump(2), 0600); !r)
    return err(service_unreachable("keep the groups you follow"));
  // Reached only once the new list is on disk, so whoever reacts to the touch can read the change.
  auth_.service()->touch_groups();
  return {};
}

// Checks the input before touching the service, saves the group under the lock, then optionally
// follows it. Name and description are stored without surrounding space.
GroupResult Groups::create(const std::string& name, const std::optional<std::string>& description,
                           const std::string& visibility, bool follow) {
  const std::string clean = std::string(trim_unicode_space(name));
  if (clean.empty()) return err(refusal("invalid_params", "Give the group a name."));
  // Cutting to 100 characters and comparing finds names that are too long: a name of 101
  // characters loses one and no longer matches, while one of exactly 100 comes back unchanged. Too
  // long a name is refused here, not shortened.
  if (cut_characters(clean, 100) != clean) return err(refusal("invalid_params", "Group names can be at most 100 characters long."));
  if (visibility != "private" && visibility != "public")
    return err(refusal("invalid_params", "A group is either private or public."));
  Auth& auth = auth_;
  ServiceStore* svc = auth.service();
  if (!svc) return err(service_unreachable("be reached from this computer"));
  Group g;
  {
    // Held only to the end of this block. follow() below goes through open(), which takes the
    // service lock again, so this call must have let go of it by then.
    auto lock = svc->lock();
    if (!lock) return err(std::move(lock).error());
    auto session = auth.session_locked();
    if (!session) return err(refusal("sign_in_required", "Sign in to Corvane on this computer first."));
    if (!session->has("groups:manage"))
      return err(refusal("forbidden", "Approve group management for Corvane on this computer first."));
    g.id = "grp-" + stamps::random_hex(8);
    g.name = clean;
    g.description = description ? std::string(trim_unicode_space(*description)) : "";
    g.visibility = visibility;
    g.created_by = session->account_id;
    g.created_at = stamps::now_ms();
    // The creator becomes the first owner, at member version 1. Invitations can't grant ownership,
    // and the group's page doesn't change owners, so the group needs its owner from the start.
    g.members.push_back({session->account_id, "owner", 1, g.created_at});
    if (auto r = svc->save_group(g); !r) return err(std::move(r).error());
  }
  events_.append("groups.create", {{"groupId", g.id}});
  // The reply assumes no follow and is amended below. "followError" stays null both when following
  // worked and when it wasn't asked for; "followed" tells these apart.
  json reply = {{"group", {{"groupId", g.id}, {"name", g.name}, {"visibility", g.visibility}, {"description", g.description}}},
                {"followed", false},
                {"followError", nullptr}};
  if (follow) {
    // A failed follow doesn't undo the group, which is already saved. The reply carries the
    // message, and the caller can try follow() later without creating the group a second time.
    auto followed = this->follow(g.id);
    if (followed) reply["followed"] = true;
    else reply["followError"] = followed.error().message;
  }
  return reply;
}

// Following is recorded twice: in the account's list at the service, then in this computer's
// state. The first block ends before the second begins, so the service lock is released before mu_
// is taken. follows() takes mu_ first and the service lock inside it, so holding both here in the
// opposite order could deadlock.
GroupResult Groups::follow(const std::string& group_id) {
  {
    auto access = open(group_id, Need::Read);
    if (!access) return err(std::move(access).error());
    if (auto r = set_account_follow(access->session.account_id, group_id, true); !r) return err(std::move(r).error());
  }
  {
    std::lock_guard lock(mu_);
    LocalState st = load();
    // Clears this computer's own record of having unfollowed the group; otherwise the account
    // would follow it while this computer still had it marked as unfollowed.
    st.unfollowed.erase(group_id);
    st.unfollowed_at.erase(group_id);
    // Saved before the pass, so the cleared record is on disk even if the pass is cut short. The
    // second save keeps what the pass changed in the state.
    save(st);
    pass_locked(st);
    save(st);
  }
  events_.append("groups.follow", {{"groupId", group_id}});
  return json{{"groupId", group_id}, {"following", true}};
}

// Checks only the form of the id and that someone is signed in, not membership. A group that has
// since been deleted, or that the person has left, can therefore still be removed from this
// computer.
GroupResult Groups::unfollow(const std::string& group_id) {
  if (!ServiceStore::is_group_id(group_id)) return err(refusal("not_found", "That group doesn't exist, or you aren't a member of it."));
  auto session = auth_.require_session();
  if (!session) return err(std::move(session).error());
  {
    std::lock_guard lock(mu_);
    LocalState st = load();
    // Only this computer stops: the account's other computers keep following the group.
    st.unfollowed.insert(group_id);
    st.unfollowed_at[group_id] = stamps::now_ms();
    // The unfollow is entered in the state before the teardown, and both reach the disk in the one
    // save that follows.
    teardown(st, group_id);
    save(st);
  }
  events_.append("groups.unfollow", {{"groupId", group_id}});
  return json{{"groupId", group_id}, {"following", false}};
}

// Pauses or resumes a followed group on this computer alone; the account's list at the service
// isn't touched.
GroupResult Groups::set_active(const std::string& group_id, bool active) {
  {
    std::lock_guard lock(mu_);
    LocalState st = load();
    auto g = st.groups.find(group_id);
    if (g == st.groups.end()) return err(refusal("not_found", "This computer doesn't follow that group."));
    g->second.active = active;
    // The flag is set first because link() is handed the group's state and must see the new value.
    // It runs for each skill, whichever way the switch went.
    for (const auto& [id, s] : g->second.skills) link(group_id, g->second, id, s);
    save(st);
  }
  events_.append("groups.follow.active.set", {{"groupId", group_id}});
  return json{{"groupId", group_id}, {"active", active}};
}

// The list is the complete choice, not an addition to it: with two agents that support the toggle,
// naming only the first turns the second off, and an empty list turns both off.
GroupResult Groups::set_agents(const std::string& group_id, const std::vector<std::string>& agents) {
  // Every name is checked before the state is loaded, so one unsupported agent refuses the whole
  // request and leaves the earlier choice as it was.
  for (const auto& a : agents) {
    const AgentInfo* info = find_agent(a);
    if (!info || !info->supports_group_toggle)
      return err(refusal("invalid_params", "Group skills can't be turned on for the agent " + a + "."));
  }
  json shown = json::object();
  {
    std::lock_guard lock(mu_);
    LocalState st = load();
    auto g = st.groups.find(group_id);
    if (g == st.groups.end()) return err(refusal("not_found", "This computer doesn't follow that group."));
    for (const auto& a : agent_catalog()) {
      if (!a.supports_group_toggle) continue;
      const bool on = std::find(agents.begin(), agents.end(), a.id) != agents.end();
      // Off is written out as false rather than left absent, because follows() reads an agent with
      // no entry as on.
      g->second.agents[std::string(a.id)] = on;
      shown[std::string(a.id)] = on;
    }
    for (const auto& [id, s] : g->second.skills) link(group_id, g->second, id, s);
    save(st);
  }
  events_.append("groups.follow.agents.set", {{"groupId", group_id}});
  return json{{"groupId", group_id}, {"agents", shown}};
}

GroupResult Groups::invite(const std::string& group_id, const std::string& role) {
  // Ownership can't be handed out by link, so "owner" is refused along with unknown roles.
  if (role != "member" && role != "publisher")
    return err(refusal("invalid_params", "Invitations are for members or publishers."));
  // Asked for before anything is saved: without a page address there would be no link to give out,
  // and the group would hold an invitation nobody could use.
  auto base = auth_.page_base();
  if (!base) return err(std::move(base).error());
  const std::string secret = stamps::random_hex(24);
  Invite inv;
  {
    auto access = open(group_id, Need::Manage);
    if (!access) return err(std::move(access).error());
    inv.id = "inv-" + stamps::random_hex(8);
    inv.role = role;
    inv.status = "open";
    // Only the digest is stored. The secret itself leaves in the returned link and nowhere else,
    // so a lost link can't be rebuilt from the group's data and a new invitation has to be made.
    inv.secret_digest = text::sha256_hex(secret);
    inv.created_by = access->session.account_id;
    inv.created_at = stamps::now_ms();
    // Creation time is in milliseconds but expiry is in seconds, hence the division. Created at
    // 1,700,000,000,000, the invitation expires at 1,700,000,000 + 604,800 = 1,700,604,800.
    inv.expires_at = inv.created_at / 1000 + kInviteLifetimeS;
    inv.reusable = true;
    // Invitations past their time are of no use to anyone: they go as new ones are made.
    auto& invites = access->group.invites;
    // Uses the same boundary as the invitation page: an invitation whose expiry equals the current
    // second has already ended. The sweep runs before the new one is added and goes by time alone,
    // whatever the status.
    invites.erase(std::remove_if(invites.begin(), invites.end(),
                                 [&](const Invite& i) { return i.expires_at <= inv.created_at / 1000; }),
                  invites.end());
    invites.push_back(inv);
    // The change was made to the copy of the group inside Access, so it counts only once saved.
    // Access still holds the lock here, so nothing changed the group since it was read.
    if (auto r = auth_.service()->save_group(access->group); !r) return err(std::move(r).error());
  }
  events_.append("groups.invites.create", {{"groupId", group_id}});
  return json{{"invite",
               {{"inviteId", inv.id}, {"role", inv.role}, {"status", inv.status}, {"expiresAt", inv.expires_at},
                {"reusable", inv.reusable}}},
              {"acceptUrl", *base + "/invite/" + inv.id + "?key=" + secret}};
}

// The site's pages that say only one thing.
namespace {

// Escapes the text it is given, so callers pass plain words and not markup.
HttpResponse plain_page(std::string_view title, std::string_view text) {
  return HttpResponse{200, html_page(title, "<p>" + html_escape(text) + "</p>")};
}

// Built on first use and then shared. Callers return it by reference into their own result, which
// copies it.
const HttpResponse& unreachable_page() {
  static const HttpResponse page = plain_page("Corvane", "The Corvane service couldn't be reached. Try again.");
  return page;
}

const HttpResponse& not_signed_in_page() {
  static const HttpResponse page =
      plain_page("Sign in to Corvane",
                 "This browser isn't signed in to Corvane. Approve a sign-in or a permission for Corvane in this "
                 "browser, then open this page again from Corvane.");
  return page;
}

}  // namespace

// The invitation page: whoever has the link picks the account that joins.
std::optional<HttpResponse> Groups::invite_page(const HttpRequest& req) {
  const std::string invite_id = req.path.substr(std::string_view("/invite/").size());
  // The link carries the key in its query, while the form sends it back as a hidden field. Each
  // request is read from its own place, so the key is checked again when the form is submitted.
  const auto& source = req.method == "POST" ? req.form : req.query;
  const std::string key = source.count("key") ? source.at("key") : "";
  ServiceStore* svc = auth_.service();
  if (!svc || invite_id.empty() || key.empty()) return std::nullopt;
  auto lock = svc->lock();
  if (!lock) return unreachable_page();
  const std::int64_t now = stamps::now_ms();
  // Each group is taken by value, since an acceptance edits it and then saves it whole.
  // Invitations are found by searching the groups, because the link names no group.
  for (Group g : svc->groups()) {
    auto inv = std::find_if(g.invites.begin(), g.invites.end(), [&](const Invite& i) { return i.id == invite_id; });
    if (inv == g.invites.end()) continue;
    // A wrong key gets the same empty answer as an unknown invitation. It is tested before the
    // status, so only someone with the right key learns that an invitation has expired.
    if (inv->secret_digest != text::sha256_hex(key)) return std::nullopt;
    if (inv->status != "open" || inv->expires_at <= now / 1000)
      return HttpResponse{200, html_page("Invitation expired", "<p>This invitation can't be used any more. Ask for a new one.</p>")};
    const std::string group_name = html_escape(g.name);
    const auto field = [&](const char* name) { return req.form.count(name) ? req.form.at(name) : std::string(); };
    // Unlike a group's name, a person's name that is too long is shortened to 100 characters
    // rather than refused.
    const std::string new_name = cut_characters(trim_unicode_space(field("name")), 100);
    // A person without an account makes one here, as on the sign-in page: the account joins, and
    // their computer signs in to it to follow the group.
    const bool making = req.method == "POST" && field("account") == "new";
    std::string note;
    // A note here also blocks the acceptance below, so no account is created without a name and
    // the form is shown again with the message.
    if (making && new_name.empty()) note = "Enter a name for the new account.";
    if (req.method == "POST" && req.form.count("account") && note.empty()) {
      std::optional<Person> person;
      if (making) {
        auto added = svc->add_person(new_name);
        if (!added) return unreachable_page();
        person = std::move(added).value();
      } else {
        person = svc->person(req.form.at("account"));
      }
      // Reached when the submitted account id matches nobody; the group has not been changed yet.
      if (!person) return HttpResponse{200, html_page("Join " + g.name, "<p>Choose the account that joins.</p>")};
      Member* m = g.member(person->id);
      if (!m) g.members.push_back({person->id, inv->role, 1, now});
      else if (rank(inv->role) > rank(m->role)) {
        m->role = inv->role;
        ++m->version;  // what this person may do changed: earlier edit tickets no longer hold
      }
      // Records each acceptance, so a person who uses a reusable link twice is listed twice.
      inv->accepted_by.push_back(person->id);
      if (!inv->reusable) inv->status = "accepted";
      // The group is saved first, and the follow is attempted only if that worked, so an account
      // doesn't start following a group it failed to join. If only the follow fails, the
      // membership is already saved, and accepting a reusable link again repeats the follow
      // without adding a second member.
      if (!svc->save_group(g) || !set_account_follow(person->id, g.id, true, /*renew=*/true))
        return HttpResponse{200, html_page("Join " + g.name, "<p>The Corvane service couldn't be reached. Try again.</p>")};
      const std::string next =
          making ? "Sign in to Corvane as " + html_escape(person->display_name) +
                       " on your computer: it follows the group after its next sync."
                 : "Your computers follow the group after their next sync.";
      return HttpResponse{200, html_page("You joined " + g.name,
                                         "<p>" + html_escape(person->display_name) + " is now in " + group_name +
                                             ". " + next + "</p><p class=\"muted\">You can close this tab.</p>")};
    }
    std::string body;
    // A POST gets this far either without a chosen account or with a new account lacking a name,
    // so the form returns with the matching message.
    if (req.method == "POST")
      body += "<p role=\"alert\"><strong>" + html_escape(note.empty() ? "Choose the account that joins." : note) +
              "</strong></p>";
    body += "<p>You're invited to join " + group_name + " as a " + html_escape(inv->role) +
            ".</p><form method=\"post\" action=\"/invite/" + html_escape(invite_id) +
            "\"><input type=\"hidden\" name=\"key\" value=\"" + html_escape(key) +
            "\"><fieldset><legend>Join as</legend>";
    // Whoever opens the link chooses; no account is chosen for them, so that a "Join" without a
    // look never joins the person who sent the invitation (or anyone else already in the group).
    const auto people = svc->people();
    // Keeps the "new account" choice selected when the form comes back for want of a name.
    // Existing accounts are never preselected.
    const std::string chosen = making ? "new" : "";
    for (const auto& p : people) {
      const bool in_group = g.member(p.id) != nullptr;
      body += "<label><input type=\"radio\" name=\"account\" value=\"" + html_escape(p.id) + "\" required> " +
              html_escape(p.display_name) + (in_group ? " <span class=\"muted\">(already in " + group_name + ")</span>" : "") +
              "</label>";
    }
    body += "<label><input type=\"radio\" name=\"account\" value=\"new\" required" +
            std::string(chosen == "new" ? " checked" : "") + "> A new account named <input name=\"name\" value=\"" +
            html_escape(making ? new_name : "") + "\" maxlength=\"100\" autocomplete=\"name\"></label>";
    body += "</fieldset><p class=\"muted\">Not in the list? Make your account here, or sign in to Corvane on your "
            "computer first and open this invitation again.</p>"
            "<button class=\"primary\" name=\"action\" value=\"accept\">Join</button></form>";
    return HttpResponse{200, html_page("Join " + g.name, body)};
  }
  return std::nullopt;
}

// The signed-in person's page, which the application opens as the service's website: the groups
// they are in, each a link to the group's page. Whose it is comes from the site's cookie alone.
std::optional<HttpResponse> Groups::library_page(const HttpRequest& req) {
  // "/library", and "/library/<skill>" where the application links one skill.
  if (req.path != "/library" && req.path.rfind("/library/", 0) != 0) return std::nullopt;
  ServiceStore* svc = auth_.service();
  if (!svc) return std::nullopt;
  auto lock = svc->lock();
  if (!lock) return unreachable_page();
  auto session = auth_.site_session_locked(req);
  if (!session) return not_signed_in_page();
  auto person = svc->person(session->account_id);
  // Falls back to the account id when the person's record can't be found.
  std::string body = "<p>Signed in as <strong>" + html_escape(person ? person->display_name : session->account_id) +
                     "</strong>.</p><fieldset><legend>Groups</legend>";
  bool any = false;
  for (const Group& g : svc->groups()) {
    const Member* me = g.member(session->account_id);
    // Membership decides what is listed: a public group the person doesn't belong to is left out,
    // even though its page would open for them.
    if (!me) continue;
    any = true;
    body += "<div class=\"member\"><a href=\"/groups/" + html_escape(g.id) + "\">" + html_escape(g.name) + "</a> · " +
            html_escape(me->role) + "</div>";
  }
  if (!any) body += "<p class=\"muted\">You aren't in any group yet.</p>";
  body += "</fieldset>";
  return HttpResponse{200, html_page("Corvane", body)};
}

// The group's page: who is in it, and for an owner a switch per member between "member" and
// "publisher" (owners stay owners). Who looks and who changes a role is the person this browser
// signed in as (the site's cookie, Auth::site_session_locked), never anything in the request.
std::optional<HttpResponse> Groups::group_page(const HttpRequest& req) {
  const std::string group_id = req.path.substr(std::string_view("/groups/").size());
  ServiceStore* svc = auth_.service();
  if (!svc || !ServiceStore::is_group_id(group_id)) return std::nullopt;
  auto lock = svc->lock();
  if (!lock) return unreachable_page();
  auto session = auth_.site_session_locked(req);
  if (!session) return not_signed_in_page();
  auto group = svc->group(group_id);
  // Points into the group held by this call, so it stays valid while the page is built. It is null
  // for a visitor to a public group, who may look and follow but not change roles.
  const Member* me = group ? group->member(session->account_id) : nullptr;
  if (!group || (!me && group->visibility != "public"))
    return plain_page("Corvane", "That group doesn't exist, or you aren't a member of it.");
  Group& g = *group;
  const bool owner = me && me->role == "owner";
  const std::string token = auth_.site_form_token(req);

  // What the last answer came to, named in the address the answer sent the browser to.
  static const std::map<std::string, std::string> kRefusals = {
      {"owners", "Only the group's owners can change roles."},
      {"choose", "Choose a member and a role."},
  };
  // Says the role the member holds now, read from the group, so the address only chooses whom the
  // note is about and can't make it claim a role. It returns nothing for an account outside the
  // group.
  const auto role_now = [&](const std::string& account_id) -> std::string {
    const Member* m = g.member(account_id);
    if (!m) return {};
    auto person = svc->person(m->account_id);
    return (person ? person->display_name : m->account_id) + " is now a " + m->role + ".";
  };
  const std::string followed_note = "You follow " + g.name + ". Your computers follow the group after their next sync.";
  if (req.method == "POST") {
    const auto field = [&](const char* name) { return req.form.count(name) ? req.form.at(name) : std::string(); };
    const std::string role = field("role");
    Member* m = g.member(field("member"));
    // Following has a form of its own, which every member's page offers; the roles' form only an owner's.
    const bool following = field("action") == "follow";
    std::string outcome;
    // The empty test matters: a missing field reads as an empty string, so without a token the
    // comparison alone would accept a form that sent none. The two forms send the token under
    // different names, and the action decides which is read.
    if (token.empty() || field(following ? "followForm" : "form") != token) {
      return HttpResponse{403, html_page("Corvane", "<p>This form has expired. Open the group's page again.</p>")};
    } else if (following) {
      // Also the way back for computers that unfollowed the group: they follow it again.
      if (!set_account_follow(session->account_id, g.id, true, /*renew=*/true)) return unreachable_page();
      outcome = "followed=1";
    } else if (!owner) {
      outcome = "refused=owners";
    } else if (!m || m->role == "owner" || (role != "member" && role != "publisher")) {
      outcome = "refused=choose";
    } else {
      // Asking for the role the member already has is answered as a success without a save or a
      // new version, so sending the same form twice doesn't invalidate anything further.
      if (m->role != role) {
        m->role = role;
        ++m->version;  // what this person may do changed: earlier edit tickets and writes no longer hold
        if (!svc->save_group(g)) return unreachable_page();
      }
      outcome = "changed=" + url_encode(m->account_id);
    }
    // The answer sends the browser to the page again, so that reloading it reads the page rather
    // than sending the form a second time. The short note is for a client that does not follow.
    const std::string to = "/groups/" + g.id + "?" + outcome;
    // Takes what follows the equals sign: "refused=owners" looks up "owners". For "followed=1" it
    // finds nothing, which is harmless because the prefixes are tested first below.
    const auto refusal = kRefusals.find(outcome.substr(outcome.find('=') + 1));
    const std::string said = outcome.rfind("changed=", 0) == 0   ? role_now(m->account_id)
                             : outcome.rfind("followed=", 0) == 0 ? followed_note
                             : refusal != kRefusals.end()        ? refusal->second
                                                                 : std::string();
    // Status 303 makes the browser fetch the new address with GET, whatever method the form used.
    return HttpResponse{303,
                        html_page(g.name, "<p>" + html_escape(said) + "</p><p><a href=\"" + html_escape(to) +
                                              "\">Back to the group's page</a></p>"),
                        {{"Location", to}}};
  }
  std::string note;
  if (auto it = req.query.find("changed"); it != req.query.end()) note = role_now(it->second);
  if (req.query.count("followed")) note = followed_note;
  // Only codes from the table produce a message. Text put into the address by hand matches nothing
  // and is not shown.
  if (auto it = req.query.find("refused"); it != req.query.end())
    if (auto r = kRefusals.find(it->second); r != kRefusals.end()) note = r->second;

  std::string body;
  if (!note.empty()) body += "<p role=\"status\"><strong>" + html_escape(note) + "</strong></p>";
  body += "<p class=\"muted\">" + std::string(g.visibility == "public" ? "Public group" : "Private group") + " · " +
          std::to_string(g.members.size()) + (g.members.size() == 1 ? " member" : " members") + "</p>";
  body += "<fieldset><legend>Members</legend>";
  for (const Member& m : g.members) {
    auto person = svc->person(m.account_id);
    const std::string name = person ? person->display_name : m.account_id;
    body += "<div class=\"member\"><strong>" + html_escape(name) + "</strong> · " + html_escape(m.role);
    // An owner sees one button per member who isn't an owner, offering the role that member
    // doesn't have now. The button's own value is submitted as "role", so no further field is
    // needed.
    if (owner && m.role != "owner") {
      const std::string other = m.role == "publisher" ? "member" : "publisher";
      body += "<form method=\"post\" action=\"/groups/" + html_escape(g.id) + "\"><input type=\"hidden\" name=\"form\" value=\"" +
              html_escape(token) + "\"><input type=\"hidden\" name=\"member\" value=\"" + html_escape(m.account_id) +
              "\"><button name=\"role\" value=\"" + other + "\" aria-label=\"Make " + html_escape(name) + " a " + other +
              "\">Make " + other + "</button></form>";
    }
    body += "</div>";
  }
  body += "</fieldset>";
  body += "<form method=\"post\" action=\"/groups/" + html_escape(g.id) + "\"><input type=\"hidden\" name=\"followForm\" value=\"" +
          html_escape(token) + "\"><button name=\"action\" value=\"follow\">Follow on my computers</button> "
          "<span class=\"muted\">Computers that unfollowed " + html_escape(g.name) + " follow it again.</span></form>";
  if (owner)
    body += "<p class=\"muted\">Publishers may add skills to the group and edit them; members may use them.</p>";
  else
    body += "<p class=\"muted\">Only the group's owners can change roles.</p>";
  return HttpResponse{200, html_page(g.name, body)};
}

// Describes what this computer follows. Local state decides which groups and skills appear; the
// service only adds fresher names, versions and links, so the list still works when the service
// lock can't be had.
GroupResult Groups::follows() {
  auto session = auth_.session();
  if (!session) return json{{"available", true}, {"groups", json::array()}};
  std::lock_guard lock(mu_);
  LocalState st = load();
  // The state on disk belongs to one account. After a sign-in as someone else it is reported as
  // empty, so the previous person's groups aren't shown.
  if (st.account_id != session->account_id) return json{{"available", true}, {"groups", json::array()}};
  ServiceStore* svc = auth_.service();
  std::map<std::string, Group> current;
  std::map<std::string, json> links;
  std::map<std::string, std::map<std::string, std::string>> names;  // group -> skill -> display name
  std::map<std::string, std::map<std::string, std::string>> heads;  // group -> skill -> current version
  // Everything needed from the service is copied into the maps while the lock is held; the reply
  // is then built without it. If locking fails the maps stay empty, and the code below uses the
  // local values. mu_ is already held here, which sets the order of the two locks.
  if (auto svc_lock = svc->lock()) {
    for (const auto& [id, g] : st.groups) {
      auto group = svc->group(id);
      // A group the service no longer has keeps its place in the reply, described from local
      // state.
      if (!group) continue;
      AccountStore store(svc->group_root(id));
      for (const auto& s : store.skills()) {
        names[id][s.id] = s.display_name;
        heads[id][s.id] = s.head;
      }
      json doc = fsx::read_json(join_path(svc->group_root(id), "links.json"));
      links[id] = doc.is_object() ? doc : json::object();
      current.emplace(id, std::move(*group));
    }
  }
  json groups = json::array();
  for (const auto& [id, g] : st.groups) {
    auto svc_group = current.find(id);
    json agents = json::object();
    // An agent without a stored choice counts as on; only an explicit false turns it off.
    for (const auto& a : agent_catalog())
      if (a.supports_group_toggle) agents[std::string(a.id)] = !g.agents.count(std::string(a.id)) || g.agents.at(std::string(a.id));
    json not_connected = json::array();
    json skills = json::array();
    for (const auto& [sid, s] : g.skills) {
      std::string status = "installed";
      // Being switched off, for the group or for the one skill, is settled first, so a paused
      // skill is reported as inactive and not as a connection problem.
      if (!g.active || !s.active) status = "inactive";
      else if (auto reason = not_connected_reason(id, g, sid, s)) {
        status = "notConnected";
        not_connected.push_back(s.install_name + ": " + *reason);
      }
      std::string display = s.install_name;
      if (names.count(id) && names[id].count(sid)) display = names[id][sid];
      json link = links.count(id) && links[id].contains(sid) ? links[id][sid] : json(nullptr);
      // The copy here holds the group's current version. Without this a window cannot tell an
      // installed copy that is current from one still on its way, and shows it as syncing for good.
      const bool up_to_date = status == "installed" && heads.count(id) && heads[id].count(sid) && heads[id][sid] == s.revision;
      skills.push_back({{"skillId", sid},
                        {"installName", s.install_name},
                        {"displayName", display},
                        {"status", status},
                        {"upToDate", up_to_date},
                        {"active", s.active},
                        {"folder", copy_path(id, sid)},
                        {"link", link}});
    }
    json entry = {{"groupId", id},
                  {"name", svc_group != current.end() ? svc_group->second.name : g.name},
                  {"visibility", svc_group != current.end() ? svc_group->second.visibility : g.visibility},
                  {"following", true},
                  {"active", g.active},
                  {"agents", agents},
                  {"connection", {{"notConnected", not_connected}}},
                  {"skills", skills}};
    if (svc_group != current.end()) {
      // When the service answers but the account is no longer a member, no role is given; the
      // remembered one is used only when the group couldn't be read.
      if (const Member* m = svc_group->second.member(session->account_id)) entry["role"] = m->role;
      entry["description"] = svc_group->second.description;
      entry["memberCount"] = svc_group->second.members.size();
    } else if (!g.role.empty()) {
      entry["role"] = g.role;  // the service out of reach: the role it last gave
    }
    groups.push_back(std::move(entry));
  }
  return json{{"available", true}, {"groups", groups}};
}

}  // namespace corvane::engine
