// What the room worker asks of the service: taking a ticket, and reading a group skill as it is
// stored now (its head, its members, the texts of the files the room has open).
#include <algorithm>

#include "account/account_store.hpp"
#include "fs/fsutil.hpp"
#include "fs/json_file.hpp"
#include "live/live.hpp"
#include "text/encoding.hpp"
#include "text/stamps.hpp"
#include "wire/paths.hpp"

namespace corvane::engine::live {

namespace {

bool may_edit(const Member& m) { return m.role == "owner" || m.role == "publisher"; }

std::string text_of(const json& request, const char* key) {
  auto it = request.find(key);
  return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// `ok` or a code: "ticket" (unknown, used, expired, or issued for something else) or "forbidden"
// (the person may not edit the group skill, or no longer as the ticket was issued).
json redeem(ServiceStore& service, const json& request) {
  const std::string secret = text_of(request, "ticket");
  if (secret.empty()) return json{{"error", "ticket"}};
  const std::string digest = text::sha256_hex(secret);
  const std::int64_t now = stamps::now_ms();
  auto tickets = service.tickets();
  std::optional<LiveTicket> found;
  for (const auto& t : tickets)
    if (t.digest == digest) found = t;
  if (!found) return json{{"error", "ticket"}};
  // A ticket opens the room once: it goes whatever the outcome, and so do the expired ones.
  tickets.erase(std::remove_if(tickets.begin(), tickets.end(),
                               [&](const LiveTicket& t) { return t.digest == digest || t.expires_at <= now; }),
                tickets.end());
  if (!service.save_tickets(tickets)) return json{{"error", "unavailable"}};
  if (found->expires_at <= now || found->group_id != text_of(request, "groupId") ||
      found->skill_id != text_of(request, "skillId") || found->file != text_of(request, "file"))
    return json{{"error", "ticket"}};
  auto group = service.group(found->group_id);
  const Member* member = group ? group->member(found->account_id) : nullptr;
  if (!member || !may_edit(*member) || member->version != found->membership_version) return json{{"error", "forbidden"}};
  auto person = service.person(found->account_id);
  return json{{"ok",
               {{"accountId", found->account_id},
                {"name", person ? person->display_name : std::string()},
                {"role", member->role},
                {"membershipVersion", member->version}}}};
}

json file_state(AccountStore& store, const Revision& head, const std::string& path) {
  for (const auto& f : head.files) {
    if (f.path != path) continue;
    auto bytes = store.blob(f.sha256);
    if (!bytes) return {{"exists", true}, {"binary", true}, {"text", ""}, {"eol", "\n"}};
    const bool binary = !text::valid_utf8(*bytes) || bytes->find('\0') != std::string::npos;
    if (binary) return {{"exists", true}, {"binary", true}, {"text", ""}, {"eol", "\n"}};
    const bool crlf = bytes->find("\r\n") != std::string::npos;
    std::string text;
    text.reserve(bytes->size());
    for (std::size_t i = 0; i < bytes->size(); ++i)
      if (!((*bytes)[i] == '\r' && i + 1 < bytes->size() && (*bytes)[i + 1] == '\n')) text += (*bytes)[i];
    return {{"exists", true}, {"binary", false}, {"text", std::move(text)}, {"eol", crlf ? "\r\n" : "\n"}};
  }
  return {{"exists", false}, {"binary", false}, {"text", ""}, {"eol", "\n"}};
}

// The skill's head, whether it is linked to a repository, its group's members and, when the head
// is not `since`, the stored texts of `files` (line endings made "\n", the file's own in `eol`).
json state(ServiceStore& service, const json& request) {
  const std::string group_id = text_of(request, "groupId");
  const std::string skill_id = text_of(request, "skillId");
  json out = {{"skill", {{"exists", false}}}, {"linked", false}, {"members", json::array()}, {"files", json::object()}};
  auto group = ServiceStore::is_group_id(group_id) ? service.group(group_id) : std::nullopt;
  if (!group) return json{{"ok", out}};
  for (const auto& m : group->members)
    out["members"].push_back({{"accountId", m.account_id}, {"role", m.role}, {"version", m.version}});
  AccountStore store(service.group_root(group->id));
  auto skill = AccountStore::is_skill_id(skill_id) ? store.skill(skill_id) : std::nullopt;
  auto head = skill ? store.revision(skill->id, skill->head) : std::nullopt;
  if (!head) return json{{"ok", out}};
  json editor = nullptr;
  if (!head->editor_id.empty())
    editor = {{"id", head->editor_id}, {"name", head->editor_name.empty() ? json(nullptr) : json(head->editor_name)}};
  out["skill"] = {{"exists", true}, {"version", head->seq}, {"revisionId", head->id}, {"editor", editor}};
  const json links = fsx::read_json(join_path(service.group_root(group->id), "links.json"));
  out["linked"] = links.is_object() && links.contains(skill->id);
  const json since = request.value("since", json());
  if (!since.is_string() || since.get<std::string>() != head->id) {
    const json files = request.value("files", json::array());
    if (files.is_array())
      for (const auto& f : files)
        if (f.is_string()) out["files"][f.get<std::string>()] = file_state(store, *head, f.get<std::string>());
  }
  return json{{"ok", out}};
}

}  // namespace

json answer(ServiceStore& service, const json& request) {
  json id = request.is_object() ? request.value("id", json()) : json();
  json reply;
  auto lock = service.lock();
  const std::string op = request.is_object() ? text_of(request, "op") : std::string();
  if (!lock) reply = {{"error", "unavailable"}};
  else if (op == "redeem") reply = redeem(service, request);
  else if (op == "state") reply = state(service, request);
  else reply = {{"error", "unknown"}};
  reply["id"] = std::move(id);
  return reply;
}

}  // namespace corvane::engine::live
