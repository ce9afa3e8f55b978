// Commands on personal skills, their files, agent links and activation, and opening the skills
// folder. Nearly all are one engine request: a row says which method, and how the call's
// arguments become its params; the frame does the rest.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/registry.hpp"
#include "platform/opener.hpp"
#include "rpc/connect.hpp"
#include "wire/paths.hpp"
#include "wire/text.hpp"

namespace corvane::commands {

namespace {

namespace fs = std::filesystem;

// The request records, fields in declaration order (also the order of the array form).
const RecordSpec kSaveSkillRequest{"SaveSkillRequest",
                                   {{"id", FieldType::Text, true},
                                    {"text", FieldType::Text, true},
                                    {"expectedRevision", FieldType::Text, true}}};
// The agents list must be given, though it may be empty; a missing description or text is dropped
// before sending.
const RecordSpec kCreateSkillRequest{"CreateSkillRequest",
                                     {{"name", FieldType::Text, true},
                                      {"description", FieldType::Text, false},
                                      {"text", FieldType::Text, false},
                                      {"agents", FieldType::Texts, true}}};
// Both fields are required, so the record can go to the engine as it is, with no nulls to strip.
const RecordSpec kRenameSkillRequest{"RenameSkillRequest",
                                     {{"id", FieldType::Text, true}, {"name", FieldType::Text, true}}};
// Here the agents are optional: when absent the key is left out, which the engine can tell apart
// from an empty list.
const RecordSpec kDuplicateSkillRequest{"DuplicateSkillRequest",
                                        {{"id", FieldType::Text, true},
                                         {"name", FieldType::Text, true},
                                         {"agents", FieldType::Texts, false}}};
// Content comes as text or as base64, and the record requires neither; save_skill_file_params
// forwards what is given.
const RecordSpec kSaveSkillFileRequest{"SaveSkillFileRequest",
                                       {{"id", FieldType::Text, true},
                                        {"path", FieldType::Text, true},
                                        {"text", FieldType::Text, false},
                                        {"base64", FieldType::Text, false},
                                        {"expectedRevision", FieldType::Text, false}}};
// One record serves two targets. The fingerprint is used only for a personal skill, groupId and
// groupAgents only for a group one; agentId and enabled are required in both cases, though a group
// change does not send them.
const RecordSpec kSetSkillAgentRequest{"SetSkillAgentRequest",
                                       {{"kind", FieldType::Text, true},
                                        {"skillId", FieldType::Text, true},
                                        {"agentId", FieldType::Text, true},
                                        {"enabled", FieldType::Flag, true},
                                        {"expectedFingerprint", FieldType::Text, false},
                                        {"groupId", FieldType::Text, false},
                                        {"groupAgents", FieldType::Texts, false}}};
// As with the agent record, kind decides which optional fields count, but here the active flag is
// sent to either target.
const RecordSpec kSetSkillActiveRequest{"SetSkillActiveRequest",
                                        {{"kind", FieldType::Text, true},
                                         {"skillId", FieldType::Text, true},
                                         {"active", FieldType::Flag, true},
                                         {"expectedFingerprint", FieldType::Text, false},
                                         {"groupId", FieldType::Text, false}}};

// Commands whose params are their plain string arguments, under the same keys.
struct PlainCommand {
  const char* name;
  const char* method;
  Emits emits;
  // Each key is both the argument's name and the param's name, and is read as required text. A
  // command with an optional, renamed or non-text argument needs its own row further down.
  std::vector<const char*> keys;
};

// The rows that change something emit Updated and the reads emit Nothing; a new row is registered
// by the loop in register_library_commands without further code.
const PlainCommand kPlainCommands[] = {
    {"read_skill", "library.read", Emits::Nothing, {"id"}},
    {"remove_skill", "library.remove", Emits::Updated, {"id"}},
    {"list_skill_revisions", "library.revisions", Emits::Nothing, {"id"}},
    {"read_skill_revision", "library.revision.read", Emits::Nothing, {"id", "revisionId"}},
    {"list_removed_skills", "library.removed", Emits::Nothing, {}},
    {"restore_removed_skill", "library.restore", Emits::Updated, {"removedId"}},
    {"make_skill_private", "hosted.makePrivate", Emits::Updated, {"skillId"}},
    {"get_hosted_visibility", "hosted.visibility", Emits::Nothing, {"skillId"}},
    {"read_skill_file", "library.readFile", Emits::Nothing, {"id", "path"}},
    {"remove_skill_file", "library.removeFile", Emits::Updated, {"id", "path"}},
    {"rename_skill_file", "library.renameFile", Emits::Updated, {"id", "path", "newPath"}},
    {"remove_skill_folder", "library.removeFolder", Emits::Updated, {"id", "path"}},
};

// Stripping all nulls would also lose the expected revision, so only the content keys are erased.
// A record with text "a", base64 null and expectedRevision null is sent with text "a" and
// expectedRevision null. Testing with contains first keeps the lookup from inserting a key.
json save_skill_file_params(Args& a) {
  json p = a.record("request", kSaveSkillFileRequest);
  // The expected revision always goes, null when the caller has none; the content only as given.
  for (const char* key : {"text", "base64"})
    if (p.contains(key) && p[key].is_null()) p.erase(key);
  return p;
}

// A per-skill change goes to the personal library, or to a group when `kind` is exactly "group".
struct Target {
  std::string method;
  json params;
  // When this is set, method and params are not used: forward_to turns the text into the command's
  // error.
  std::optional<std::string> missing;  // why a group change cannot be sent
};

// The target is moved into the returned work, so it outlives the builder that made it.
Work forward_to(Target target) {
  return [target = std::move(target)](CommandContext& c) -> Outcome {
    if (!target.missing) return forward_request(c.options, target.method, target.params);
    // Connecting comes first, so an unreachable engine is reported as such; then nothing is sent.
    auto connection = connect_engine(c.options, /*autostart=*/true);
    if (!connection) return err(engine_failure(connection.error()));
    // The text is wrapped as a protocol error so that it takes the same route to the caller as a
    // failure reported while connecting.
    return err(engine_failure(RpcError::protocol(*target.missing)));
  };
}

// The two targets get different shapes: a personal change switches one agent on or off, a group
// change sends the full list from groupAgents.
Work set_skill_agent(Args& a) {
  json r = a.record("request", kSetSkillAgentRequest);
  // Only exactly "group" leads to the group branch; any other kind is handled as a personal skill.
  if (r.value("kind", json()) != "group") {
    json p = {{"id", r["skillId"]}, {"agent", r["agentId"]}, {"enabled", r["enabled"]}};
    // The guard is added only when it is a string, so a caller without one sends no key instead of
    // a null.
    if (r["expectedFingerprint"].is_string()) p["expectedFingerprint"] = r["expectedFingerprint"];
    return forward_to({"library.agent.set", std::move(p), std::nullopt});
  }
  if (!r["groupId"].is_string())
    return forward_to({"groups.skill.agents.set", json::object(), "groupId is required for group skill updates"});
  // An absent list becomes [], so the agents param is always an array; the group request then
  // names no agents.
  const json agents = r["groupAgents"].is_array() ? r["groupAgents"] : json::array();
  return forward_to({"groups.skill.agents.set", {{"groupId", r["groupId"]}, {"skillId", r["skillId"]}, {"agents", agents}},
                     std::nullopt});
}

// Follows the same split as set_skill_agent, and reports a missing groupId the same way, when the
// work runs and not while arguments are read.
Work set_skill_active(Args& a) {
  json r = a.record("request", kSetSkillActiveRequest);
  if (r.value("kind", json()) != "group") {
    json p = {{"id", r["skillId"]}, {"active", r["active"]}};
    if (r["expectedFingerprint"].is_string()) p["expectedFingerprint"] = r["expectedFingerprint"];
    return forward_to({"library.active.set", std::move(p), std::nullopt});
  }
  if (!r["groupId"].is_string())
    return forward_to({"groups.skill.active.set", json::object(), "groupId is required for group skill activation"});
  return forward_to({"groups.skill.active.set",
                     {{"groupId", r["groupId"]}, {"skillId", r["skillId"]}, {"active", r["active"]}}, std::nullopt});
}

// --- Opening the skills folder ---

constexpr std::string_view kCantOpenSkillsFolder = "Corvane couldn't open the skills folder.";
// Answered when neither a running engine nor HOME yields a non-empty base directory.
constexpr std::string_view kNoBase = "Corvane couldn't locate your skills folder.";
// Answered when a base is known but neither its skills folder nor the base itself is a directory.
constexpr std::string_view kNoSkillsFolder = "Corvane couldn't find your skills folder on this computer.";
constexpr std::string_view kCantOpenFolder = "Corvane couldn't open that folder.";

// A folder at `path` exactly as given, following links. A NUL would cut the path short on its way
// to the system, so a path holding one names nothing.
bool is_folder(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  // With an error code the check does not throw: a missing or unreadable path simply counts as no
  // folder.
  std::error_code ec;
  return fs::is_directory(path, ec);
}

Outcome show(const std::string& folder) {
  if (!platform::open_folder(folder)) return err(std::string(kCantOpenFolder));
  // The reply is the JSON text null, and the method is empty because no engine request stands
  // behind it.
  return Success{"null", ""};
}

// Tries the caller's path, then .agents/skills under the base, then the base itself, and shows the
// first that is a folder. With the base /home/u that means /home/u/.agents/skills before /home/u.
// A given path that is not a folder is passed over without an error.
Outcome open_skills_folder(const RpcOptions& options, const std::optional<std::string>& path) {
  if (path && !is_blank(*path) && is_folder(*path)) return show(*path);
  // The running engine knows where the library is; it is never started just to ask.
  std::optional<std::string> base;
  if (auto connection = connect_engine(options, /*autostart=*/false)) base = connection->welcome.library_home;
  // HOME is consulted only while the base is unset. A base that is set but empty is not replaced
  // and ends in the message below.
  if (!base) base = process_env()("HOME");
  if (!base || base->empty()) return err(std::string(kNoBase));
  const std::string skills = join_path(join_path(*base, ".agents"), "skills");
  if (is_folder(skills)) return show(skills);
  if (is_folder(*base)) return show(*base);
  return err(std::string(kNoSkillsFolder));
}

}  // namespace

void register_library_commands(CommandTable& table) {
  for (const PlainCommand& c : kPlainCommands)
    table.add(engine_command(c.name, c.method, c.emits, [keys = c.keys](Args& a) {
      // Starting from an object makes a command without keys, such as list_removed_skills, send {}
      // and not null.
      json p = json::object();
      for (const char* key : keys) p[key] = a.text(key);
      return p;
    }));

  table.add(engine_command("save_skill", "library.save", Emits::Updated,
                           [](Args& a) { return a.record("request", kSaveSkillRequest); }));
  table.add(engine_command("create_skill", "library.create", Emits::Updated,
                           [](Args& a) { return without_nulls(a.record("request", kCreateSkillRequest)); }));
  table.add(engine_command("rename_skill", "library.rename", Emits::Updated,
                           [](Args& a) { return a.record("request", kRenameSkillRequest); }));
  table.add(engine_command("duplicate_skill", "library.duplicate", Emits::Updated,
                           [](Args& a) { return without_nulls(a.record("request", kDuplicateSkillRequest)); }));
  table.add(engine_command("save_skill_file", "library.saveFile", Emits::Updated, save_skill_file_params));
  table.add(engine_command("set_agent_for_all", "library.agent.setAll", Emits::Updated, [](Args& a) {
    json p = {{"agent", a.text("agent")}, {"enabled", a.flag("enabled")}};
    // Groups are included unless the caller passes an explicit false; the key is sent either way.
    p["includeGroups"] = a.optional_flag("includeGroups").value_or(true);
    return p;
  }));

  // Their callers reload the snapshot themselves, so these two announce nothing.
  table.add(task_command("set_skill_agent", Emits::Nothing, kEngineUnreachable, set_skill_agent));
  // Both setters are tasks because the engine method is known only once kind has been read.
  table.add(task_command("set_skill_active", Emits::Nothing, kEngineUnreachable, set_skill_active));

  table.add(task_command("open_skills_folder", Emits::Nothing, kCantOpenSkillsFolder, [](Args& a) -> Work {
    // The path is read here and copied into the work; whether it names a folder is checked only
    // when the work runs.
    auto path = a.optional_text("path");
    return [path](CommandContext& c) { return open_skills_folder(c.options, path); };
  }));
}

}  // namespace corvane::commands
