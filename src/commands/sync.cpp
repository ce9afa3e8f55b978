// Commands of sync, review and import: the sync controls, history and revisions, conflicts,
// staged changes and their apply, discovery and import, and the three that look at this computer
// alone (the folder chooser and dropped items).
#include "commands/dropped_items.hpp"
#include "commands/inspection.hpp"
#include "commands/platform_texts.hpp"
#include "commands/registry.hpp"
#include "wire/text.hpp"
#include "platform/folder_chooser.hpp"
#include "rpc/request.hpp"

namespace corvane::commands {

namespace {

// ----- request records -----

const RecordSpec kApplyOperationRequest{"ApplyOperationRequest",
                                        {{"reviewToken", FieldType::Text, true},
                                         {"choice", FieldType::Text, false},
                                         {"name", FieldType::Text, false}}};
// The field names here are matched by plain strings in import_folder_params. A rename on one side
// only still compiles, but the value then reads as missing: agents would go out as [] and path as
// "".
const RecordSpec kReviewImportFolderRequest{"ReviewImportFolderRequest",
                                            {{"path", FieldType::Text, true},
                                             {"name", FieldType::Text, false},
                                             {"agents", FieldType::Texts, true},
                                             {"allowExisting", FieldType::Flag, false}}};
const RecordSpec kSharedSkillLinkRequest{"SharedSkillLinkRequest",
                                         {{"link", FieldType::Text, true},
                                          {"agents", FieldType::Texts, false},
                                          {"name", FieldType::Text, false}}};
const RecordSpec kReviewHostedImportRequest{"ReviewHostedImportRequest",
                                            {{"inspectionId", FieldType::Text, true},
                                             {"root", FieldType::Text, true},
                                             {"name", FieldType::Text, true}}};
const RecordSpec kDiscoverGitHubRequest{"DiscoverGitHubRequest",
                                        {{"repository", FieldType::Text, true},
                                         {"folder", FieldType::Text, false},
                                         {"gitRef", FieldType::Text, false}}};
// repository, folder and gitRef repeat the fields of kDiscoverGitHubRequest, so a change to one of
// them belongs in both records and in both params functions.
const RecordSpec kImportGitHubRequest{"ImportGitHubRequest",
                                      {{"repository", FieldType::Text, true},
                                       {"folder", FieldType::Text, false},
                                       {"gitRef", FieldType::Text, false},
                                       {"name", FieldType::Text, false},
                                       {"expectedCommit", FieldType::Text, false},
                                       {"agents", FieldType::Texts, true}}};
// All three fields carry false, so the record alone doesn't settle which id must come. Turning it
// into the first request's params is left to first_inspection_params.
const RecordSpec kInspectPublicSkillRequest{"InspectPublicSkillRequest",
                                            {{"publicationId", FieldType::Text, false},
                                             {"releaseId", FieldType::Text, false},
                                             {"inspectionId", FieldType::Text, false}}};

// ----- params -----

// Copies `from[field]` into `to[key]` when it is a text that is not blank; sent unchanged.
void put_unless_blank(json& to, const char* key, const json& from, const char* field) {
  // A missing field reads as null here, so missing, null and non-text values all fail the
  // is_string test below and leave the key out.
  const json v = from.value(field, json());
  // The blank test only decides whether the key is set; nothing is trimmed. A name of " a " goes
  // out with both spaces, while "  " sends no name at all.
  if (v.is_string() && !is_blank(v.get_ref<const std::string&>())) to[key] = v;
}

// Copies an optional text when it is given, whatever it holds.
void put_if_given(json& to, const char* key, const std::optional<std::string>& value) {
  // Unlike put_unless_blank, an empty text still sets the key, to "". Only an absent argument
  // leaves it out, so the engine sees no key rather than a null.
  if (value) to[key] = json_string(*value);
}

// Null, a missing field's default or any other non-array becomes [], so the params carry a list in
// every case. The elements themselves are not looked at.
json texts_or_empty(const json& v) { return v.is_array() ? v : json::array(); }

json import_folder_params(Args& a) {
  const json r = a.record("request", kReviewImportFolderRequest);
  json p = {{"agents", texts_or_empty(r.value("agents", json()))}, {"path", r.value("path", json(""))}};
  // Only the JSON value true counts: false, null, 1 or the text "true" leave the key out, so the
  // engine is never sent allowExisting as false.
  if (r.value("allowExisting", json()) == true) p["allowExisting"] = true;
  put_unless_blank(p, "name", r, "name");
  return p;
}

// The record may come without agents; the engine still gets the key, as an empty list. Only a
// blank or missing name is left out.
json shared_link_params(Args& a) {
  const json r = a.record("request", kSharedSkillLinkRequest);
  json p = {{"agents", texts_or_empty(r.value("agents", json()))}, {"link", r.value("link", json(""))}};
  put_unless_blank(p, "name", r, "name");
  return p;
}

json hosted_import_params(Args& a) {
  // The three keys are sent in every case, blank or not: a key the record lacks goes out as "", so
  // the engine is the one to judge it.
  const json r = a.record("request", kReviewHostedImportRequest);
  return {{"inspectionId", r.value("inspectionId", json(""))}, {"name", r.value("name", json(""))},
          {"root", r.value("root", json(""))}};
}

// The argument is read twice: as a record for the three known fields, then raw for
// sensitiveConsent, which the record doesn't list. Only an object holding the JSON value true adds
// that key, so a request in array form can't carry consent.
json apply_params(Args& a) {
  const json r = a.record("request", kApplyOperationRequest);
  json p = {{"reviewToken", r.value("reviewToken", json(""))}};
  // An empty choice is sent as it is, unlike a blank name. The is_string test must come first: r
  // is const, and operator[] on a const JSON object must not be given a key that is absent.
  if (r.value("choice", json()).is_string()) p["choice"] = r["choice"];
  put_unless_blank(p, "name", r, "name");
  // The person's word on possible secrets in an upload comes beside the record's fields, so that
  // the record and its three-field array form stay as they are.
  if (const json raw = a.value("request"); raw.is_object() && raw.value("sensitiveConsent", json()) == true)
    p["sensitiveConsent"] = true;
  return p;
}

// Takes the finished record, not Args, because the command reads its arguments before the work
// starts. For example, repository "o/r", folder " " and gitRef "main" give {"repository": "o/r",
// "ref": "main"}.
json discover_github_params(const json& r) {
  json p = {{"repository", r.value("repository", json(""))}};
  put_unless_blank(p, "folder", r, "folder");
  put_unless_blank(p, "ref", r, "gitRef");
  return p;
}

json import_github_params(Args& a) {
  const json r = a.record("request", kImportGitHubRequest);
  json p = {{"agents", texts_or_empty(r.value("agents", json()))}, {"repository", r.value("repository", json(""))}};
  put_unless_blank(p, "expectedCommit", r, "expectedCommit");
  put_unless_blank(p, "folder", r, "folder");
  put_unless_blank(p, "name", r, "name");
  // The front end's gitRef is the engine's ref, as in discover_github_params; the two must agree,
  // or a listing and the import that follows it could look at different refs.
  put_unless_blank(p, "ref", r, "gitRef");
  return p;
}

// ----- work with more than one plain request -----

constexpr std::string_view kFolderImportNeedsUpdate = "Update the Corvane engine to import skill folders.";

// The engine's capability decides, tested after connecting and before any request.
Outcome discover_local_folders(const RpcOptions& options, const json& params) {
  // The capability test and the request share this one connection, so the answer comes from the
  // same engine that stated what it can do.
  auto connection = connect_engine(options, /*autostart=*/true);
  if (!connection) return err(engine_failure(connection.error()));
  // A missing capability is a failure with its own sentence here, whereas discover_github_skills
  // answers null for the same case.
  if (!has_capability(connection->welcome.capabilities, "folder.import")) return err(std::string(kFolderImportNeedsUpdate));
  auto result = request_round_trip(*connection, "library.discoverFolders", params, receive_timeout_for("library.discoverFolders"));
  if (!result) return err(engine_failure(result.error()));
  return Success{reply_text(*result), "library.discoverFolders"};
}

// Without the capability the engine can't list repositories: null, which is no failure.
Outcome discover_github_skills(const RpcOptions& options, const json& params) {
  auto connection = connect_engine(options, /*autostart=*/true);
  if (!connection) return err(engine_failure(connection.error()));
  // The reply is the JSON text null, so the caller must tell it from an empty listing. The second
  // member is "" because no engine method produced this reply; below it names the method that did.
  if (!has_capability(connection->welcome.capabilities, "github.discover")) return Success{"null", ""};
  auto result = request_round_trip(*connection, "github.discover", params, receive_timeout_for("github.discover"));
  if (!result) return err(engine_failure(result.error()));
  return Success{reply_text(*result), "github.discover"};
}

Outcome inspect_public_skill(const RpcOptions& options, const json& first) {
  auto connection = connect_engine(options, /*autostart=*/true);
  if (!connection) return err(engine_failure(connection.error()));
  // Each request that poll_inspection makes goes over the same connection, and the receive timeout
  // applies to each round trip, not to the polling as a whole. The lambda holds connection and
  // options by reference, so it must not be kept beyond this call.
  auto result = poll_inspection(first, [&](const json& params) {
    return request_round_trip(*connection, "public.inspect", params, receive_timeout_for("public.inspect"));
  });
  if (!result) return err(engine_failure(result.error()));
  return Success{reply_text(*result), "public.inspect"};
}

// ----- this computer alone -----

constexpr std::string_view kChooserFailed = on_linux("Could not open Finder picker.");
constexpr std::string_view kChooserPrompt = "Choose a skill folder or folder of skills";

// Three failures are told apart: no chooser at all and a chooser that failed after starting give
// the fixed sentence, while one that could not be started adds its detail to the sentence.
Outcome pick_skill_folders(CommandContext& c) {
  platform::FolderChooser* chooser = c.shell.folder_chooser();
  if (!chooser) return err(std::string(kChooserFailed));
  auto chosen = chooser->choose_folders(std::string(kChooserPrompt));
  if (!chosen) {
    if (chosen.error().not_started) return err(std::string(on_linux("Could not open Finder picker: ")) + chosen.error().detail);
    return err(std::string(kChooserFailed));
  }
  return Success{reply_text(chosen_folder_paths(*chosen)), ""};
}

}  // namespace

// Two kinds of command are added. An engine_command pairs an engine method with a function that
// builds its params from Args. A task_command reads its arguments first and returns the work to
// run, which therefore captures them by value and must not hold on to Args. The entries with
// Emits::Updated apply, stop, include, remove, restore or take the synced version; pause, resume
// and sync now carry Emits::Nothing.
void register_sync_commands(CommandTable& table) {
  // Staged changes and their apply.
  table.add(engine_command("review_enroll_skill", "review.enroll", Emits::Nothing,
                           [](Args& a) { return json{{"localId", a.text("localId")}}; }));
  table.add(engine_command("review_import_folder", "review.importFolder", Emits::Nothing, import_folder_params));
  table.add(engine_command("review_shared_skill_link", "review.sharedSkillLink", Emits::Nothing, shared_link_params));
  table.add(engine_command("review_hosted_import", "review.hostedImport", Emits::Nothing, hosted_import_params));
  table.add(engine_command("read_review_file", "review.read", Emits::Nothing, [](Args& a) {
    // Reading into locals fixes the order: the token is read before the path, although the object
    // lists path first.
    const std::string token = a.text("reviewToken");
    const std::string path = a.text("path");
    return json{{"path", path}, {"reviewToken", token}};
  }));
  table.add(engine_command("apply_operation", "operation.apply", Emits::Updated, apply_params));
  table.add(task_command("discover_local_folders", Emits::Nothing, kEngineUnreachable, [](Args& a) -> Work {
    // The inner braces make a key and value pair, so this is the object {"paths": [...]} and not a
    // nested array.
    json params = {{"paths", a.texts("paths")}};
    return [params](CommandContext& c) { return discover_local_folders(c.options, params); };
  }));

  // GitHub and the public catalogue.
  table.add(task_command("discover_github_skills", Emits::Nothing, kEngineUnreachable, [](Args& a) -> Work {
    json params = discover_github_params(a.record("request", kDiscoverGitHubRequest));
    return [params](CommandContext& c) { return discover_github_skills(c.options, params); };
  }));
  table.add(engine_command("review_import_github", "review.importGitHub", Emits::Nothing, import_github_params));
  table.add(engine_command("discover_public_skills", "public.discover", Emits::Nothing, [](Args& a) {
    // Starts as an object because a default json is null: without a cursor the params must still
    // be {}.
    json p = json::object();
    put_if_given(p, "cursor", a.optional_text("cursor"));
    return p;
  }));
  table.add(task_command("inspect_public_skill", Emits::Nothing, kEngineUnreachable, [](Args& a) -> Work {
    // The record is read and turned into params here, while Args is at hand; the work carries its
    // own copy in `first`.
    json first = first_inspection_params(a.record("request", kInspectPublicSkillRequest));
    return [first](CommandContext& c) { return inspect_public_skill(c.options, first); };
  }));
  table.add(engine_command("read_public_inspect_file", "public.inspect.read", Emits::Nothing, [](Args& a) {
    const std::string inspection = a.text("inspectionId");
    const std::string path = a.text("path");
    return json{{"inspectionId", inspection}, {"path", path}};
  }));

  // Sync control and history.
  table.add(engine_command("sync_pause", "sync.pause", Emits::Nothing, [](Args&) { return json::object(); }));
  table.add(engine_command("sync_resume", "sync.resume", Emits::Nothing, [](Args&) { return json::object(); }));
  table.add(engine_command("sync_now", "sync.once", Emits::Nothing, [](Args&) { return json::object(); }));
  // The three differ only in their names, so one loop adds them. Each std::pair deduces to two
  // const char pointers, which gives the list a single element type whatever the lengths of the
  // literals. The lambda needs neither name and captures nothing.
  for (const auto& [name, method] : {std::pair{"sync_stop_skill", "sync.stop"},
                                     std::pair{"sync_include_skill", "sync.include"},
                                     std::pair{"sync_remove_local_skill", "sync.removeLocal"}})
    table.add(engine_command(name, method, Emits::Updated, [](Args& a) { return json{{"skillId", a.text("skillId")}}; }));
  table.add(engine_command("list_sync_history", "sync.history", Emits::Nothing,
                           [](Args& a) { return json{{"skillId", a.text("skillId")}}; }));
  table.add(engine_command("read_sync_revision", "sync.revision.read", Emits::Nothing, [](Args& a) {
    json p = {{"skillId", a.text("skillId")}};
    p["revisionId"] = a.text("revisionId");
    // Without a path the key is absent, so the engine gets just the skill and revision ids; an
    // empty path, if given, is still sent.
    put_if_given(p, "path", a.optional_text("path"));
    return p;
  }));
  table.add(engine_command("compare_sync_revision", "sync.compare", Emits::Nothing, [](Args& a) {
    json p = {{"skillId", a.text("skillId")}};
    // The two ends are independent: either, both or neither may be given, and an end left out is
    // not filled in here.
    put_if_given(p, "from", a.optional_text("from"));
    put_if_given(p, "to", a.optional_text("to"));
    return p;
  }));
  table.add(engine_command("restore_sync_revision", "sync.restore", Emits::Updated, [](Args& a) {
    json p = {{"skillId", a.text("skillId")}};
    p["revisionId"] = a.text("revisionId");
    return p;
  }));
  table.add(engine_command("remove_sync_revision", "sync.revision.remove", Emits::Updated, [](Args& a) {
    json p = {{"skillId", a.text("skillId")}};
    p["revisionId"] = a.text("revisionId");
    p["permanent"] = true;  // no caller can ask for anything else
    return p;
  }));

  // Conflicts.
  table.add(engine_command("list_sync_conflicts", "sync.conflicts", Emits::Nothing,
                           [](Args& a) { return json{{"skillId", a.text("skillId")}}; }));
  table.add(engine_command("review_conflict", "review.conflict", Emits::Nothing, [](Args& a) {
    json p = {{"skillId", a.text("skillId")}};
    // The conflict id is read as a required text here, while use_synced_version below takes it as
    // optional.
    p["conflictId"] = a.text("conflictId");
    return p;
  }));
  table.add(engine_command("use_synced_version", "sync.useSyncedVersion", Emits::Updated, [](Args& a) {
    json p = {{"skillId", a.text("skillId")}};
    // groupId and conflictId are each optional and no combination is refused here; with neither,
    // the request names the skill alone.
    put_if_given(p, "groupId", a.optional_text("groupId"));
    put_if_given(p, "conflictId", a.optional_text("conflictId"));
    return p;
  }));

  // This computer alone: no engine, no state.
  table.add(task_command("pick_skill_folders", Emits::Nothing, kChooserFailed, [](Args&) -> Work { return pick_skill_folders; }));
  table.add(task_command("classify_dropped_paths", Emits::Nothing, "Could not inspect dropped items.", [](Args& a) -> Work {
    // The paths are copied into the work, which ignores its context: the classification makes no
    // connection and its reply names no engine method.
    auto paths = a.texts("paths");
    return [paths](CommandContext&) -> Outcome { return Success{dropped_paths_reply(classify_dropped_paths(paths)), ""}; };
  }));
  table.add(task_command("read_dropped_local_file", Emits::Nothing, "Could not read dropped file.", [](Args& a) -> Work {
    std::string path = a.text("path");
    // The caller sets the size limit; it is passed on unchanged, with no upper bound applied here.
    const std::uint64_t max_bytes = a.u64("maxBytes");
    return [path, max_bytes](CommandContext&) -> Outcome {
      auto file = read_dropped_local_file(path, max_bytes);
      // The reader's own error is moved out and returned as it is, so the caller sees its reason
      // rather than the general sentence given to task_command above.
      if (!file) return err(std::move(file).error());
      return Success{dropped_file_reply(*file), ""};
    };
  }));
}

}  // namespace corvane::commands
