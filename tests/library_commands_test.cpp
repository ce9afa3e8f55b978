// The library commands through the dispatcher against the real stand-in engine: what each sends,
// what it answers, what it announces, and what ends up on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "command_support.hpp"
#include "fault_switch.hpp"

namespace corvane::commands {
namespace {

namespace fs = std::filesystem;
using test::Answer;
using test::CommandBench;
using test::absent;
using test::link_target;
using test::tree;

const std::string kUpdated = "event corvane://updated ";

// The vectors are compared element by element, so the event must come once and before the answer.
// The reason is the engine's method name, not the name of the command the page called.
std::vector<std::string> announced(const std::string& method) {
  return {kUpdated + json{{"reason", method}}.dump(), "answer ok"};
}
// Comparing the whole log with a single line also proves that no event was sent, which a search
// for "answer ok" would not.
const std::vector<std::string> kQuietOk = {"answer ok"};
const std::vector<std::string> kQuietError = {"answer error"};

// Gives each test its own sandbox and a dispatcher over the full command table, plus helpers that
// make one call and judge it. call() is the base: ok() and fails() go through it, and create() and
// revision() go through ok(). The members depend on their order: bench is built from sandbox and
// home is read from bench, so moving one above its source would read an object that is not built
// yet.
class LibraryCommands : public ::testing::Test {
 protected:
  // The members are built before this runs, so home is already set here. A derived fixture that
  // overrides SetUp has to call this one, or the agent folders are missing.
  void SetUp() override {
    // Claude and Codex are set up on this computer.
    for (const char* d : {".claude", ".codex"}) fs::create_directories(home + "/" + d);
  }
  // Engines the commands started are stopped with the sandbox.
  void TearDown() override { (void)sandbox.connect(/*autostart=*/false); }

  // The log is emptied first, so bench.shell.log() afterwards describes the latest call alone. A
  // test must therefore look at the log before it calls anything else, including create() and
  // revision(). A command that was not dispatched is recorded as a failure and becomes a failed
  // answer, since a gtest ASSERT cannot be used in a function that returns a value.
  Answer call(const std::string& command, const json& args) {
    bench.shell.clear();
    auto answer = bench.call(command, args);
    EXPECT_TRUE(answer) << command << " was not dispatched";
    return answer.value_or(Answer::of_command(false, "not dispatched"));
  }
  // A call that must succeed; its reply.
  json ok(const std::string& command, const json& args) {
    // A failed call is recorded and gives a null reply, so the test goes on to its next check. The
    // log is left to the caller, because a successful call may or may not announce.
    Answer a = call(command, args);
    EXPECT_TRUE(a.ok) << command << " " << args.dump() << ": " << a.text;
    return a.ok ? a.value() : json();
  }
  // A call that must fail; its sentence. Nothing may be announced.
  std::string fails(const std::string& command, const json& args) {
    // The log must be exactly one "answer error", so a refused command that still sent its event
    // would be caught here and not only in the tests about announcements.
    Answer a = call(command, args);
    EXPECT_FALSE(a.ok) << command << " " << args.dump() << ": " << a.text;
    EXPECT_EQ(bench.shell.log(), kQuietError) << command;
    return a.text;
  }
  // The agents list is passed even when empty because create_skill refuses a request without it.
  // If the creation failed, the reply is null and value() throws on it, which ends the test there
  // instead of letting it run on with an empty id.
  std::string create(const std::string& name, json agents = json::array()) {
    return ok("create_skill", {{"request", {{"name", name}, {"agents", std::move(agents)}}}}).value("id", "");
  }
  // Asks for the current revision with a read of its own, which replaces the log of the call
  // before it.
  std::string revision(const std::string& id) { return ok("read_skill", {{"id", id}}).value("revision", ""); }
  // Autostart is off so that the question does not change the answer: with it on, this check would
  // start the very engine whose absence it is meant to show.
  bool engine_running() { return connect_engine(sandbox.options, /*autostart=*/false).ok(); }

  // The skill itself lives in this folder; the paths under .claude and .codex are links to it. The
  // tests compare link targets with this absolute path.
  std::string skills() const { return home + "/.agents/skills"; }
  std::string claude(const std::string& name) const { return home + "/.claude/skills/" + name; }
  std::string codex(const std::string& name) const { return home + "/.codex/skills/" + name; }

  test::EngineSandbox sandbox;
  // The table is the one from build_command_table(), so the names, argument reading and
  // announcements under test are those of the real commands.
  CommandBench bench{build_command_table(), test::with_own_library(sandbox)};
  // The optional is dereferenced without a check, so the options given to bench must carry a
  // library home.
  const std::string home = *bench.state.options.library_home;
};

// ---------------------------------------------------------------------------------------------
// What each command sends: the engine echoes every request, and the command hands the echo back
// unchanged, announced when the command announces.

TEST_F(LibraryCommands, SendsItsMethodAndParamsAsGiven) {
  // The switch works through the sandbox's folder, so it has to be given the same sandbox that the
  // commands reach their engine in. It is set before the first call, so no request meets an engine
  // that answers for real.
  test::FaultSwitch faults{sandbox.dir()};
  faults.set(json::array({{{"echo", true}}}));
  // One call and the request it must turn into. Since params is compared as JSON, the order of its
  // keys does not matter, but a key too many, a key too few or a null in place of a missing key
  // does.
  struct Case {
    std::string command;
    json args;
    std::string method;
    json params;
  };
  // A nested brace list becomes a JSON object only if each of its elements is a pair that starts
  // with a string; otherwise it is an array. So {"s1", "# T\n", "r1"} is the array form of a
  // request, read by position. The cases also fix what is dropped: the unknown key "extra", a null
  // description, and the fingerprint in both group methods. A group agent change sends the
  // groupAgents list as given, or an empty one, and leaves out agentId and enabled.
  const Case cases[] = {
      {"read_skill", {{"id", "s1"}}, "library.read", {{"id", "s1"}}},
      {"save_skill", {{"request", {{"id", "s1"}, {"text", "# T\n"}, {"expectedRevision", "r1"}, {"extra", 1}}}},
       "library.save", {{"expectedRevision", "r1"}, {"id", "s1"}, {"text", "# T\n"}}},
      {"save_skill", {{"request", {"s1", "# T\n", "r1"}}},  // the array form
       "library.save", {{"expectedRevision", "r1"}, {"id", "s1"}, {"text", "# T\n"}}},
      // An empty description is a given one; nothing is trimmed; agents keep their order.
      {"create_skill", {{"request", {{"name", " Notes "}, {"description", ""}, {"agents", json::array()}}}},
       "library.create", {{"agents", json::array()}, {"description", ""}, {"name", " Notes "}}},
      {"create_skill",
       {{"request", {{"name", "N"}, {"description", nullptr}, {"text", "x"}, {"agents", {"codex", "claude", "codex"}}}}},
       "library.create", {{"agents", {"codex", "claude", "codex"}}, {"name", "N"}, {"text", "x"}}},
      {"rename_skill", {{"request", {{"id", "s1"}, {"name", "  Spaced  "}}}}, "library.rename",
       {{"id", "s1"}, {"name", "  Spaced  "}}},
      {"duplicate_skill", {{"request", {{"id", "s1"}, {"name", "Copy"}}}}, "library.duplicate",
       {{"id", "s1"}, {"name", "Copy"}}},
      {"duplicate_skill", {{"request", {{"id", "s1"}, {"name", "Copy"}, {"agents", nullptr}}}}, "library.duplicate",
       {{"id", "s1"}, {"name", "Copy"}}},
      {"duplicate_skill", {{"request", {"s1", "Copy", json::array()}}}, "library.duplicate",
       {{"agents", json::array()}, {"id", "s1"}, {"name", "Copy"}}},
      {"remove_skill", {{"id", "s1"}}, "library.remove", {{"id", "s1"}}},
      {"list_skill_revisions", {{"id", "s1"}}, "library.revisions", {{"id", "s1"}}},
      {"read_skill_revision", {{"id", "s1"}, {"revisionId", "v1"}}, "library.revision.read",
       {{"id", "s1"}, {"revisionId", "v1"}}},
      {"list_removed_skills", {{"ignored", true}}, "library.removed", json::object()},
      {"restore_removed_skill", {{"removedId", "removed-1"}}, "library.restore", {{"removedId", "removed-1"}}},
      {"make_skill_private", {{"skillId", "c1"}}, "hosted.makePrivate", {{"skillId", "c1"}}},
      {"get_hosted_visibility", {{"skillId", "c1"}}, "hosted.visibility", {{"skillId", "c1"}}},
      {"read_skill_file", {{"id", "s1"}, {"path", "a.md"}}, "library.readFile", {{"id", "s1"}, {"path", "a.md"}}},
      // The expected revision always goes, null when not given; the content only as given.
      {"save_skill_file", {{"request", {{"id", "s1"}, {"path", "a.md"}, {"text", "hi"}}}}, "library.saveFile",
       {{"expectedRevision", nullptr}, {"id", "s1"}, {"path", "a.md"}, {"text", "hi"}}},
      {"save_skill_file", {{"request", {{"id", "s1"}, {"path", "b.bin"}, {"base64", "AAE="}, {"expectedRevision", "r"}}}},
       "library.saveFile", {{"base64", "AAE="}, {"expectedRevision", "r"}, {"id", "s1"}, {"path", "b.bin"}}},
      {"save_skill_file", {{"request", {"s1", "c.md", nullptr, nullptr, nullptr}}}, "library.saveFile",
       {{"expectedRevision", nullptr}, {"id", "s1"}, {"path", "c.md"}}},
      {"remove_skill_file", {{"id", "s1"}, {"path", "a.md"}}, "library.removeFile", {{"id", "s1"}, {"path", "a.md"}}},
      {"rename_skill_file", {{"id", "s1"}, {"path", "a.md"}, {"newPath", " /b.md"}}, "library.renameFile",
       {{"id", "s1"}, {"newPath", " /b.md"}, {"path", "a.md"}}},
      {"remove_skill_folder", {{"id", "s1"}, {"path", "docs/"}}, "library.removeFolder",
       {{"id", "s1"}, {"path", "docs/"}}},
      // Personal unless the kind is exactly "group".
      {"set_skill_agent",
       {{"request", {{"kind", "personal"}, {"skillId", "s1"}, {"agentId", "claude"}, {"enabled", true},
                     {"expectedFingerprint", "f1"}, {"groupId", "g1"}, {"groupAgents", {"codex"}}}}},
       "library.agent.set", {{"agent", "claude"}, {"enabled", true}, {"expectedFingerprint", "f1"}, {"id", "s1"}}},
      {"set_skill_agent",
       {{"request", {{"kind", "Group"}, {"skillId", "s1"}, {"agentId", "codex"}, {"enabled", false},
                     {"expectedFingerprint", nullptr}, {"groupId", "g1"}}}},
       "library.agent.set", {{"agent", "codex"}, {"enabled", false}, {"id", "s1"}}},
      {"set_skill_agent",
       {{"request", {{"kind", "group "}, {"skillId", "s1"}, {"agentId", "codex"}, {"enabled", true}}}},
       "library.agent.set", {{"agent", "codex"}, {"enabled", true}, {"id", "s1"}}},
      {"set_skill_agent",
       {{"request", {{"kind", "group"}, {"skillId", "gs"}, {"agentId", "claude"}, {"enabled", true},
                     {"expectedFingerprint", "f1"}, {"groupId", "g1"}}}},
       "groups.skill.agents.set", {{"agents", json::array()}, {"groupId", "g1"}, {"skillId", "gs"}}},
      {"set_skill_agent",
       {{"request", {"group", "gs", "claude", true, nullptr, "g1", {"pi", "claude"}}}},
       "groups.skill.agents.set", {{"agents", {"pi", "claude"}}, {"groupId", "g1"}, {"skillId", "gs"}}},
      {"set_skill_active", {{"request", {{"kind", ""}, {"skillId", "s1"}, {"active", false}, {"expectedFingerprint", "f"}}}},
       "library.active.set", {{"active", false}, {"expectedFingerprint", "f"}, {"id", "s1"}}},
      {"set_skill_active", {{"request", {"personal", "s1", true, nullptr, nullptr}}}, "library.active.set",
       {{"active", true}, {"id", "s1"}}},
      {"set_skill_active",
       {{"request", {{"kind", "group"}, {"skillId", "gs"}, {"active", true}, {"expectedFingerprint", "f"}, {"groupId", "g1"}}}},
       "groups.skill.active.set", {{"active", true}, {"groupId", "g1"}, {"skillId", "gs"}}},
      {"set_agent_for_all", {{"agent", "codex"}, {"enabled", true}}, "library.agent.setAll",
       {{"agent", "codex"}, {"enabled", true}, {"includeGroups", true}}},
      {"set_agent_for_all", {{"agent", "codex"}, {"enabled", false}, {"includeGroups", nullptr}}, "library.agent.setAll",
       {{"agent", "codex"}, {"enabled", false}, {"includeGroups", true}}},
      {"set_agent_for_all", {{"agent", " codex"}, {"enabled", true}, {"includeGroups", false}}, "library.agent.setAll",
       {{"agent", " codex"}, {"enabled", true}, {"includeGroups", false}}},
  };
  // A second table, built the same way as the one in bench, used only to look up whether a command
  // announces.
  const CommandTable table = build_command_table();
  for (const Case& c : cases) {
    // Names the case in each failure message below, as all cases share the same lines.
    SCOPED_TRACE(c.command + " " + c.args.dump());
    Answer a = call(c.command, c.args);
    // Stops at the first failed case, because a.value() below needs a successful answer.
    ASSERT_TRUE(a.ok) << a.text;
    // The echo holds the method and the params as the engine received them, so equality here
    // checks the request itself and also that the reply was passed on unchanged.
    EXPECT_EQ(a.value(), (json{{"method", c.method}, {"params", c.params}}));
    // The expected log follows the table's own entry, so this loop checks that the dispatcher acts
    // on that entry. Which commands announce is spelled out in the tests on disk below. find() can
    // be dereferenced because the command has just been dispatched from an identical table.
    const bool announces = table.find(c.command)->emits == Emits::Updated;
    EXPECT_EQ(bench.shell.log(), announces ? announced(c.method) : kQuietOk);
  }
}

// Arguments that do not read are refused in the host's words, and the engine is never contacted.
TEST_F(LibraryCommands, RefusesMalformedArgumentsBeforeTheEngine) {
  // The arguments stay text because a parsed object cannot hold a key twice, and one case sends
  // "kind" twice in the same request.
  struct Case {
    std::string command;
    std::string args;  // as the page sent it
    std::string text;
  };
  // A missing top level argument is a "missing required key", while a missing field inside request
  // is a "missing field". The array form needs every position, also those the object form may
  // leave out: save_skill_file with 4 of its 5 elements is refused as "invalid length 4". Too long
  // an array has a sentence of its own. save_skill insists on a string as expectedRevision,
  // whereas save_skill_file takes null there.
  const Case cases[] = {
      {"read_skill", "{}", "command read_skill missing required key id"},
      {"read_skill", R"({"id": 5})", "invalid args `id` for command `read_skill`: invalid type: integer `5`, expected a string"},
      {"read_skill_revision", R"({"id": "s"})", "command read_skill_revision missing required key revisionId"},
      {"rename_skill_file", R"({"id": "s", "path": "a"})", "command rename_skill_file missing required key newPath"},
      {"restore_removed_skill", R"({"removedId": null})",
       "invalid args `removedId` for command `restore_removed_skill`: invalid type: null, expected a string"},
      {"save_skill", R"({"request": {"id": "s", "text": "t"}})",
       "invalid args `request` for command `save_skill`: missing field `expectedRevision`"},
      {"save_skill", R"({"request": {"id": "s", "text": "t", "expectedRevision": null}})",
       "invalid args `request` for command `save_skill`: invalid type: null, expected a string"},
      {"save_skill", R"({"request": ["s", "t"]})",
       "invalid args `request` for command `save_skill`: invalid length 2, expected struct SaveSkillRequest with 3 elements"},
      {"save_skill", R"({"request": ["s", "t", "r", "x"]})",
       "invalid args `request` for command `save_skill`: invalid length 4, expected fewer elements in array"},
      {"create_skill", R"({"request": {"name": "n"}})",
       "invalid args `request` for command `create_skill`: missing field `agents`"},
      {"create_skill", R"({"request": {"name": "n", "agents": ["claude", 1]}})",
       "invalid args `request` for command `create_skill`: invalid type: integer `1`, expected a string"},
      {"create_skill", R"({"request": 7})",
       "invalid args `request` for command `create_skill`: invalid type: integer `7`, expected struct CreateSkillRequest"},
      {"rename_skill", R"({"request": "s"})",
       "invalid args `request` for command `rename_skill`: invalid type: string \"s\", expected struct RenameSkillRequest"},
      {"duplicate_skill", R"({"request": ["s"]})",
       "invalid args `request` for command `duplicate_skill`: invalid length 1, expected struct DuplicateSkillRequest with 3 elements"},
      {"save_skill_file", R"({"request": {"id": "s", "text": "t"}})",
       "invalid args `request` for command `save_skill_file`: missing field `path`"},
      {"save_skill_file", R"({"request": ["s", "p", "t", null]})",
       "invalid args `request` for command `save_skill_file`: invalid length 4, expected struct SaveSkillFileRequest with 5 elements"},
      {"set_skill_agent", R"({"request": {"kind": "personal", "kind": "group", "skillId": "s", "agentId": "a", "enabled": true}})",
       "invalid args `request` for command `set_skill_agent`: duplicate field `kind`"},
      {"set_skill_agent", R"({"request": {"kind": "personal", "skillId": "s", "agentId": "a", "enabled": "yes"}})",
       "invalid args `request` for command `set_skill_agent`: invalid type: string \"yes\", expected a boolean"},
      {"set_skill_agent", R"({"request": []})",
       "invalid args `request` for command `set_skill_agent`: invalid length 0, expected struct SetSkillAgentRequest with 7 elements"},
      {"set_skill_active", R"({"request": {"kind": "group", "skillId": "s", "groupId": "g"}})",
       "invalid args `request` for command `set_skill_active`: missing field `active`"},
      {"set_skill_active", R"({"request": true})",
       "invalid args `request` for command `set_skill_active`: invalid type: boolean `true`, expected struct SetSkillActiveRequest"},
      {"set_agent_for_all", R"({"agent": "codex"})", "command set_agent_for_all missing required key enabled"},
      {"set_agent_for_all", R"({"agent": "codex", "enabled": true, "includeGroups": "no"})",
       "invalid args `includeGroups` for command `set_agent_for_all`: invalid type: string \"no\", expected a boolean"},
      {"open_skills_folder", R"({"path": 3})",
       "invalid args `path` for command `open_skills_folder`: invalid type: integer `3`, expected a string"},
  };
  for (const Case& c : cases) {
    // This loop goes to bench directly with raw text and not through call(), so it has to empty
    // the log itself.
    bench.shell.clear();
    auto a = bench.call_text(c.command, c.args);
    // Ends the test if the command is unknown to the dispatcher, since the lines below read
    // through the optional.
    ASSERT_TRUE(a) << c.command;
    EXPECT_FALSE(a->ok) << c.command << " " << c.args;
    EXPECT_EQ(a->text, c.text) << c.args;
    EXPECT_EQ(bench.shell.log(), kQuietError) << c.command;
  }
  // One check after the loop covers all cases, because an engine started by any of them would
  // still be running here.
  EXPECT_FALSE(engine_running());
}

// A group change without its group is not sent, but the engine is reached first, so an engine
// that cannot be found says so instead.
TEST_F(LibraryCommands, AGroupChangeWithoutItsGroupSendsNothing) {
  test::FaultSwitch faults{sandbox.dir()};
  faults.set(json::array({{{"echo", true}}}));  // anything sent would come back as a success
  // The sentence for a group change that has no group. The command gives it itself, after reaching
  // the engine and without sending a request.
  const std::string protocol = "Corvane received an unexpected answer. Update Corvane and try again.";
  // The two requests lack their group in different ways: this one has no groupId key, the next one
  // has it as null. Both must be treated alike.
  const json agent = {{"request", {{"kind", "group"}, {"skillId", "gs"}, {"agentId", "claude"}, {"enabled", true}}}};
  const json active = {{"request", {{"kind", "group"}, {"skillId", "gs"}, {"active", false}, {"groupId", nullptr}}}};
  {
    // PATH is narrowed along with the engine setting, so that an engine installed on the machine
    // cannot be picked up there. This block has to come before the first call that starts an
    // engine: with one already running, a command could reach it without looking for the program.
    test::ScopedEnv no_engine("CORVANE_ENGINE_BIN", sandbox.dir() / "no-such-engine");
    test::ScopedEnv no_path("PATH", sandbox.dir().path());
    const std::string not_found = "Corvane couldn't find the sync engine on this computer. Reinstall Corvane to fix it.";
    EXPECT_EQ(fails("set_skill_agent", agent), not_found);
    EXPECT_EQ(fails("set_skill_active", active), not_found);
  }
  // The block has ended and the engine can be found again. Had the command sent anything, the echo
  // would have turned it into a success and fails() would report it.
  EXPECT_EQ(fails("set_skill_agent", agent), protocol);
  EXPECT_TRUE(engine_running());  // it was started to be reached
  EXPECT_EQ(fails("set_skill_active", active), protocol);

  // With its group, the group method goes to the engine, which knows no such group skill here.
  faults.set(json::array());
  // With the echo switched off the engine answers for real, so its own sentence shows that the
  // request was sent this time. The array form ends in the group id and a null list of agents.
  EXPECT_EQ(fails("set_skill_agent", {{"request", {"group", "gs", "claude", true, nullptr, "g1", nullptr}}}),
            "That group skill isn't on this computer.");
}

// ---------------------------------------------------------------------------------------------
// Whole skills, end to end on disk.

TEST_F(LibraryCommands, CreateReadSaveAndEarlierVersions) {
  // The display name becomes the folder name in lower case with a hyphen: "Release Notes" turns
  // into "release-notes". The reply is the source of the id that the later calls use.
  const json made = ok("create_skill", {{"request", {{"name", "Release Notes"},
                                                       {"description", "Write the notes."},
                                                       {"agents", {"claude"}}}}});
  EXPECT_EQ(bench.shell.log(), announced("library.create"));
  const std::string id = made["id"];
  EXPECT_EQ(made["folder"], skills() + "/release-notes");
  ASSERT_TRUE(fs::is_regular_file(skills() + "/release-notes/SKILL.md"));
  EXPECT_EQ(link_target(claude("release-notes")), skills() + "/release-notes");
  // Codex is set up too, but the request named only claude, so no link may appear for it.
  EXPECT_TRUE(absent(codex("release-notes")));

  json read = ok("read_skill", {{"id", id}});
  EXPECT_EQ(bench.shell.log(), kQuietOk);
  // The reply has to carry the file as it stands on disk, byte for byte, as this text is what the
  // next save replaces.
  EXPECT_EQ(read["text"], test::read_file(skills() + "/release-notes/SKILL.md"));
  EXPECT_NE(read["text"].get<std::string>().find("Write the notes."), std::string::npos);
  EXPECT_EQ(read["managed"], "none");
  ASSERT_EQ(read["files"].size(), 1u);
  EXPECT_EQ(read["files"][0]["path"], "SKILL.md");
  for (const char* key : {"id", "folder", "contentHash", "revision"}) EXPECT_TRUE(read.contains(key)) << key;

  // Saving against the revision read: the new text is on disk and its revision comes back.
  const std::string first = read["text"], first_revision = read["revision"];
  const std::string second = "---\nname: release-notes\ndescription: Notes.\n---\n\n# Second\n";
  json saved = ok("save_skill", {{"request", {{"id", id}, {"text", second}, {"expectedRevision", first_revision}}}});
  // Has to stand before the call to revision() below, which reads the skill again and so replaces
  // the log.
  EXPECT_EQ(bench.shell.log(), announced("library.save"));
  EXPECT_EQ(test::read_file(skills() + "/release-notes/SKILL.md"), second);
  EXPECT_EQ(saved["revision"], revision(id));

  // Saving against the old revision again is refused, and the file stays as it is.
  const auto before = tree(home);
  // The revision was current once and became stale through the save above. The array form is read
  // as id, text, expected revision.
  EXPECT_EQ(fails("save_skill", {{"request", {id, "# Third\n", first_revision}}}),
            "This skill's SKILL.md changed since you opened it. Reload it and try again.");
  EXPECT_EQ(tree(home), before);

  // The text it replaced is kept as an earlier version and readable.
  json revisions = ok("list_skill_revisions", {{"id", id}})["revisions"];
  EXPECT_EQ(bench.shell.log(), kQuietOk);
  // One entry for one successful save: neither the creation nor the refused save added a version.
  ASSERT_EQ(revisions.size(), 1u);
  // The size is that of the replaced text, not of the one now on disk, which shows that the old
  // content was kept.
  EXPECT_EQ(revisions[0]["bytes"], first.size());
  EXPECT_TRUE(revisions[0]["savedAt"].is_number());
  json earlier = ok("read_skill_revision", {{"id", id}, {"revisionId", revisions[0]["revisionId"]}});
  EXPECT_EQ(earlier["text"], first);
  EXPECT_EQ(bench.shell.log(), kQuietOk);
  // A version id shaped like a path gets the same answer as an unknown one and is not followed to
  // a file.
  EXPECT_EQ(fails("read_skill_revision", {{"id", id}, {"revisionId", "../../index"}}),
            "That earlier version of SKILL.md is no longer kept.");

  // A text given at creation is the file as it stands.
  const std::string own = "---\nname: own\ndescription: Mine.\n---\nBody\n";
  // By position this is name, description, text and agents. The null description counts as not
  // given, and the text is written without a change.
  const std::string own_id = ok("create_skill", {{"request", {"Own", nullptr, own, json::array()}}})["id"];
  EXPECT_EQ(test::read_file(skills() + "/own/SKILL.md"), own);
  EXPECT_EQ(ok("read_skill", {{"id", own_id}})["text"], own);
}

TEST_F(LibraryCommands, RenameAndDuplicateKeepTheLinksAndRefuseTakenNames) {
  // The first skill is linked for both agents, so the rename has two links to carry along. The
  // second one exists only to occupy a name.
  const std::string id = create("Draft", {"claude", "codex"});
  const std::string other = create("Taken");

  json renamed = ok("rename_skill", {{"request", {{"id", id}, {"name", "Final Copy"}}}});
  EXPECT_EQ(bench.shell.log(), announced("library.rename"));
  // The id outlives the rename although the folder changes, so callers can go on using it.
  EXPECT_EQ(renamed["id"], id);
  EXPECT_EQ(renamed["folder"], skills() + "/final-copy");
  EXPECT_TRUE(absent(skills() + "/draft"));
  // The links carry the skill's name too. A rename that moved only the folder would leave the old
  // link behind, pointing at nothing.
  EXPECT_TRUE(absent(claude("draft")));
  EXPECT_EQ(link_target(claude("final-copy")), skills() + "/final-copy");
  EXPECT_EQ(link_target(codex("final-copy")), skills() + "/final-copy");
  // The new name is also written into SKILL.md, so its text changes with a rename even though
  // nobody edited it.
  EXPECT_NE(test::read_file(skills() + "/final-copy/SKILL.md").find("name: final-copy"), std::string::npos);

  // Agents that are given replace those of the original: the original has both links, while the
  // copy gets only the one for codex.
  json copy = ok("duplicate_skill", {{"request", {{"id", id}, {"name", "Second"}, {"agents", {"codex"}}}}});
  EXPECT_EQ(bench.shell.log(), announced("library.duplicate"));
  EXPECT_NE(copy["id"], id);
  EXPECT_EQ(copy["folder"], skills() + "/second");
  EXPECT_TRUE(absent(claude("second")));
  EXPECT_EQ(link_target(codex("second")), skills() + "/second");
  EXPECT_EQ(ok("read_skill", {{"id", copy["id"]}})["files"].size(), 1u);

  // Without agents the copy gets the agents of the original.
  json copy2 = ok("duplicate_skill", {{"request", {{"id", id}, {"name", "Third"}}}});
  EXPECT_EQ(link_target(claude("third")), skills() + "/third");
  EXPECT_EQ(link_target(codex("third")), skills() + "/third");

  // Names that are taken, also by a name that only differs in case and blanks.
  const auto before = tree(home);
  const std::string taken = "A skill with that name already exists in your library.";
  // Names are compared in their folder form: "Taken" and " TAKEN " both come to "taken", which the
  // second skill holds. Duplicating that skill as "taken" collides with the skill itself.
  EXPECT_EQ(fails("rename_skill", {{"request", {id, "Taken"}}}), taken);
  EXPECT_EQ(fails("rename_skill", {{"request", {id, " TAKEN "}}}), taken);
  EXPECT_EQ(fails("duplicate_skill", {{"request", {other, "taken", nullptr}}}), taken);
  EXPECT_EQ(fails("duplicate_skill", {{"request", {id, "Second", nullptr}}}), taken);
  EXPECT_EQ(fails("create_skill", {{"request", {"Final Copy", nullptr, nullptr, json::array()}}}), taken);
  // An id that no skill has must be refused with some sentence; its wording is deliberately not
  // part of the check.
  EXPECT_FALSE(fails("rename_skill", {{"request", {"skill-0000", "Anything"}}}).empty());
  EXPECT_EQ(tree(home), before);
}

TEST_F(LibraryCommands, RemoveThenRestore) {
  const std::string id = create("Keeper", {"claude"});
  // A second file in a subfolder makes the later comparison cover more than SKILL.md. It has to be
  // saved before the snapshot on the next line.
  ok("save_skill_file", {{"request", {{"id", id}, {"path", "notes/a.txt"}, {"text", "kept"}}}});
  const auto skill_before = tree(skills() + "/keeper");

  json removed = ok("remove_skill", {{"id", id}});
  EXPECT_EQ(bench.shell.log(), announced("library.remove"));
  // Restoring goes by this id and not by the skill's own, so it is kept for the calls below.
  const std::string removed_id = removed["removedId"];
  EXPECT_TRUE(absent(skills() + "/keeper"));
  EXPECT_TRUE(absent(claude("keeper")));
  // Uses call() and not fails(), so only the refusal is checked here, not its sentence or the log.
  EXPECT_FALSE(call("read_skill", {{"id", id}}).ok);

  json items = ok("list_removed_skills", json::object())["items"];
  EXPECT_EQ(bench.shell.log(), kQuietOk);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["removedId"], removed_id);
  // The list shows the name in its folder form, "keeper", though the skill was created as
  // "Keeper".
  EXPECT_EQ(items[0]["name"], "keeper");
  EXPECT_EQ(items[0]["reason"], "manual");
  EXPECT_EQ(items[0]["id"], id);
  EXPECT_TRUE(items[0]["removedAt"].is_number_integer());
  // For these two keys only their presence is required; whatever value they hold passes.
  EXPECT_TRUE(items[0].contains("folder"));
  EXPECT_TRUE(items[0].contains("cloudSkillId"));

  json restored = ok("restore_removed_skill", {{"removedId", removed_id}});
  EXPECT_EQ(bench.shell.log(), announced("library.restore"));
  EXPECT_EQ(restored["id"], id);
  // The restored folder equals the snapshot taken before the removal, with the extra file
  // included. The id and the agent link come back as well.
  EXPECT_EQ(tree(skills() + "/keeper"), skill_before);
  EXPECT_EQ(link_target(claude("keeper")), skills() + "/keeper");
  EXPECT_TRUE(ok("list_removed_skills", json::object())["items"].empty());

  // Gone from the list: restoring again, or an id of another form, changes nothing.
  const auto before = tree(home);
  EXPECT_EQ(fails("restore_removed_skill", {{"removedId", removed_id}}), "That skill is no longer in Recently Removed.");
  // An id written as a path is answered like one that is not in the list, and the snapshot below
  // shows that nothing was touched.
  EXPECT_EQ(fails("restore_removed_skill", {{"removedId", "../index.json"}}),
            "That skill is no longer in Recently Removed.");
  EXPECT_EQ(tree(home), before);

  // A restore whose name was taken in the meantime comes back under the next free name.
  const std::string removed_again = ok("remove_skill", {{"id", id}})["removedId"];
  // Takes the folder name "keeper" while the first skill is removed. It gets no agents, so the
  // claude link seen below can only belong to the restored skill.
  create("Keeper");
  json second = ok("restore_removed_skill", {{"removedId", removed_again}});
  // The free name is found by adding a number, so "keeper" becomes "keeper-2". The agent link uses
  // the new name as well.
  EXPECT_EQ(second["folder"], skills() + "/keeper-2");
  EXPECT_EQ(link_target(claude("keeper-2")), skills() + "/keeper-2");
}

// ---------------------------------------------------------------------------------------------
// Files inside a skill.

TEST_F(LibraryCommands, FilesAreSavedReadRenamedAndRemoved) {
  const std::string id = create("Tools");
  const std::string dir = skills() + "/tools";

  // A new file: no expected revision.
  json saved = ok("save_skill_file", {{"request", {{"id", id}, {"path", "scripts/run.sh"}, {"text", "echo hi\n"}}}});
  EXPECT_EQ(bench.shell.log(), announced("library.saveFile"));
  EXPECT_EQ(test::read_file(dir + "/scripts/run.sh"), "echo hi\n");

  json file = ok("read_skill_file", {{"id", id}, {"path", "scripts/run.sh"}});
  EXPECT_EQ(bench.shell.log(), kQuietOk);
  // The whole reply is compared, so a further key would fail the test. "echo hi\n" is 8 bytes,
  // which gives both size and length. The sha256 equals the revision the save returned, so a later
  // save can use either of them.
  EXPECT_EQ(file, (json{{"path", "scripts/run.sh"}, {"size", 8}, {"offset", 0}, {"length", 8}, {"complete", true},
                        {"executable", false}, {"sha256", saved["revision"]}, {"text", "echo hi\n"}}));

  // Saving against the revision read replaces it; a stale revision, or saving a "new" file that
  // exists, is refused and leaves it as it is.
  json again = ok("save_skill_file", {{"request", {id, "scripts/run.sh", "echo two\n", nullptr, file["sha256"]}}});
  EXPECT_EQ(test::read_file(dir + "/scripts/run.sh"), "echo two\n");
  EXPECT_NE(again["revision"], file["sha256"]);
  // The three refusals that follow cover the ways a revision can disagree with the disk: an old
  // revision for an existing file, none for an existing file, and one for a file that is not
  // there.
  const auto before = tree(home);
  EXPECT_EQ(fails("save_skill_file", {{"request", {id, "scripts/run.sh", "stale\n", nullptr, file["sha256"]}}}),
            "That file changed since you opened it. Reload it and try again.");
  EXPECT_EQ(fails("save_skill_file", {{"request", {id, "scripts/run.sh", "new\n", nullptr, nullptr}}}),
            "That file already exists in this skill. Open it to change it.");
  EXPECT_EQ(fails("save_skill_file", {{"request", {id, "gone.md", "x", nullptr, again["revision"]}}}),
            "That file was removed since you opened it.");
  EXPECT_EQ(tree(home), before);

  // Renaming: onto an existing file is refused; into a new folder works.
  ok("save_skill_file", {{"request", {{"id", id}, {"path", "README.md"}, {"text", "# Tools\n"}}}});
  // A new snapshot is needed, because saving README.md has changed the home since the last one.
  const auto before_rename = tree(home);
  EXPECT_EQ(fails("rename_skill_file", {{"id", id}, {"path", "scripts/run.sh"}, {"newPath", "README.md"}}),
            "A file with that name already exists in this skill.");
  // SKILL.md is refused as a target by its own rule, with a different sentence from the one for a
  // name in use, though it exists too.
  EXPECT_EQ(fails("rename_skill_file", {{"id", id}, {"path", "README.md"}, {"newPath", "SKILL.md"}}),
            "SKILL.md keeps its name, and no other file can take it.");
  EXPECT_EQ(tree(home), before_rename);
  // Neither bin nor its content exists yet, so the rename also has to create the folder.
  ok("rename_skill_file", {{"id", id}, {"path", "scripts/run.sh"}, {"newPath", "bin/run.sh"}});
  EXPECT_EQ(bench.shell.log(), announced("library.renameFile"));
  EXPECT_EQ(test::read_file(dir + "/bin/run.sh"), "echo two\n");
  EXPECT_TRUE(absent(dir + "/scripts"));  // the folder it left empty goes too

  // Removing a file and a folder.
  ok("remove_skill_file", {{"id", id}, {"path", "README.md"}});
  EXPECT_EQ(bench.shell.log(), announced("library.removeFile"));
  EXPECT_TRUE(absent(dir + "/README.md"));
  ok("save_skill_file", {{"request", {{"id", id}, {"path", "docs/deep/a.md"}, {"text", "a"}}}});
  // The trailing slash is accepted for a folder, and the removal takes everything below it, here
  // docs/deep/a.md.
  ok("remove_skill_folder", {{"id", id}, {"path", "docs/"}});
  EXPECT_EQ(bench.shell.log(), announced("library.removeFolder"));
  EXPECT_TRUE(absent(dir + "/docs"));
  EXPECT_EQ(fails("remove_skill_file", {{"id", id}, {"path", "SKILL.md"}}),
            "SKILL.md can't be deleted on its own. Remove the skill instead.");
  // The snapshots are not used here; a path without an entry has to be refused rather than counted
  // as already removed.
  EXPECT_EQ(fails("remove_skill_file", {{"id", id}, {"path", "nothing.md"}}), "That file or folder doesn't exist in this skill.");
  EXPECT_TRUE(fs::is_regular_file(dir + "/SKILL.md"));
}

TEST_F(LibraryCommands, ABinaryFileRoundTripsByteForByte) {
  const std::string id = create("Images");
  std::string bytes;
  // Makes 3 * 256 = 768 bytes. As 7 is odd, b * 7 takes each of the 256 byte values once per
  // round, so zero bytes and bytes that are not valid UTF-8 are included.
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>((b * 7 + round) & 0xff);
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  // Encodes here in the test, so the expected base64 does not come from the code being tested.
  // Each step turns 3 bytes into 4 characters: the first three bytes are 0, 7 and 14, so v is
  // 1806, which splits into 0, 0, 28 and 14 and gives "AAcO".
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Past the end this gives 0, so a short last group can still be shifted. The cast to unsigned
    // char keeps bytes of 0x80 and above from becoming negative and spoiling the other bits of v.
    const auto at = [&](std::size_t k) { return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0u; };
    const unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    b64 += alphabet[v >> 18 & 63];
    b64 += alphabet[v >> 12 & 63];
    // Padding stands for the bytes that are missing from the last group. 768 is a multiple of 3,
    // so these bytes need none; the two conditions matter once the length changes.
    b64 += i + 1 < bytes.size() ? alphabet[v >> 6 & 63] : '=';
    b64 += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
  }

  json saved = ok("save_skill_file", {{"request", {{"id", id}, {"path", "assets/logo.png"}, {"base64", b64}}}});
  EXPECT_EQ(test::read_file(skills() + "/images/assets/logo.png"), bytes);
  json file = ok("read_skill_file", {{"id", id}, {"path", "assets/logo.png"}});
  // The content comes back under one key only: text for a text file, base64 for bytes like these.
  EXPECT_FALSE(file.contains("text"));
  EXPECT_EQ(file["base64"], b64);
  EXPECT_EQ(file["complete"], true);
  EXPECT_EQ(file["size"], bytes.size());
  EXPECT_EQ(file["length"], bytes.size());
  EXPECT_EQ(file["sha256"], saved["revision"]);

  // Saved back as it was read: the same bytes, the same revision.
  json resaved = ok("save_skill_file", {{"request", {id, "assets/logo.png", nullptr, file["base64"], file["sha256"]}}});
  // The revision is the hash of the content, so saving identical bytes must not produce a new one.
  EXPECT_EQ(resaved["revision"], file["sha256"]);
  EXPECT_EQ(test::read_file(skills() + "/images/assets/logo.png"), bytes);
}

// No path leads out of the skill folder: not "..", not an absolute path, not a link inside the
// skill that points elsewhere. Every attempt is refused and nothing changes anywhere.
TEST_F(LibraryCommands, PathsThatLeaveTheSkillAreRefusedWithNothingChanged) {
  const std::string id = create("Fenced");
  // Lies in the sandbox but outside the library, so a write that got through a link could be seen
  // without harming anything real.
  const std::string outside = sandbox.dir() / "outside";
  fs::create_directories(outside + "/sub");
  test::write_file(outside + "/secret.txt", "secret");
  // Puts both kinds of link into the skill behind the commands' back: one to a folder, so that
  // paths can continue through it, and one straight to a file.
  fs::create_directory_symlink(outside, skills() + "/fenced/out");
  fs::create_symlink(outside + "/secret.txt", skills() + "/fenced/secret-link");
  // A proper file, needed as the source when a rename tries to move something out.
  ok("save_skill_file", {{"request", {{"id", id}, {"path", "inside.md"}, {"text", "in"}}}});

  // Seen from skills()/fenced, "../escaped.md" and "a/../../escaped.md" both end up in skills(),
  // and "../../escaped.md" one folder higher. The paths through "out" and "secret-link" look
  // harmless as text and lead outside only by the links. "./inside.md" and the empty path do not
  // leave the skill, but are refused like the rest.
  const json escapes[] = {"../escaped.md", "../../escaped.md", "a/../../escaped.md", "/tmp/escaped.md",
                          outside + "/secret.txt", "out/secret.txt", "out/new.md", "secret-link", "./inside.md", ""};
  // Taken after the links and inside.md exist, since these belong to the state that must survive.
  const auto home_before = tree(home), outside_before = tree(outside);
  for (const json& path : escapes) {
    SCOPED_TRACE(path.dump());
    const std::string p = path;
    // Each path is tried in seven ways, as the path of a read, of both kinds of save and both
    // kinds of removal, and as either end of a rename. With ten paths that makes 70 calls, all of
    // which have to fail.
    for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
             {"read_skill_file", {{"id", id}, {"path", p}}},
             {"save_skill_file", {{"request", {id, p, "overwritten", nullptr, nullptr}}}},
             {"save_skill_file", {{"request", {id, p, nullptr, "AAEC", nullptr}}}},
             {"remove_skill_file", {{"id", id}, {"path", p}}},
             {"remove_skill_folder", {{"id", id}, {"path", p}}},
             {"rename_skill_file", {{"id", id}, {"path", "inside.md"}, {"newPath", p}}},
             {"rename_skill_file", {{"id", id}, {"path", p}, {"newPath", "moved.md"}}},
         }) {
      const std::string sentence = fails(command, args);
      // Renaming onto the link is refused as a name that is taken, like any other entry.
      EXPECT_TRUE(sentence.find("inside the skill folder") != std::string::npos ||
                  sentence == "A file with that name already exists in this skill.")
          << command << ": " << sentence;
    }
  }
  EXPECT_EQ(tree(home), home_before);
  EXPECT_EQ(tree(outside), outside_before);
  EXPECT_TRUE(absent(sandbox.dir() / "escaped.md"));
  // This place is covered by neither snapshot, so it is checked by name. A file of that name left
  // there by something else would fail the test too.
  EXPECT_TRUE(absent("/tmp/escaped.md"));
  EXPECT_TRUE(absent(skills() + "/escaped.md"));
}

// ---------------------------------------------------------------------------------------------
// Agents and activation.

TEST_F(LibraryCommands, AgentLinksAndActivationFollowTheCommands) {
  // The starting links decide the counts further down: this skill begins with no agent, the other
  // one with codex.
  const std::string id = create("Linked");
  const std::string other = create("Other", {"codex"});
  const std::string folder = skills() + "/linked";
  // Without a fingerprint the request carries null, which the command leaves out, so the engine
  // has nothing to compare and the change goes through.
  const auto personal = [&](const std::string& agent, bool enabled, json fingerprint = nullptr) {
    return json{{"request", {{"kind", "personal"}, {"skillId", id}, {"agentId", agent}, {"enabled", enabled},
                             {"expectedFingerprint", fingerprint}}}};
  };

  // Per skill: the link appears and disappears; nothing is announced, the caller reloads.
  ok("set_skill_agent", personal("claude", true));
  EXPECT_EQ(bench.shell.log(), kQuietOk);
  EXPECT_EQ(link_target(claude("linked")), folder);
  json off = ok("set_skill_agent", personal("claude", false));
  EXPECT_EQ(bench.shell.log(), kQuietOk);
  EXPECT_TRUE(absent(claude("linked")));
  // The fingerprint from the previous reply still holds, as nothing has changed since. This call
  // makes it stale, which the refusals below rely on.
  ok("set_skill_agent", personal("codex", true, off["fingerprint"]));
  EXPECT_EQ(link_target(codex("linked")), folder);

  // A stale fingerprint is refused and changes nothing.
  auto before = tree(home);
  EXPECT_EQ(fails("set_skill_agent", personal("claude", true, off["fingerprint"])),
            "The agents or activation of this skill changed in the meantime. Reload and try again.");
  // Sent without a fingerprint, so the refusal can only be about the agent's name.
  EXPECT_EQ(fails("set_skill_agent", personal("nobody", true)), "Corvane doesn't know an agent called nobody.");
  EXPECT_EQ(tree(home), before);

  // Inactive: out of the shared folder and every agent's; active again: back with its agents.
  const auto active = [&](bool on, json fingerprint = nullptr) {
    return json{{"request", {{"kind", "personal"}, {"skillId", id}, {"active", on}, {"expectedFingerprint", fingerprint}}}};
  };
  json inactive = ok("set_skill_active", active(false));
  EXPECT_EQ(bench.shell.log(), kQuietOk);
  // Kept for switching the skill on again: it describes the inactive state, while the one in off
  // dates from before codex was linked.
  EXPECT_TRUE(inactive["fingerprint"].is_string());
  EXPECT_TRUE(absent(folder));
  EXPECT_TRUE(absent(codex("linked")));
  // An inactive skill has left the shared folder but still exists: reading it by id gives the
  // folder where its SKILL.md is now.
  EXPECT_TRUE(fs::is_regular_file(ok("read_skill", {{"id", id}})["folder"].get<std::string>() + "/SKILL.md"));
  before = tree(home);
  EXPECT_EQ(fails("set_skill_active", active(true, off["fingerprint"])),
            "The agents or activation of this skill changed in the meantime. Reload and try again.");
  EXPECT_EQ(tree(home), before);
  ok("set_skill_active", active(true, inactive["fingerprint"]));
  EXPECT_TRUE(fs::is_regular_file(folder + "/SKILL.md"));
  // Nobody asked for codex again. The link returns because the skill had it when it was made
  // inactive.
  EXPECT_EQ(link_target(codex("linked")), folder);

  // For all active skills at once: announced, with what changed.
  json all = ok("set_agent_for_all", {{"agent", "claude"}, {"enabled", true}});
  EXPECT_EQ(bench.shell.log(), announced("library.agent.setAll"));
  EXPECT_EQ(all["agent"], "claude");
  EXPECT_EQ(all["enabled"], true);
  // Neither skill has claude at this point, so both change and none is already in the wanted
  // state.
  EXPECT_EQ(all["changed"].size(), 2u);
  EXPECT_EQ(all["alreadyInState"], 0);
  EXPECT_TRUE(all["skipped"].empty());
  EXPECT_EQ(link_target(claude("linked")), folder);
  EXPECT_EQ(link_target(claude("other")), skills() + "/other");
  all = ok("set_agent_for_all", {{"agent", "codex"}, {"enabled", false}, {"includeGroups", false}});
  // Both again: the other skill has had codex from its creation, and this one got it back when it
  // became active.
  EXPECT_EQ(all["changed"].size(), 2u);
  EXPECT_TRUE(absent(codex("linked")));
  EXPECT_TRUE(absent(codex("other")));
  // Cursor cannot be switched off because it reads the shared folder itself; there is no link of
  // its own to remove.
  EXPECT_EQ(fails("set_agent_for_all", {{"agent", "cursor"}, {"enabled", false}}),
            "Cursor reads your shared skills folder automatically, so it is always on.");
}

TEST_F(LibraryCommands, HostedVisibilityIsKeptAndMadePrivate) {
  json visibility = ok("get_hosted_visibility", {{"skillId", "cloud-1"}});
  EXPECT_EQ(bench.shell.log(), kQuietOk);
  EXPECT_EQ(visibility["visibility"], "private");
  EXPECT_TRUE(visibility["page"].is_null());
  ok("make_skill_private", {{"skillId", "cloud-1"}});
  EXPECT_EQ(bench.shell.log(), announced("hosted.makePrivate"));
  // Private before and after, so the call must succeed on a skill that is already private, and it
  // is announced all the same.
  EXPECT_EQ(ok("get_hosted_visibility", {{"skillId", "cloud-1"}})["visibility"], "private");
}

// ---------------------------------------------------------------------------------------------
// Opening the skills folder, with the opener replaced by a program that notes its arguments.

class OpenSkillsFolder : public LibraryCommands {
 protected:
  void SetUp() override {
    LibraryCommands::SetUp();
    // The script appends the number of its arguments and then each argument on a line of its own,
    // so several calls can be told apart later. Its exit status comes from OPENER_EXIT, or is 0
    // without it. The permissions are needed for it to be run as a program.
    test::write_file(opener, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> \"" + opened + "\"\nexit \"${OPENER_EXIT:-0}\"\n",
                     fs::perms::owner_all);
    fs::create_directories(user_home);
  }
  // What the opener was given: one line per call, "<count>:<arguments>".
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    std::istringstream in(test::read_file(opened));
    std::string count, arg;
    while (std::getline(in, count)) {
      std::string line = count + ":";
      for (int i = 0; i < std::stoi(count) && std::getline(in, arg); ++i) line += (i ? "|" : "") + arg;
      out.push_back(line);
    }
    return out;
  }

  const std::string opener = sandbox.dir() / "opener.sh";
  const std::string opened = sandbox.dir() / "opened.txt";
  // The blank in the name shows whether the path reaches the opener as one argument; split up, its
  // count would be 2.
  const std::string user_home = sandbox.dir() / "user home";
  test::ScopedEnv opener_env{"CORVANE_OPENER", opener};
  test::ScopedEnv home_env{"HOME", user_home};
  // Unset, so that a value from the surrounding environment cannot make the script report failure.
  test::ScopedEnv exit_env{"OPENER_EXIT", std::nullopt};
};

TEST_F(OpenSkillsFolder, OpensAGivenFolderWithoutTheEngine) {
  const std::string target = sandbox.dir() / "a folder";
  // A folder name that starts with a dash could be taken for an option if it were handed over
  // alone; the opener must get the full path.
  fs::create_directories(target + "/-x");
  fs::create_directory_symlink(target, sandbox.dir() / "via-link");
  EXPECT_TRUE(ok("open_skills_folder", {{"path", target + "/-x"}}).is_null());
  EXPECT_EQ(bench.shell.log(), kQuietOk);
  ok("open_skills_folder", {{"path", sandbox.dir() / "via-link"}});
  ok("open_skills_folder", {{"path", sandbox.dir() / "a folder/../a folder"}});
  // The command hands over the resolved path. The expectation is resolved the same way, because
  // the sandbox itself may lie behind a link.
  const std::string canonical = fs::canonical(target).string();
  // The link and the path with ".." both come out as the same real folder, and each call has
  // exactly one argument.
  EXPECT_EQ(calls(), (std::vector<std::string>{"1:" + canonical + "/-x", "1:" + canonical, "1:" + canonical}));
  EXPECT_FALSE(engine_running());
}

TEST_F(OpenSkillsFolder, FallsBackToTheSkillsFolderAndNeverStartsTheEngine) {
  const std::string file = sandbox.dir() / "file.txt";
  test::write_file(file, "x");
  // No .agents/skills in the home folder: the home folder itself.
  for (const json& args : {json::object(), json{{"path", nullptr}}, json{{"path", ""}}, json{{"path", " \t\u00a0"}},
                           json{{"path", file}}, json{{"path", sandbox.dir() / "missing"}},
                           json{{"path", std::string(sandbox.dir().path()) + std::string(1, '\0') + "x"}}})
    ok("open_skills_folder", args);
  // With one, that folder.
  fs::create_directories(user_home + "/.agents/skills");
  ok("open_skills_folder", json::object());
  // One entry for each of the seven calls above. A case added to that loop has to be counted here
  // as well.
  std::vector<std::string> expected(7, "1:" + fs::canonical(user_home).string());
  expected.push_back("1:" + fs::canonical(user_home + "/.agents/skills").string());
  EXPECT_EQ(calls(), expected);
  EXPECT_FALSE(engine_running());

  // A running engine knows the library home; the user's home folder is then not consulted.
  ASSERT_TRUE(sandbox.connect());
  fs::create_directories(skills());
  ok("open_skills_folder", {{"path", "   "}});
  // The user's home still has its own .agents/skills at this point, so this result shows that the
  // engine's answer goes first.
  EXPECT_EQ(calls().back(), "1:" + fs::canonical(skills()).string());
}

TEST_F(OpenSkillsFolder, SaysWhyItCouldNotOpen) {
  {
    // Hides the fixture's HOME for this block only; when the block ends, the value set by the
    // fixture applies again.
    test::ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(fails("open_skills_folder", json::object()), "Corvane couldn't locate your skills folder.");
  }
  {
    // An empty HOME gets the same sentence as an unset one, and is not read as a path.
    test::ScopedEnv empty_home("HOME", std::string());
    EXPECT_EQ(fails("open_skills_folder", json::object()), "Corvane couldn't locate your skills folder.");
  }
  {
    // Here a home is named but does not exist, which has a sentence of its own: the place is
    // known, yet nothing is there.
    test::ScopedEnv missing_home("HOME", sandbox.dir() / "nowhere");
    EXPECT_EQ(fails("open_skills_folder", json::object()), "Corvane couldn't find your skills folder on this computer.");
  }
  {
    // The fallback folder exists in this block, so the failure can come only from the opener's
    // exit status, which the command therefore has to wait for.
    test::ScopedEnv failing("OPENER_EXIT", std::string("3"));
    EXPECT_EQ(fails("open_skills_folder", json::object()), "Corvane couldn't open that folder.");
  }
  {
    // An opener that cannot be started gives the same sentence as one that ran and failed.
    test::ScopedEnv missing("CORVANE_OPENER", sandbox.dir() / "no-such-opener");
    EXPECT_EQ(fails("open_skills_folder", json::object()), "Corvane couldn't open that folder.");
  }
  // Also after the failures above, the engine must not have been started to help find the folder.
  EXPECT_FALSE(engine_running());
}

}  // namespace
}  // namespace corvane::commands
