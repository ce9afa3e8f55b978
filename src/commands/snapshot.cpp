/*
 * Gathers the engine's status, skill library and followed groups into one snapshot and writes it
 * as a single JSON reply. load_snapshot drives the work: build_snapshot makes its requests over
 * one connection while a second thread may settle the background service, and snapshot_json joins
 * the parts as text. A library that arrives as raw text stays text where it can, with skill
 * records parsed only when they need rewriting. An unreachable engine still gives a snapshot,
 * which carries the reason.
 */
#include "commands/snapshot.hpp"

#include <pthread.h>

#include <exception>
#include <thread>

#include "rpc/error_message.hpp"
#include "rpc/request.hpp"

namespace corvane::commands {

namespace {

// The pointer is borrowed from the object and lives no longer than it. A non-object or a missing
// key gives null, which is_true, text_at and one_of accept, so callers need no checks between.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const json* path(const json& root, std::initializer_list<const char*> keys) {
  const json* at = &root;
  for (const char* key : keys) {
    at = member(*at, key);
    if (!at) return nullptr;
  }
  return at;
}

bool is_true(const json* v) { return v && v->is_boolean() && v->get<bool>(); }

const std::string* text_at(const json* v) { return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr; }

std::string dump(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

bool one_of(const json* v, std::initializer_list<std::string_view> words) {
  const std::string* t = text_at(v);
  if (!t) return false;
  for (auto w : words)
    if (*t == w) return true;
  return false;
}

// The caller has checked that the record is an object with a text folder; get would throw on
// another type. Keys already present keep their value, even null, except for the text indexes
// resolved at the end.
void complete_record(json& skill, const json& texts) {
  const std::string folder = skill["folder"].get<std::string>();
  auto add = [&](const char* key, json value) {
    if (!skill.contains(key)) skill[key] = std::move(value);
  };
  if (!skill.contains("localId")) {
    const std::string* id = text_at(member(skill, "id"));
    // An id "abc" becomes localId "abc"; an empty or missing id, or one starting with "path:",
    // gives null.
    add("localId", id && !id->empty() && id->rfind("path:", 0) != 0 ? json(*id) : json(nullptr));
  }
  // The folder's own separator is kept: "C:\skills\a" gets "\SKILL.md", while "/skills/a", a mixed
  // path or one with no separator gets "/SKILL.md".
  const bool backslashes = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos;
  add("skillFile", folder + (backslashes ? "\\" : "/") + "SKILL.md");
  add("locations", json::array({folder}));
  add("warnings", json::array());
  add("plugin", nullptr);
  add("cloudSkillId", nullptr);
  add("source", nullptr);
  add("active", true);
  add("canToggleActive", false);
  if (auto it = skill.find("statusDetail"); it != skill.end()) *it = resolve_text(*it, texts);
  if (auto it = skill.find("agentAvailability"); it != skill.end() && it->is_object())
    for (auto& agent : *it)
      if (auto detail = agent.find("detail"); agent.is_object() && detail != agent.end())
        *detail = resolve_text(*detail, texts);
}

using rawjson::Document;
using rawjson::Kind;

// The keys complete_record adds when a record lacks them.
constexpr std::string_view kAddedKeys[] = {"active",    "canToggleActive", "cloudSkillId", "localId", "locations",
                                           "plugin",    "skillFile",       "source",       "warnings"};

bool is_index_at(const Document& doc, std::optional<Document::Node> n) { return n && doc.is_index(*n); }

// Whether complete_record would change the (canonical) record `r`.
bool needs_completion(const Document& doc, Document::Node r) {
  // Must agree with complete_record: a condition missed here would send a record out uncompleted.
  // A key added there also belongs in kAddedKeys.
  if (doc.kind(r) != Kind::Object) return false;
  bool has_folder = false;
  std::size_t added = 0;
  for (auto c = doc.first_child(r); c; c = doc.next_sibling(r, *c)) {
    const std::string_view key = doc.key(*c);
    // An index found before the folder is seen already answers true; library_json tests the folder
    // again after parsing, so this costs a parse at most.
    if (key == "folder") has_folder = doc.kind(*c) == Kind::String;
    else if (key == "statusDetail" && doc.is_index(*c)) return true;
    else if (key == "agentAvailability" && doc.kind(*c) == Kind::Object)
      for (auto a = doc.first_child(*c); a; a = doc.next_sibling(*c, *a))
        if (doc.kind(*a) == Kind::Object && is_index_at(doc, doc.member(*a, "detail"))) return true;
    for (std::string_view k : kAddedKeys)
      if (key == k) ++added;
  }
  // All nine keys present make 9 < 9 false, and the record can be copied; eight make it true.
  // Without a text folder complete_record would not run.
  return has_folder && added < std::size(kAddedKeys);
}

// A value as text: as written where writing its parsed form would give the same.
void append_value(std::string& out, const Document& doc, Document::Node n) {
  if (doc.canonical(n)) out += doc.text(n);
  else out += dump(json::parse(doc.text(n)));
}

}  // namespace

std::string default_issuer(std::string_view profile) {
  return profile == "staging" ? CORVANE_STAGING_ISSUER : CORVANE_SERVICE_ISSUER;
}

json resolve_text(const json& value, const json& texts) {
  // Only non-negative integers are indexes. Parsed ones are unsigned; the second test covers a
  // signed integer set in code. Text, null, fractions and negative numbers come back unchanged.
  if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0)) return value;
  const auto index = value.get<std::uint64_t>();
  // With two texts, index 1 gives the second and index 2 gives empty text, so an index out of
  // range does not reach the reply as a number.
  if (!texts.is_array() || index >= texts.size()) return "";
  return texts[static_cast<std::size_t>(index)];
}

void complete_skill_records(json& library) {
  if (!library.is_object()) return;
  auto skills = library.find("skills");
  if (skills == library.end() || !skills->is_array()) return;
  const json* texts_member = member(library, "texts");
  const json texts = texts_member && texts_member->is_array() ? *texts_member : json::array();
  for (json& skill : *skills)
    if (skill.is_object() && text_at(member(skill, "folder"))) complete_record(skill, texts);
}

RawJson library_json(const RawReply& reply, std::optional<std::string>& library_home) {
  auto home_from = [&](const json& library) {
    if (const std::string* home = text_at(member(library, "libraryHome"))) library_home = *home;
  };
  // A reply that was already parsed is completed as a value and dumped. The rest of the function
  // works on raw text, so both routes must follow the same completion rules.
  if (reply.parsed) {
    json library = *reply.parsed;
    complete_skill_records(library);
    home_from(library);
    return {dump(library)};
  }
  if (!reply.result) return {};
  const Document& doc = reply.final->doc;
  const Document::Node result = *reply.result;
  // The texts are read only when a record points into them.
  std::optional<json> texts;
  auto texts_value = [&]() -> const json& {
    if (!texts) {
      auto t = doc.member(result, "texts");
      texts = t && doc.kind(*t) == Kind::Array ? json::parse(doc.text(*t)) : json::array();
    }
    return *texts;
  };
  std::string out;
  out.reserve(reply.final->body.size() + [&] {
    std::size_t n = 0;
    for (const auto& p : reply.parts) n += p.frame->body.size();
    return n;
  }());
  out += '{';
  bool first = true;
  for (auto m = doc.first_child(result); m; m = doc.next_sibling(result, *m)) {
    const std::string_view key = doc.key(*m);
    if (!first) out += ',';
    first = false;
    out += '"';
    out += key;  // a plain key: no escapes, none needed
    out += "\":";
    // Parsed, not copied, because the written string may hold escapes.
    if (key == "libraryHome" && doc.kind(*m) == Kind::String) library_home = json::parse(doc.text(*m)).get<std::string>();
    bool has_parts = false;
    for (const auto& p : reply.parts) has_parts = has_parts || p.list == key;
    if (doc.kind(*m) != Kind::Array || (!has_parts && key != "skills")) {
      append_value(out, doc, *m);
      continue;
    }
    // A list: its own items, then those of its parts; the skills' records completed where needed.
    out += '[';
    // Shared by the append_items calls for this list, so commas stay right across frames: own
    // items a, b and a part with c give [a,b,c], and an empty first list leaves no leading comma.
    bool first_item = true;
    auto append_items = [&](const Document& d, Document::Node list) {
      for (auto i = d.first_child(list); i; i = d.next_sibling(list, *i)) {
        if (!first_item) out += ',';
        first_item = false;
        if (key != "skills" || (d.canonical(*i) && !needs_completion(d, *i))) {
          append_value(out, d, *i);
          continue;
        }
        json record = json::parse(d.text(*i));
        if (record.is_object() && text_at(member(record, "folder"))) complete_record(record, texts_value());
        out += dump(record);
      }
    };
    if (doc.kind(*m) == Kind::Array) append_items(doc, *m);
    for (const auto& p : reply.parts)
      if (p.list == key) append_items(p.frame->doc, p.items);
    out += ']';
  }
  out += '}';
  return {std::move(out)};
}

// A stage that fails keeps what is known so far: no connection leaves the profile, default issuer
// and error; a failed status request adds the home and capabilities from the welcome.
// host_available is set only when both succeeded.
Snapshot build_snapshot(const RpcOptions& options) {
  Snapshot s;
  s.profile = options.profile;
  s.issuer = default_issuer(options.profile);
  auto connection = connect_engine(options, /*autostart=*/true);
  if (!connection) {
    s.host_error = rpc_error_message(connection.error());
    return s;
  }
  EngineConnection& c = *connection;
  auto status = engine_request(c, "status.snapshot", json::object());
  if (!status) {
    s.host_error = rpc_error_message(status.error());
    s.library_home = c.welcome.library_home;
    s.capabilities = c.welcome.capabilities;
    return s;
  }
  const json params =
      has_capability(c.welcome.capabilities, "library.changes") ? json{{"watched", true}} : json::object();
  std::optional<std::string> listed_home;
  // A failed list or follows request is not reported: that part stays at its default and the host
  // still counts as available.
  if (auto library = engine_request_raw(c, "library.list", params)) s.library = library_json(*library, listed_home);
  if (has_capability(c.welcome.capabilities, "groups.follow"))
    if (auto follows = engine_request(c, "groups.follows", json::object())) s.follows = std::move(follows).value();

  s.status = std::move(status).value();
  if (const std::string* issuer = text_at(path(s.status, {"host", "issuer"}))) s.issuer = *issuer;
  // The home comes from the status first, then from the library list, and last from the welcome.
  if (const std::string* home = text_at(path(s.status, {"host", "libraryHome"}))) s.library_home = *home;
  else if (listed_home) s.library_home = *listed_home;
  else s.library_home = c.welcome.library_home;
  s.capabilities = c.welcome.capabilities;
  s.host_available = true;
  return s;  // the connection is released here
}

// Adds up separate sources without removing duplicates, so a skill that failed in sync and needs
// attention in a followed group counts twice. Sign-in required, one conflict and one such group
// skill give 3.
std::size_t attention_count(const Snapshot& s) {
  std::size_t n = 0;
  if (is_true(path(s.status, {"account", "signInRequired"}))) ++n;
  if (is_true(member(s.status, "deviceRecoveryRequired"))) ++n;
  if (const json* skills = path(s.status, {"sync", "skills"}); skills && skills->is_array())
    for (const json& skill : *skills)
      if (skill.is_object() && one_of(member(skill, "status"), {"failed", "recoveryRequired", "conflict"})) ++n;
  if (const json* groups = member(s.follows, "groups"); groups && groups->is_array())
    for (const json& group : *groups) {
      if (!group.is_object() || !is_true(member(group, "following"))) continue;
      const json* skills = member(group, "skills");
      if (!skills || !skills->is_array()) continue;
      // A skill that awaits a merge or is stopped is left out even when its status is
      // needsAttention.
      for (const json& skill : *skills)
        if (skill.is_object() && one_of(member(skill, "status"), {"needsAttention"}) &&
            !is_true(member(skill, "awaitsMerge")) && !is_true(member(skill, "stopped")))
          ++n;
    }
  return n;
}

// The first match wins, so the order is the priority: a signed-in, online account that is paused
// with three failed skills shows Paused, and the attention count is not computed.
std::string tray_status_text(const Snapshot& s) {
  const std::string product = "Corvane";
  if (!s.host_available) return product + " · Unavailable";
  if (s.status.is_null()) return product;
  if (!is_true(path(s.status, {"account", "signedIn"}))) return product + " · Signed out";
  if (is_true(member(s.status, "offline"))) return product + " · Offline";
  if (is_true(path(s.status, {"sync", "paused"}))) return product + " · Paused";
  if (const std::size_t n = attention_count(s); n >= 1)
    return product + " · " + (n == 1 ? std::string("1 item needs attention") : std::to_string(n) + " items need attention");
  if (is_true(member(s.status, "running"))) return product + " · Syncing";
  return product + " · Up to date";
}

std::string snapshot_json(const Snapshot& s) {
  // Written key by key: the order is part of the reply, and the engine's parts go out as they are.
  // The library is most of the text: the reply is sized once, so the library is copied once, into
  // a buffer no larger than the reply (a growing one would copy it again, into fresh pages).
  const std::pair<std::string_view, std::string> members[] = {
      {"{\"hostAvailable\":", s.host_available ? "true" : "false"},
      {",\"hostError\":", dump(s.host_error ? json(*s.host_error) : json(nullptr))},
      {",\"profile\":", dump(s.profile)},
      {",\"issuer\":", dump(s.issuer)},
      {",\"libraryHome\":", dump(s.library_home ? json(*s.library_home) : json(nullptr))},
      {",\"capabilities\":", dump(s.capabilities)},
      {",\"status\":", dump(s.status)},
  };
  const std::string follows = dump(s.follows);
  const std::string service = ordered_reply_text(service_status_json(s.service));
  // The 64 covers the three remaining keys of 11 characters each and the closing brace, 34 in all.
  // Longer or further keys must fit in it, or the buffer may have to grow.
  std::size_t size = s.library.text.size() + follows.size() + service.size() + 64;
  for (const auto& [key, value] : members) size += key.size() + value.size();
  std::string out;
  out.reserve(size);
  for (const auto& [key, value] : members) {
    out += key;
    out += value;
  }
  out += ",\"library\":";
  // Pasted in without a check, so the text must already be one JSON value.
  out += s.library.text;
  out += ",\"follows\":";
  out += follows;
  out += ",\"service\":";
  out += service;
  out += '}';
  return out;
}

Outcome load_snapshot(CommandContext& context, bool include_service) {
  AppState& state = context.state;
  // The short circuit matters: without the service part no claim is taken, so there is none to
  // give back.
  const bool claimed = include_service && state.service_check_claimed.try_claim();
  Snapshot snapshot;
  std::optional<ServiceStatus> service;
  try {
    if (!include_service) {
      snapshot = build_snapshot(context.options);
    } else {
      // The policy runs its command line while the engine answers; automatic enabling only for
      // the holder of the claim.
      std::exception_ptr policy_failed;
      // The thread writes service and policy_failed by reference, so it must be joined on each
      // path before they are read or go out of scope; destroying a joinable thread would end the
      // process.
      std::thread policy([&] {
        pthread_setname_np(pthread_self(), kServiceCheckThreadName);
        try {
          service = ensure_background_service_with_claim(context.options, claimed);
        } catch (...) {
          // An exception leaving a thread function ends the process, so it is carried over and
          // rethrown after the join.
          policy_failed = std::current_exception();
        }
      });
      try {
        snapshot = build_snapshot(context.options);
      } catch (...) {
        policy.join();
        throw;
      }
      policy.join();
      if (policy_failed) std::rethrow_exception(policy_failed);
    }
  } catch (...) {
    if (claimed) state.service_check_claimed.give_back();
    throw;  // the frame answers with the command's fixed sentence
  }

  // The claim is kept only when this attempt settled the service.
  if (claimed && !(service && snapshot.host_available)) state.service_check_claimed.give_back();
  if (include_service && service) {
    state.service_status.store(*service);
    snapshot.service = *service;
  } else {
    snapshot.service = state.service_status.load();
  }
  // Also runs when the engine was unreachable, since build_snapshot reports that inside the
  // snapshot; an exception above skips both the tooltip and the ready mark.
  context.shell.set_tray_tooltip(tray_status_text(snapshot));
  state.startup_ready.mark_ready();
  return Success{snapshot_json(snapshot), ""};
}

}  // namespace corvane::commands
