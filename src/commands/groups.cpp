// Commands of groups: creating, following and configuring them, invites, group skills and their
// files, history and live editing. Every guard a write carries goes to the engine as it came: the
// engine compares, this side only forwards.
#include "commands/registry.hpp"
#include "rpc/request.hpp"
#include "wire/text.hpp"

namespace corvane::commands {

namespace {

using F = FieldType;

// Only the name is required; create_group gives the visibility and the follow flag a default and
// leaves out a description that is absent or blank.
const RecordSpec kCreateGroup{"CreateGroupRequest",
                              {{"name", F::Text, true},
                               {"description", F::Text, false},
                               {"visibility", F::Text, false},
                               {"follow", F::Flag, false}}};

// Only the group is required, so every other field can be absent; create_group_skill decides field
// by field which of them reach the engine.
const RecordSpec kCreateGroupSkill{"CreateGroupSkillRequest",
                                   {{"groupId", F::Text, true},
                                    {"name", F::Text, false},
                                    {"description", F::Text, false},
                                    {"text", F::Text, false},
                                    {"reviewToken", F::Text, false},
                                    {"expectedVisibility", F::Text, false},
                                    {"publicConsent", F::Flag, false},
                                    {"sensitiveConsent", F::Flag, false}}};

// Everything but the two consents is required, so share_skill_to_group uses those fields without
// testing them first.
const RecordSpec kShareSkillToGroup{"ShareSkillToGroupRequest",
                                    {{"mode", F::Text, true},
                                     {"groupId", F::Text, true},
                                     {"skillId", F::Text, true},
                                     {"installName", F::Text, true},
                                     {"publicConsent", F::Flag, false},
                                     {"sensitiveConsent", F::Flag, false}}};

// The three file writes share their guards; each has its own field where `contentBase64` stands.
RecordSpec file_write(std::string_view name, std::optional<std::string_view> own_field) {
  // Field order matters, because the array form of a record follows it. The write's own field goes
  // fourth, after the path and ahead of the guards: an edit reads groupId, skillId, path,
  // contentBase64, expectedVersion and so on, while a removal, having no field of its own, reads
  // expectedVersion fourth.
  RecordSpec spec{name, {{"groupId", F::Text, true}, {"skillId", F::Text, true}, {"path", F::Text, true}}};
  if (own_field) spec.fields.push_back({*own_field, F::Text, true});
  // Of the guards only operationKey is optional. The others are required, so a caller has to state
  // the versions, revision and visibility it expects.
  for (Field f : std::initializer_list<Field>{{"expectedVersion", F::I64, true},
                                              {"expectedRevisionId", F::Text, true},
                                              {"membershipVersion", F::I64, true},
                                              {"expectedVisibility", F::Text, true},
                                              {"operationKey", F::Text, false}})
    spec.fields.push_back(f);
  return spec;
}
// An edit and a rename have nine fields each, a removal eight. A guard added in file_write reaches
// all three records, and shifts whatever follows it in their array form.
const RecordSpec kEditGroupSkillFile = file_write("EditGroupSkillFileRequest", "contentBase64");
const RecordSpec kRenameGroupSkillFile = file_write("RenameGroupSkillFileRequest", "newPath");
const RecordSpec kRemoveGroupSkillFile = file_write("RemoveGroupSkillFileRequest", std::nullopt);

// Both guards are optional here, unlike in the file writes. One that is not given is left out of
// the request instead of going as null.
const RecordSpec kRestoreGroupSkillRevision{"RestoreGroupSkillRevisionRequest",
                                            {{"groupId", F::Text, true},
                                             {"skillId", F::Text, true},
                                             {"revisionId", F::Text, true},
                                             {"expectedRevisionId", F::Text, false},
                                             {"expectedVisibility", F::Text, false}}};

// A JSON array of the strings, in order: nothing trimmed, dropped or merged.
json string_list_value(const std::vector<std::string>& items) {
  // Starting from an explicit array keeps an empty list as []; a default json value would still be
  // null after a loop that adds nothing.
  json out = json::array();
  for (const auto& s : items) out.push_back(json_string(s));
  return out;
}

// The type test must come first, since get<bool> throws on null. It also makes the check strict:
// the text "true" or the number 1 does not count.
bool is_true(const json& v) { return v.is_boolean() && v.get<bool>(); }
// This only tests: a value that passes is forwarded with its surrounding spaces intact. The string
// test guards get_ref, which throws on any other type.
bool present_and_not_blank(const json& v) { return v.is_string() && !is_blank(v.get_ref<const std::string&>()); }

// The params of a file write: every field as given, `operationKey` only when given.
json file_write_params(const json& r) { return without_nulls(r); }

// Not a plain engine_command, because the engine's capabilities have to be looked at between
// connecting and sending. The outer function turns arguments into params; the work it returns does
// the talking.
CommandRow create_group_skill() {
  return task_command("create_group_skill", Emits::Updated, kEngineUnreachable, [](Args& a) -> Work {
    json r = a.record("request", kCreateGroupSkill);
    // The group is the one param sent in every case; the lines below add the others only when they
    // carry something.
    json params = {{"groupId", r["groupId"]}};
    // A blank value counts as not given and its key is left out: a description of two spaces is
    // dropped, while the name " Notes " goes with its spaces.
    for (const char* key : {"name", "description", "reviewToken", "expectedVisibility"})
      if (present_and_not_blank(r[key])) params[key] = r[key];
    // Text is tested for its type alone, so an empty string is still sent as the skill's text;
    // only a missing one is left out.
    if (r["text"].is_string()) params["text"] = r["text"];
    // Consent is sent only when it is a real true. A false and an absent flag look the same to the
    // engine: no key.
    if (is_true(r["publicConsent"])) params["publicConsent"] = true;
    if (is_true(r["sensitiveConsent"])) params["sensitiveConsent"] = true;
    // The work holds its own copy of the params, so it does not depend on the arguments once this
    // function has returned.
    return [params](CommandContext& c) -> Outcome {
      // The same connection serves the capability check and the request, so the engine that was
      // checked is the one that gets the params.
      auto connection = connect_engine(c.options, /*autostart=*/true);
      if (!connection) return err(engine_failure(connection.error()));
      // An engine that cannot import into a group is not asked at all.
      if (!has_capability(connection->welcome.capabilities, "folder.import"))
        return err(std::string("Update the Corvane engine to add skills directly to a group."));
      // The method name is given twice: the wait for the reply is chosen per method, so both must
      // change together.
      auto result = request_round_trip(*connection, "groups.skill.create", params, receive_timeout_for("groups.skill.create"));
      if (!result) return err(engine_failure(result.error()));
      return Success{reply_text(*result), "groups.skill.create"};
    };
  });
}

CommandRow share_skill_to_group() {
  return task_command("share_skill_to_group", Emits::Updated, kEngineUnreachable, [](Args& a) -> Work {
    json r = a.record("request", kShareSkillToGroup);
    // Only the exact text "move" selects the move. Every other mode, "Move" and an empty string
    // included, copies.
    const std::string method = r["mode"] == "move" ? "groups.skill.move" : "groups.skill.copy";
    json params = {{"groupId", r["groupId"]}, {"skillId", r["skillId"]}, {"installName", r["installName"]}};
    if (is_true(r["publicConsent"])) params["publicConsent"] = true;
    if (is_true(r["sensitiveConsent"])) params["sensitiveConsent"] = true;
    return [method, params](CommandContext& c) { return forward_request(c.options, method, params); };
  });
}

}  // namespace

void register_groups_commands(CommandTable& table) {
  // Membership, following and invitations.
  table.add(engine_command("create_group", "groups.create", Emits::Updated, [](Args& a) {
    json r = a.record("request", kCreateGroup);
    // With only a name given, say "Ops", this yields name "Ops", visibility "private" and follow
    // true. Following is switched off by an explicit false alone; a visibility that is given goes
    // through unchecked.
    json params = {{"name", r["name"]},
                   {"visibility", r["visibility"].is_string() ? r["visibility"] : json("private")},
                   {"follow", !(r["follow"].is_boolean() && !r["follow"].get<bool>())}};
    if (present_and_not_blank(r["description"])) params["description"] = r["description"];
    return params;
  }));
  table.add(engine_command("follow_group", "groups.follow", Emits::Updated,
                           [](Args& a) { return json{{"groupId", a.text("groupId")}}; }));
  table.add(engine_command("unfollow_group", "groups.unfollow", Emits::Updated,
                           [](Args& a) { return json{{"groupId", a.text("groupId")}}; }));
  table.add(engine_command("set_group_active", "groups.follow.active.set", Emits::Updated, [](Args& a) {
    std::string group = a.text("groupId");
    const bool active = a.flag("active");
    return json{{"groupId", group}, {"active", active}};
  }));
  table.add(engine_command("set_group_agents", "groups.follow.agents.set", Emits::Updated, [](Args& a) {
    std::string group = a.text("groupId");
    // The list is forwarded whole, and an empty one goes as [], not as a missing key.
    auto agents = a.texts("agents");
    return json{{"groupId", group}, {"agents", string_list_value(agents)}};
  }));
  table.add(engine_command("create_group_invite", "groups.invites.create", Emits::Updated, [](Args& a) {
    std::string group = a.text("groupId");
    const auto role = a.optional_text("role");
    // Any role other than exactly "publisher", including none at all, becomes "member", so an
    // unknown word cannot ask for more than membership.
    return json{{"groupId", group}, {"role", role == "publisher" ? "publisher" : "member"}};
  }));

  // Group skills and their files.
  table.add(create_group_skill());
  // This row has its own builder because its method depends on the call's mode, while
  // engine_command takes one fixed method.
  table.add(share_skill_to_group());
  table.add(engine_command("groups_edit_skill_file", "groups.skill.editFile", Emits::Updated,
                           [](Args& a) { return file_write_params(a.record("request", kEditGroupSkillFile)); }));
  table.add(engine_command("groups_rename_skill_file", "groups.skill.renameFile", Emits::Updated,
                           [](Args& a) { return file_write_params(a.record("request", kRenameGroupSkillFile)); }));
  table.add(engine_command("groups_remove_skill_file", "groups.skill.removeFile", Emits::Updated,
                           [](Args& a) { return file_write_params(a.record("request", kRemoveGroupSkillFile)); }));

  // Live editing: the ticket that opens the room, and a refresh of the room's file.
  for (const auto& [name, method] : {std::pair{"groups_live_ticket", "groups.live.ticket"},
                                     std::pair{"groups_live_refresh", "groups.live.refresh"}})
    table.add(engine_command(name, method, Emits::Nothing, [](Args& a) {
      // Both live rows share this builder, which captures nothing from the loop; they differ only
      // in command name and engine method.
      std::string group = a.text("groupId");
      std::string skill = a.text("skillId");
      std::string file = a.text("file");
      return json{{"groupId", group}, {"skillId", skill}, {"file", file}};
    }));

  // History.
  table.add(engine_command("list_group_skill_history", "groups.skill.history", Emits::Nothing, [](Args& a) {
    std::string group = a.text("groupId");
    std::string skill = a.text("skillId");
    return json{{"groupId", group}, {"skillId", skill}};
  }));
  table.add(engine_command("read_group_skill_revision", "groups.skill.revision.read", Emits::Nothing, [](Args& a) {
    std::string group = a.text("groupId");
    std::string skill = a.text("skillId");
    std::string revision = a.text("revisionId");
    json params = {{"groupId", group}, {"skillId", skill}, {"revisionId", revision}};
    // Without a path the key is absent rather than null, leaving it to the engine what a read of
    // the whole revision returns.
    if (auto path = a.optional_text("path")) params["path"] = *path;
    return params;
  }));
  table.add(engine_command("compare_group_skill_revision", "groups.skill.compare", Emits::Nothing, [](Args& a) {
    std::string group = a.text("groupId");
    std::string skill = a.text("skillId");
    std::string from = a.text("from");
    json params = {{"groupId", group}, {"skillId", skill}, {"from", from}};
    // No default is filled in for a missing end of the comparison; the engine gets only the
    // starting revision.
    if (auto to = a.optional_text("to")) params["to"] = *to;
    return params;
  }));
  table.add(engine_command("remove_group_skill_revision", "groups.skill.revision.remove", Emits::Updated, [](Args& a) {
    std::string group = a.text("groupId");
    std::string skill = a.text("skillId");
    std::string revision = a.text("revisionId");
    // The permanent mark is fixed here and not an argument: every call of this command asks for a
    // lasting removal.
    return json{{"groupId", group}, {"skillId", skill}, {"revisionId", revision}, {"permanent", true}};
  }));
  table.add(engine_command("restore_group_skill_revision", "groups.skill.restore", Emits::Updated, [](Args& a) {
    json params = without_nulls(a.record("request", kRestoreGroupSkillRevision));
    // Set after the nulls are stripped and independent of the caller, so each restore tells the
    // engine that it touches the group.
    params["affectsGroup"] = true;
    return params;
  }));
}

}  // namespace corvane::commands
