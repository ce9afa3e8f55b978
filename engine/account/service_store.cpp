/*
 * Stores accounts, their devices, groups and live tickets as JSON documents below one root folder,
 * and keeps no copy in memory, so what a caller gets is what the disk held at that moment. Reading
 * goes from a checked id to a path, then through a lenient parser that drops entries without an
 * id; writing replaces a whole document through save_json. The load and save methods take no lock
 * themselves: a caller that reads, changes and saves holds the descriptor from lock() throughout,
 * or another process's change in between is lost. Saving a group also renews a generation token,
 * by which groups_generation() shows that something changed.
 */
#include "account/service_store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "fs/fsutil.hpp"
#include "fs/json_file.hpp"
#include "text/stamps.hpp"
#include "wire/paths.hpp"
#include "wire/profile.hpp"

namespace corvane::engine {

namespace fs = std::filesystem;

namespace {

// The length is compared first, so the substr calls can't run past the end. Uppercase digits are
// refused, and so are slashes and dots, which lets an id that passes serve as a single folder
// name. For "acct-" with 16 digits only a string of 21 characters can match.
bool is_hex_token(std::string_view s, std::string_view prefix, std::size_t digits) {
  return s.size() == prefix.size() + digits && s.substr(0, prefix.size()) == prefix &&
         s.substr(prefix.size()).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// `what` completes the sentence in service_unreachable, so it has to be a verb phrase such as
// "keep the group".
Result<void, EngineError> save_json(const std::string& path, const json& doc, const char* what) {
  if (!fsx::write_json(path, doc, 0600, true)) return err(service_unreachable(what));
  return {};
}

// A missing key or a value that isn't an array gives an empty list, and entries that aren't
// strings are passed over. The contains test has to come first, since operator[] on a const json
// must not be given an absent key.
std::vector<std::string> strings(const json& doc, const char* key) {
  std::vector<std::string> out;
  if (doc.contains(key) && doc[key].is_array())
    for (const auto& v : doc[key])
      if (v.is_string()) out.push_back(v);
  return out;
}

json device_json(const Device& d) {
  return {{"deviceId", d.id},       {"name", d.name},         {"platform", d.platform},
          {"status", d.status},     {"keyDigest", d.key_digest}, {"scopes", d.scopes},
          {"createdAt", d.created_at}, {"lastSeenAt", d.last_seen_at}};
}

// Only deviceId is required; the other fields have defaults for a missing key. A record without a
// status reads as "revoked", so an incomplete one never passes for a device in good standing.
std::optional<Device> device_from(const json& j) {
  if (!j.is_object() || !j.value("deviceId", json()).is_string()) return std::nullopt;
  Device d;
  d.id = j["deviceId"];
  d.name = j.value("name", "");
  d.platform = j.value("platform", "");
  d.status = j.value("status", "revoked");
  d.key_digest = j.value("keyDigest", "");
  d.scopes = strings(j, "scopes");
  d.created_at = j.value("createdAt", std::int64_t{0});
  d.last_seen_at = j.value("lastSeenAt", std::int64_t{0});
  return d;
}

// The keys here are the ones group_from reads back; one renamed on a single side would silently
// load as its default.
json group_json(const Group& g) {
  json members = json::array(), invites = json::array();
  for (const auto& m : g.members)
    members.push_back({{"accountId", m.account_id}, {"role", m.role}, {"version", m.version}, {"joinedAt", m.joined_at}});
  for (const auto& i : g.invites)
    invites.push_back({{"inviteId", i.id},           {"role", i.role},
                       {"status", i.status},         {"secretDigest", i.secret_digest},
                       {"createdBy", i.created_by},  {"acceptedBy", i.accepted_by},
                       {"createdAt", i.created_at},  {"expiresAt", i.expires_at},
                       {"reusable", i.reusable}});
  return {{"groupId", g.id},         {"name", g.name},           {"description", g.description},
          {"visibility", g.visibility}, {"createdBy", g.created_by}, {"createdAt", g.created_at},
          {"members", members},      {"invites", invites}};
}

std::optional<Group> group_from(const json& j) {
  if (!j.is_object() || !j.value("groupId", json()).is_string()) return std::nullopt;
  Group g;
  g.id = j["groupId"];
  // save_group later builds a path from this id without testing it again, so a malformed one stops
  // here.
  if (!ServiceStore::is_group_id(g.id)) return std::nullopt;
  g.name = j.value("name", "");
  g.description = j.value("description", "");
  // Anything but exactly "public" loads as private, so an unknown value can't expose a group.
  g.visibility = j.value("visibility", "private") == "public" ? "public" : "private";
  g.created_by = j.value("createdBy", "");
  g.created_at = j.value("createdAt", std::int64_t{0});
  if (j.contains("members") && j["members"].is_array())
    for (const auto& m : j["members"]) {
      // One damaged member is left out without losing the rest of the group.
      if (!m.is_object() || !m.value("accountId", json()).is_string()) continue;
      g.members.push_back({m["accountId"], m.value("role", "member"), m.value("version", std::int64_t{1}),
                           m.value("joinedAt", std::int64_t{0})});
    }
  if (j.contains("invites") && j["invites"].is_array())
    for (const auto& i : j["invites"]) {
      if (!i.is_object() || !i.value("inviteId", json()).is_string()) continue;
      Invite inv;
      inv.id = i["inviteId"];
      inv.role = i.value("role", "member");
      // An invite with no status counts as expired rather than open.
      inv.status = i.value("status", "expired");
      inv.secret_digest = i.value("secretDigest", "");
      inv.created_by = i.value("createdBy", "");
      inv.accepted_by = strings(i, "acceptedBy");
      inv.created_at = i.value("createdAt", std::int64_t{0});
      inv.expires_at = i.value("expiresAt", std::int64_t{0});
      inv.reusable = i.value("reusable", false);
      g.invites.push_back(std::move(inv));
    }
  return g;
}

}  // namespace

EngineError service_unreachable(const std::string& what) {
  return {"unavailable", "The Corvane service couldn't " + what + ".", true};
}

// The pointer leads into the members vector, so adding or removing a member may leave it dangling.
const Member* Group::member(const std::string& account_id) const {
  for (const auto& m : members)
    if (m.account_id == account_id) return &m;
  return nullptr;
}

// Lets a caller edit a member in place; the change reaches the disk only through save_group.
Member* Group::member(const std::string& account_id) {
  for (auto& m : members)
    if (m.account_id == account_id) return &m;
  return nullptr;
}

std::optional<std::string> ServiceStore::folder(const Settings& settings) {
  if (const auto& v = settings.account_store) {
    std::error_code ec;
    // Made absolute so that a later change of working directory can't move the store. Trailing
    // slashes go as well: "/srv/a/../store/" becomes "/srv/store", while a bare "/" stays.
    std::string path = fs::absolute(*v, ec).lexically_normal().string();
    if (ec) return std::nullopt;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }
  auto base = data_home(process_env());
  if (!base) return std::nullopt;
  return join_path(join_path(*base, kAppIdentifier), ".service");
}

ServiceStore::ServiceStore(std::string root) : root_(std::move(root)) {}

bool ServiceStore::is_account_id(std::string_view id) { return is_hex_token(id, "acct-", 16); }
bool ServiceStore::is_group_id(std::string_view id) { return is_hex_token(id, "grp-", 16); }

// Waits without a time limit until no one else holds the lock, which then lasts until the returned
// descriptor is closed. Each call opens the file anew, and flock treats each opening separately,
// so calling this again while still holding the first descriptor would block forever, even in the
// same thread.
Result<UniqueFd, EngineError> ServiceStore::lock() {
  if (auto r = fsx::make_dirs(root_, 0700); !r) return err(service_unreachable("be reached"));
  UniqueFd fd(::open(join_path(root_, "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return err(service_unreachable("be reached"));
  // A signal can interrupt the wait; only that case tries again.
  while (::flock(fd.get(), LOCK_EX) != 0)
    if (errno != EINTR) return err(service_unreachable("be reached"));
  return fd;
}

// Joins the id as it stands, which is why person() and devices() test it with is_account_id first.
std::string ServiceStore::account_root(const std::string& account_id) const {
  return join_path(join_path(root_, "accounts"), account_id);
}

std::string ServiceStore::group_root(const std::string& group_id) const {
  return join_path(join_path(root_, "groups"), group_id);
}

// A missing folder gives an empty list, and an error partway ends the walk with the people found
// so far.
std::vector<Person> ServiceStore::people() {
  std::vector<Person> out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(join_path(root_, "accounts"), ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    if (auto p = person(it->path().filename().string())) out.push_back(std::move(*p));
  }
  // Directory order is arbitrary; the id settles equal creation times, so the same accounts are
  // always listed in the same order.
  std::sort(out.begin(), out.end(), [](const Person& a, const Person& b) {
    return a.created_at != b.created_at ? a.created_at < b.created_at : a.id < b.id;
  });
  return out;
}

std::optional<Person> ServiceStore::person(const std::string& id) {
  if (!is_account_id(id)) return std::nullopt;
  json doc = fsx::read_json(join_path(account_root(id), "account.json"));
  // The record must name the folder it lies in, so a copied account folder doesn't show up as a
  // second account.
  if (!doc.is_object() || doc.value("accountId", "") != id) return std::nullopt;
  return Person{id, doc.value("displayName", "Corvane User"), doc.value("createdAt", std::int64_t{0})};
}

Result<Person, EngineError> ServiceStore::add_person(const std::string& display_name) {
  // The id must come out as "acct-" and 16 lowercase hex digits, or person() would refuse to read
  // the account back.
  Person p{"acct-" + stamps::random_hex(8), display_name, stamps::now_ms()};
  if (auto r = save_json(join_path(account_root(p.id), "account.json"),
                         {{"accountId", p.id}, {"displayName", p.display_name}, {"createdAt", p.created_at}},
                         "create the account");
      !r)
    return err(std::move(r).error());
  return p;
}

std::vector<Device> ServiceStore::devices(const std::string& account_id) {
  std::vector<Device> out;
  if (!is_account_id(account_id)) return out;
  json doc = fsx::read_json(join_path(account_root(account_id), "devices.json"));
  if (doc.is_object() && doc.contains("devices") && doc["devices"].is_array())
    for (const auto& d : doc["devices"])
      if (auto dev = device_from(d)) out.push_back(std::move(*dev));
  return out;
}

// Replaces the whole list: a device left out of `devices` is gone from the file.
Result<void, EngineError> ServiceStore::save_devices(const std::string& account_id, const std::vector<Device>& devices) {
  json list = json::array();
  for (const auto& d : devices) list.push_back(device_json(d));
  return save_json(join_path(account_root(account_id), "devices.json"), {{"devices", list}}, "keep the computer list");
}

std::vector<Group> ServiceStore::groups() {
  std::vector<Group> out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(join_path(root_, "groups"), ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    if (auto g = group(it->path().filename().string())) out.push_back(std::move(*g));
  }
  std::sort(out.begin(), out.end(), [](const Group& a, const Group& b) {
    return a.created_at != b.created_at ? a.created_at < b.created_at : a.id < b.id;
  });
  return out;
}

std::optional<Group> ServiceStore::group(const std::string& id) {
  if (!is_group_id(id)) return std::nullopt;
  auto g = group_from(fsx::read_json(join_path(group_root(id), "group.json")));
  if (g && g->id != id) return std::nullopt;
  return g;
}

Result<void, EngineError> ServiceStore::save_group(const Group& group) {
  auto saved = save_json(join_path(group_root(group.id), "group.json"), group_json(group), "keep the group");
  // The token changes only after the group is written, so a reader who sees the new token also
  // finds the new group. A failed save leaves it alone, and a token that can't be written doesn't
  // turn the save into a failure.
  if (saved) touch_groups();
  return saved;
}

void ServiceStore::touch_groups() {
  (void)fsx::write_atomic(join_path(join_path(root_, "groups"), "generation"), stamps::random_hex(8), 0600);
}

// Joins the shared token with one part for each group folder, for comparing as equal or not. With
// a shared token "5f", a first group holding "a0" and a second without a generation file, the
// result is "5f|<first id>:a0|<second id>:". A group folder that appears or vanishes therefore
// changes it too.
std::string ServiceStore::groups_generation() const {
  const std::string groups = join_path(root_, "groups");
  std::string token = fsx::read_whole(join_path(groups, "generation")).value_or("");
  std::vector<std::string> ids;
  std::error_code ec;
  for (auto it = fs::directory_iterator(groups, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (is_group_id(it->path().filename().string())) ids.push_back(it->path().filename().string());
  // Without sorting, a different directory order would look like a change.
  std::sort(ids.begin(), ids.end());
  for (const auto& id : ids)
    token += "|" + id + ":" + fsx::read_whole(join_path(join_path(groups, id), "generation")).value_or("");
  return token;
}

// Expired tickets are returned like the others; comparing expiresAt with the clock is left to the
// caller.
std::vector<LiveTicket> ServiceStore::tickets() {
  std::vector<LiveTicket> out;
  json doc = fsx::read_json(join_path(join_path(root_, "live"), "tickets.json"));
  if (doc.is_object() && doc.contains("tickets") && doc["tickets"].is_array())
    for (const auto& t : doc["tickets"]) {
      if (!t.is_object() || !t.value("digest", json()).is_string()) continue;
      out.push_back({t["digest"], t.value("groupId", ""), t.value("skillId", ""), t.value("file", ""),
                     t.value("accountId", ""), t.value("membershipVersion", std::int64_t{0}),
                     t.value("expiresAt", std::int64_t{0})});
    }
  return out;
}

// Writes exactly the tickets given, so one is dropped by leaving it out of the list.
Result<void, EngineError> ServiceStore::save_tickets(const std::vector<LiveTicket>& tickets) {
  json list = json::array();
  for (const auto& t : tickets)
    list.push_back({{"digest", t.digest}, {"groupId", t.group_id}, {"skillId", t.skill_id}, {"file", t.file},
                    {"accountId", t.account_id}, {"membershipVersion", t.membership_version},
                    {"expiresAt", t.expires_at}});
  return save_json(join_path(join_path(root_, "live"), "tickets.json"), {{"tickets", list}}, "keep the ticket");
}

}  // namespace corvane::engine
