// The groups commands through the dispatcher against the stand-in engine: the params each sends
// (the engine's test switch echoes them back), the argument errors that stop them first, and their
// change signals.
#include <gtest/gtest.h>

#include "command_support.hpp"
#include "commands/account.hpp"
#include "fault_switch.hpp"

namespace corvane::commands {
namespace {

using test::CommandBench;

// Starts from a default table and runs just the groups registration on it, so the bench below
// dispatches through the same registration code that a full table would use for these commands.
CommandTable groups_table() {
  CommandTable t;
  register_groups_commands(t);
  return t;
}

// Fixture that gives each test its own sandbox, fault rules and dispatcher bench. Tests set rules
// through `faults`, call through `bench`, then compare the answer and the log kept by
// `bench.shell`.
class GroupsCommands : public ::testing::Test {
 protected:
  // Runs while the members are still alive. It connects with autostart off, so it does not launch
  // an engine just to end the test. The result is discarded because failing is normal here: the
  // argument-error test, for one, leaves no engine to connect to.
  void TearDown() override { (void)sandbox.connect(/*autostart=*/false); }

  // Must stay the first member: the two below are initialised from it, and members are built in
  // declaration order and destroyed in reverse, so the sandbox also outlives both.
  test::EngineSandbox sandbox;
  test::FaultSwitch faults{sandbox.dir()};
  CommandBench bench{groups_table(), test::with_own_library(sandbox)};
};

// One row of the table below: `command` and `args` go into the dispatcher, `method` and `params`
// are what the engine must receive. The two sides are written out separately so that defaults,
// dropped keys and renamed methods show up as differences between them.
struct Sent {
  const char* command;
  json args;
  const char* method;
  json params;
  // True when success must also emit an updated event before the answer. The rows for tickets,
  // history, reading and comparing expect the answer alone.
  bool announces;
};

// A complete file-edit request holding edge values that must pass through unchanged: a negative
// version, an empty revision id, and 9223372036854775807, the largest signed 64-bit integer. Other
// requests are derived from it by adding or erasing keys, so a change here reaches all three
// tests.
json edit_request() {
  return {{"groupId", "g1"}, {"skillId", "s1"}, {"path", "docs/a.md"}, {"contentBase64", "aGk="},
          {"expectedVersion", -4}, {"expectedRevisionId", ""}, {"membershipVersion", 9223372036854775807LL},
          {"expectedVisibility", "private"}};
}

TEST_F(GroupsCommands, EachSendsItsParamsAsGiven) {
  // Makes the engine answer with the method and params it received instead of doing the work. It
  // is set once, before the loop, and serves all the rows.
  faults.set(json::array({{{"echo", true}}}));
  json edit = edit_request();
  // The edit is expected to arrive exactly as given, including the empty `expectedRevisionId`: an
  // empty string is a value here, not an absent one.
  json edit_sent = edit;
  json rename = edit;
  rename.erase("contentBase64");
  rename["newPath"] = "docs/b.md";
  // A null `operationKey` counts as not given, so the expected copy, taken after this line, has
  // the key erased again.
  rename["operationKey"] = nullptr;
  json rename_sent = rename;
  rename_sent.erase("operationKey");
  // Built from `rename` after its changes, so the file contents are already gone and only
  // `newPath` has to be dropped.
  json remove = rename;
  remove.erase("newPath");
  // The counterpart of the null above: an empty `operationKey` is given and must be sent. The
  // expected copy is taken after this line so that it contains the empty string.
  remove["operationKey"] = "";
  json remove_sent = remove;

  // Keys the command does not know, such as `extra` and `unknown`, appear in the args but not in
  // the expected params. Lists go through untouched: the agents row keeps its repeated "codex" and
  // its empty entry. An empty list is spelt json::array() because bare braces would make a null.
  const Sent cases[] = {
      // create_group: visibility "private" and follow true unless said; a blank description stays home.
      {"create_group", {{"request", {{"name", "Platform"}}}}, "groups.create",
       {{"name", "Platform"}, {"visibility", "private"}, {"follow", true}}, true},
      {"create_group", {{"request", {{"name", " Ops "}, {"visibility", "team"}, {"follow", false}, {"description", " \t\n"}}}},
       "groups.create", {{"name", " Ops "}, {"visibility", "team"}, {"follow", false}}, true},
      {"create_group", {{"request", {{"name", "Ops"}, {"follow", true}, {"description", " Runs things "}, {"extra", 1}}}},
       "groups.create", {{"name", "Ops"}, {"visibility", "private"}, {"follow", true}, {"description", " Runs things "}}, true},
      {"follow_group", {{"groupId", "g1"}}, "groups.follow", {{"groupId", "g1"}}, true},
      {"unfollow_group", {{"groupId", ""}}, "groups.unfollow", {{"groupId", ""}}, true},
      {"set_group_active", {{"groupId", "g1"}, {"active", false}}, "groups.follow.active.set",
       {{"groupId", "g1"}, {"active", false}}, true},
      {"set_group_agents", {{"groupId", "g1"}, {"agents", json::array()}}, "groups.follow.agents.set",
       {{"groupId", "g1"}, {"agents", json::array()}}, true},
      {"set_group_agents", {{"groupId", "g1"}, {"agents", {"codex", "codex", ""}}}, "groups.follow.agents.set",
       {{"groupId", "g1"}, {"agents", {"codex", "codex", ""}}}, true},
      // create_group_invite: "publisher" exactly, else "member".
      {"create_group_invite", {{"groupId", "g1"}, {"role", "publisher"}}, "groups.invites.create",
       {{"groupId", "g1"}, {"role", "publisher"}}, true},
      {"create_group_invite", {{"groupId", "g1"}}, "groups.invites.create", {{"groupId", "g1"}, {"role", "member"}}, true},
      {"create_group_invite", {{"groupId", "g1"}, {"role", "Publisher"}}, "groups.invites.create",
       {{"groupId", "g1"}, {"role", "member"}}, true},
      {"create_group_invite", {{"groupId", "g1"}, {"role", "owner"}}, "groups.invites.create",
       {{"groupId", "g1"}, {"role", "member"}}, true},
      {"create_group_invite", {{"groupId", "g1"}, {"role", ""}}, "groups.invites.create",
       {{"groupId", "g1"}, {"role", "member"}}, true},
      // create_group_skill: blank optional texts left out, text even when empty, consents only when true.
      {"create_group_skill",
       {{"request", {{"groupId", "g1"}, {"name", "   "}, {"text", ""}, {"reviewToken", " rv "}, {"publicConsent", false}}}},
       "groups.skill.create", {{"groupId", "g1"}, {"text", ""}, {"reviewToken", " rv "}}, true},
      {"create_group_skill",
       {{"request", {{"groupId", "g1"}, {"name", " Lint "}, {"description", "d"}, {"expectedVisibility", "public"},
                     {"publicConsent", true}, {"sensitiveConsent", true}}}},
       "groups.skill.create",
       {{"groupId", "g1"}, {"name", " Lint "}, {"description", "d"}, {"expectedVisibility", "public"},
        {"publicConsent", true}, {"sensitiveConsent", true}},
       true},
      // share_skill_to_group: "move" exactly moves; the mode itself is not sent.
      {"share_skill_to_group", {{"request", {{"mode", "move"}, {"groupId", "g1"}, {"skillId", "cs-1"}, {"installName", "lint"}}}},
       "groups.skill.move", {{"groupId", "g1"}, {"skillId", "cs-1"}, {"installName", "lint"}}, true},
      {"share_skill_to_group",
       {{"request", {{"mode", "Move"}, {"groupId", "g1"}, {"skillId", "cs-1"}, {"installName", "lint"}, {"publicConsent", true}}}},
       "groups.skill.copy", {{"groupId", "g1"}, {"skillId", "cs-1"}, {"installName", "lint"}, {"publicConsent", true}}, true},
      {"share_skill_to_group", {{"request", {{"mode", ""}, {"groupId", "g1"}, {"skillId", "cs-1"}, {"installName", "lint"}}}},
       "groups.skill.copy", {{"groupId", "g1"}, {"skillId", "cs-1"}, {"installName", "lint"}}, true},
      {"share_skill_to_group",
       {{"request", {{"mode", "move"}, {"groupId", "g1"}, {"skillId", "cs-1"}, {"installName", "lint"}, {"sensitiveConsent", true}}}},
       "groups.skill.move", {{"groupId", "g1"}, {"skillId", "cs-1"}, {"installName", "lint"}, {"sensitiveConsent", true}}, true},
      // The file writes: whole numbers as given (negative ones too), operationKey only when given.
      {"groups_edit_skill_file", {{"request", edit}}, "groups.skill.editFile", edit_sent, true},
      {"groups_rename_skill_file", {{"request", rename}}, "groups.skill.renameFile", rename_sent, true},
      {"groups_remove_skill_file", {{"request", remove}}, "groups.skill.removeFile", remove_sent, true},
      {"groups_live_ticket", {{"groupId", "g1"}, {"skillId", "s1"}, {"file", " a b "}}, "groups.live.ticket",
       {{"groupId", "g1"}, {"skillId", "s1"}, {"file", " a b "}}, false},
      {"groups_live_refresh", {{"groupId", "g1"}, {"skillId", "s1"}, {"file", "SKILL.md"}}, "groups.live.refresh",
       {{"groupId", "g1"}, {"skillId", "s1"}, {"file", "SKILL.md"}}, false},
      // History: path and to only when given (an empty path is given); remove always for good;
      // restore always for the group.
      {"list_group_skill_history", {{"groupId", "g1"}, {"skillId", "s1"}}, "groups.skill.history",
       {{"groupId", "g1"}, {"skillId", "s1"}}, false},
      {"read_group_skill_revision", {{"groupId", "g1"}, {"skillId", "s1"}, {"revisionId", "r1"}, {"path", nullptr}},
       "groups.skill.revision.read", {{"groupId", "g1"}, {"skillId", "s1"}, {"revisionId", "r1"}}, false},
      {"read_group_skill_revision", {{"groupId", "g1"}, {"skillId", "s1"}, {"revisionId", "r1"}, {"path", ""}},
       "groups.skill.revision.read", {{"groupId", "g1"}, {"skillId", "s1"}, {"revisionId", "r1"}, {"path", ""}}, false},
      {"compare_group_skill_revision", {{"groupId", "g1"}, {"skillId", "s1"}, {"from", "r1"}, {"to", nullptr}},
       "groups.skill.compare", {{"groupId", "g1"}, {"skillId", "s1"}, {"from", "r1"}}, false},
      {"compare_group_skill_revision", {{"groupId", "g1"}, {"skillId", "s1"}, {"from", "r1"}, {"to", "local"}},
       "groups.skill.compare", {{"groupId", "g1"}, {"skillId", "s1"}, {"from", "r1"}, {"to", "local"}}, false},
      {"remove_group_skill_revision", {{"groupId", "g1"}, {"skillId", "s1"}, {"revisionId", "r1"}},
       "groups.skill.revision.remove", {{"groupId", "g1"}, {"skillId", "s1"}, {"revisionId", "r1"}, {"permanent", true}}, true},
      {"restore_group_skill_revision",
       {{"request", {{"groupId", "g1"}, {"skillId", "s1"}, {"revisionId", "r1"}, {"expectedRevisionId", nullptr},
                     {"expectedVisibility", nullptr}, {"unknown", true}}}},
       "groups.skill.restore", {{"groupId", "g1"}, {"skillId", "s1"}, {"revisionId", "r1"}, {"affectsGroup", true}}, true},
      {"restore_group_skill_revision",
       {{"request", {{"groupId", "g1"}, {"skillId", "s1"}, {"revisionId", "r1"}, {"expectedRevisionId", " r0 "},
                     {"expectedVisibility", "private"}}}},
       "groups.skill.restore",
       {{"groupId", "g1"}, {"skillId", "s1"}, {"revisionId", "r1"}, {"affectsGroup", true}, {"expectedRevisionId", " r0 "},
        {"expectedVisibility", "private"}},
       true},
  };
  for (const auto& c : cases) {
    // The shell's log builds up across calls, so without this each row would also see the entries
    // of the rows before it.
    bench.shell.clear();
    auto answer = bench.call(c.command, c.args);
    // Asserted before the answer is dereferenced on the next line; a missing answer ends the test
    // here rather than crashing it.
    ASSERT_TRUE(answer) << c.command;
    ASSERT_TRUE(answer->ok) << c.command << " " << c.args.dump() << ": " << answer->text;
    // Compares whole objects, so a param too many fails just as a missing one does. The order in
    // which a row lists its keys does not matter.
    EXPECT_EQ(answer->value(), json({{"method", c.method}, {"params", c.params}})) << c.command << " " << c.args.dump();
    std::vector<std::string> log = {"answer ok"};
    if (c.announces) log.insert(log.begin(), std::string("event corvane://updated ") + json{{"reason", c.method}}.dump());
    EXPECT_EQ(bench.shell.log(), log) << c.command;
  }
}

TEST_F(GroupsCommands, ArgumentErrorsStopBeforeTheEngine) {
  json edit = edit_request();
  const std::string e = edit.dump();
  // Builds the edit request as text with one value replaced by a raw token, so that 3.5 or an
  // integer too large for i64 reaches the parser exactly as spelt.
  auto with = [&](const char* key, const std::string& raw) {
    json copy = edit;
    // The old value has to go first; otherwise the key would appear twice and the row would get
    // the duplicate-field error instead of the type error it is about.
    copy.erase(key);
    std::string text = copy.dump();
    // Position 1 is just after the opening brace, and the trailing comma is valid because other
    // keys follow. With expectedVersion and 3.5 the text becomes
    // {"request":{"expectedVersion":3.5,"contentBase64":...}}.
    text.insert(1, "\"" + std::string(key) + "\":" + raw + ",");
    return "{\"request\":" + text + "}";
  };
  // The args are text rather than json because a json object holds one value per key and could not
  // express the duplicate-field rows. One of those puts a second `path` in front of the serialised
  // edit, whose own opening brace substr(1) removes. The i64 row uses 9223372036854775808, one
  // more than the largest value accepted in the test above.
  struct Case {
    const char* command;
    std::string args;
    std::string error;
  } cases[] = {
      {"create_group", "{}", "command create_group missing required key request"},
      {"create_group", R"({"request":{"description":"x"}})", "invalid args `request` for command `create_group`: missing field `name`"},
      {"create_group", R"({"request":{"name":"a","name":"b"}})",
       "invalid args `request` for command `create_group`: duplicate field `name`"},
      {"create_group", R"({"request":{"name":"a","follow":"yes"}})",
       "invalid args `request` for command `create_group`: invalid type: string \"yes\", expected a boolean"},
      {"groups_edit_skill_file", with("expectedVersion", "3.5"),
       "invalid args `request` for command `groups_edit_skill_file`: invalid type: floating point `3.5`, expected i64"},
      {"groups_edit_skill_file", with("membershipVersion", "9223372036854775808"),
       "invalid args `request` for command `groups_edit_skill_file`: invalid value: integer `9223372036854775808`, expected i64"},
      {"groups_edit_skill_file", with("expectedVersion", "\"3\""),
       "invalid args `request` for command `groups_edit_skill_file`: invalid type: string \"3\", expected i64"},
      {"groups_edit_skill_file", "{\"request\":{\"path\":\"x\"," + e.substr(1) + "}",
       "invalid args `request` for command `groups_edit_skill_file`: duplicate field `path`"},
      {"groups_rename_skill_file", "{\"request\":" + e + "}",
       "invalid args `request` for command `groups_rename_skill_file`: missing field `newPath`"},
      {"share_skill_to_group", R"({"request":{"groupId":"g","skillId":"s","installName":"i"}})",
       "invalid args `request` for command `share_skill_to_group`: missing field `mode`"},
      {"restore_group_skill_revision", R"({"request":{"groupId":"g","skillId":"s"}})",
       "invalid args `request` for command `restore_group_skill_revision`: missing field `revisionId`"},
      {"restore_group_skill_revision", R"({"request":"g"})",
       "invalid args `request` for command `restore_group_skill_revision`: invalid type: string \"g\", expected struct "
       "RestoreGroupSkillRevisionRequest"},
      {"compare_group_skill_revision", R"({"groupId":"g","skillId":"s","to":"local"})",
       "command compare_group_skill_revision missing required key from"},
      {"set_group_agents", R"({"groupId":"g","agents":"claude"})",
       "invalid args `agents` for command `set_group_agents`: invalid type: string \"claude\", expected a sequence"},
      {"set_group_active", R"({"groupId":"g","active":1})",
       "invalid args `active` for command `set_group_active`: invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& c : cases) {
    // Hands the text over unparsed, so duplicate keys and number spellings are still there when
    // the command reads its arguments.
    auto answer = bench.call_text(c.command, c.args);
    ASSERT_TRUE(answer) << c.command;
    EXPECT_FALSE(answer->ok) << c.command << " " << c.args;
    EXPECT_EQ(answer->text, c.error) << c.args;
  }
  // With autostart off this can connect only to an engine that is already running, so one failed
  // attempt after the loop covers all the rows.
  EXPECT_FALSE(connect_engine(sandbox.options, /*autostart=*/false).ok());  // no engine was ever started
  // The log is not cleared between rows here, so this checks them together: an updated event from
  // any refused command would fail it.
  for (const auto& line : bench.shell.log()) EXPECT_EQ(line, "answer error");
}

TEST_F(GroupsCommands, AnEngineWithoutFolderImportIsNotAskedToAddToAGroup) {
  // The first rule hides the capability when the connection is greeted. The second is a tripwire:
  // if the command were sent all the same, the engine would refuse it as busy and the answer would
  // not be the update sentence expected below.
  faults.set(json::array({{{"on", "hello"}, {"hideCapabilities", {"folder.import"}}},
                          {{"method", "groups.skill.create"}, {"error", {{"code", "busy"}, {"message", "sent"}}}}}));
  auto answer = bench.call("create_group_skill", {{"request", {{"groupId", "g1"}, {"name", "Lint"}}}});
  EXPECT_EQ(answer->text, "Update the Corvane engine to add skills directly to a group.");
  EXPECT_EQ(bench.shell.log(), std::vector<std::string>{"answer error"});
  // Index 1 is the tripwire. Finding it still in place and unchanged backs up the sentence check:
  // the create request did not reach the engine.
  EXPECT_EQ(faults.rules()[1], json({{"method", "groups.skill.create"}, {"error", {{"code", "busy"}, {"message", "sent"}}}}));
}

TEST_F(GroupsCommands, EngineRefusalsReachTheCallerAsOneSentence) {
  // `error` is what the engine replies and `sentence` is what the caller must see. For `forbidden`
  // and `not_found` the engine's message gives way to a fixed sentence. For `version_conflict` the
  // message is kept, with its dash turned into a comma and a space between the spaces already
  // there, and a full stop added.
  struct Case {
    const char* command;
    json args;
    const char* method;
    json error;
    std::string sentence;
  } cases[] = {
      {"create_group", {{"request", {{"name", "P"}}}}, "groups.create", {{"code", "forbidden"}, {"message", "no"}},
       "This computer doesn't have permission for that action."},
      {"groups_edit_skill_file", {{"request", edit_request()}}, "groups.skill.editFile",
       {{"code", "version_conflict"}, {"message", "This group skill has a newer version \xE2\x80\x94 refresh"}},
       "This group skill has a newer version ,  refresh."},
      {"set_group_active", {{"groupId", "g"}, {"active", true}}, "groups.follow.active.set",
       {{"code", "not_found"}, {"message", "No such group on this host"}},
       "Corvane couldn't complete that action right now. Try again."},
  };
  for (const auto& c : cases) {
    // Set inside the loop because each row needs a refusal for its own method, in place before the
    // call is made.
    faults.set(json::array({{{"method", c.method}, {"error", c.error}}}));
    bench.shell.clear();
    auto answer = bench.call(c.command, c.args);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->text, c.sentence) << c.command;
    // All three commands announce a change when they succeed, as the first test shows. After a
    // refusal nothing has changed, so the log must hold the error answer and no updated event.
    EXPECT_EQ(bench.shell.log(), std::vector<std::string>{"answer error"}) << c.command;
  }
}

}  // namespace
}  // namespace corvane::commands
