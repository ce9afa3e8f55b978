// The commands of sync, review and import through the dispatcher: the params each sends (checked
// by an engine that echoes its requests), what each announces, the capability tests, the
// inspection loop, two profiles syncing through the commands, and the three local commands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>

#include "command_support.hpp"
#include "commands/dropped_items.hpp"
#include "commands/inspection.hpp"
#include "wire/text.hpp"
#include "fault_switch.hpp"
#include "loopback_http.hpp"

namespace corvane::commands {
namespace {

namespace fs = std::filesystem;
using test::CommandBench;

// How the bench's shell logs an update event. The trailing space matters, as the payload follows
// directly.
const char* kUpdated = "event corvane://updated ";

// One command call together with the single request it must cause.
struct Row {
  std::string command;
  json args;
  std::string method;  // the request the engine received
  // The JSON object type sorts its keys, so dump() has one spelling for a given object, without
  // spaces. Write new rows the same way.
  std::string params;  // as the bytes went out: keys in byte order
  // When true, the update event must be logged ahead of the answer.
  bool announces = false;
};

// Sends commands through the dispatcher to a real engine whose replies are scripted. A command is
// tested either by echoing its request back or by showing that its request never left.
class SyncCommands : public ::testing::Test {
 protected:
  SyncCommands() : fixtures_env_("CORVANE_GITHUB_FIXTURES", sandbox.dir() / "github") {}

  // Connecting without autostart finds the engine that the commands may have started and records
  // its pid, so the sandbox stops it. If none runs, none is started.
  void TearDown() override { (void)sandbox.connect(/*autostart=*/false); }

  // Every request is echoed: the reply is {method, params} as the engine received them.
  void check(const std::vector<Row>& rows) {
    faults.set(json::array({{{"on", "request"}, {"echo", true}}}));
    for (const auto& row : rows) {
      // Cleared for each row, because the whole log is compared below and not just its end.
      bench.shell.clear();
      auto answer = bench.call(row.command, row.args);
      ASSERT_TRUE(answer) << row.command;
      ASSERT_TRUE(answer->ok) << row.command << " " << row.args.dump() << ": " << answer->text;
      const json echoed = answer->value();
      EXPECT_EQ(echoed["method"], row.method) << row.command << " " << row.args.dump();
      // Comparing the full text also catches an extra key or a null that should have been left
      // out.
      EXPECT_EQ(echoed["params"].dump(), row.params) << row.command << " " << row.args.dump();
      std::vector<std::string> log = {"answer ok"};
      if (row.announces) log.insert(log.begin(), kUpdated + json{{"reason", row.method}}.dump());
      EXPECT_EQ(bench.shell.log(), log) << row.command;
    }
  }

  // The argument error, and no request at all.
  void refused_before_the_engine(const std::string& command, const json& args, const std::string& text) {
    // A tripwire: the first request to reach the engine would use this rule up and bring its count
    // from 1 to 0.
    faults.set(json::array({{{"on", "request"}, {"error", {{"code", "busy"}}}, {"times", 1}}}));
    auto answer = bench.call(command, args);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok) << command;
    EXPECT_EQ(answer->text, text) << command;
    EXPECT_EQ(faults.rules()[0]["times"], 1) << command << " reached the engine";
  }

  // Declared first because the environment, the rules and the bench are built from it. It is also
  // destroyed last, when it stops the engines.
  test::EngineSandbox sandbox;
  test::ScopedEnv fixtures_env_;
  test::FaultSwitch faults{sandbox.dir()};
  CommandBench bench{build_command_table(), test::with_own_library(sandbox)};
};

// For import and apply, a blank name is left out while a name with content keeps its spaces: "   "
// vanishes and " N " stays. This isn't a general rule: an empty choice, or an empty name for a
// hosted import, is sent as it is. Flags that are false are left out.
TEST_F(SyncCommands, StagedChangesSendTheirParams) {
  // A request may also be an array, read by position: ["t", "account", null] gives the token and
  // the choice, and the null adds nothing.
  check({
      {"review_enroll_skill", {{"localId", " skill-1 "}}, "review.enroll", R"({"localId":" skill-1 "})"},
      {"review_import_folder", {{"request", {{"path", "/p"}, {"agents", json::array()}}}}, "review.importFolder",
       R"({"agents":[],"path":"/p"})"},
      {"review_import_folder",
       {{"request", {{"path", "/p"}, {"agents", {"claude", "codex"}}, {"allowExisting", false}, {"name", "   "}}}},
       "review.importFolder", R"({"agents":["claude","codex"],"path":"/p"})"},
      {"review_import_folder", {{"request", {{"path", "/p"}, {"agents", {"claude"}}, {"allowExisting", true}, {"name", " N "}}}},
       "review.importFolder", R"({"agents":["claude"],"allowExisting":true,"name":" N ","path":"/p"})"},
      {"review_shared_skill_link", {{"request", {{"link", "corvane://skill?repository=a/b"}}}}, "review.sharedSkillLink",
       R"({"agents":[],"link":"corvane://skill?repository=a/b"})"},
      {"review_shared_skill_link", {{"request", {{"link", "l"}, {"agents", {"pi"}}, {"name", "n"}}}},
       "review.sharedSkillLink", R"({"agents":["pi"],"link":"l","name":"n"})"},
      {"review_hosted_import", {{"request", {{"inspectionId", "i"}, {"root", "/h"}, {"name", ""}}}}, "review.hostedImport",
       R"({"inspectionId":"i","name":"","root":"/h"})"},
      {"read_review_file", {{"reviewToken", "t"}, {"path", "SKILL.md"}}, "review.read",
       R"({"path":"SKILL.md","reviewToken":"t"})"},
      {"apply_operation", {{"request", {{"reviewToken", "t"}, {"name", "   "}}}}, "operation.apply",
       R"({"reviewToken":"t"})", true},
      {"apply_operation", {{"request", {{"reviewToken", "t"}, {"name", " n "}}}}, "operation.apply",
       R"({"name":" n ","reviewToken":"t"})", true},
      {"apply_operation", {{"request", {{"reviewToken", "t"}, {"choice", ""}}}}, "operation.apply",
       R"({"choice":"","reviewToken":"t"})", true},
      {"apply_operation", {{"request", {{"reviewToken", "t"}, {"choice", nullptr}}}}, "operation.apply",
       R"({"reviewToken":"t"})", true},
      {"apply_operation", {{"request", {"t", "account", nullptr}}}, "operation.apply",
       R"({"choice":"account","reviewToken":"t"})", true},
      // The consent to possible secrets goes only when given.
      {"apply_operation", {{"request", {{"reviewToken", "t"}, {"sensitiveConsent", true}}}}, "operation.apply",
       R"({"reviewToken":"t","sensitiveConsent":true})", true},
      {"apply_operation", {{"request", {{"reviewToken", "t"}, {"sensitiveConsent", false}}}}, "operation.apply",
       R"({"reviewToken":"t"})", true},
      {"discover_local_folders", {{"paths", json::array()}}, "library.discoverFolders", R"({"paths":[]})"},
      {"discover_local_folders", {{"paths", {"/b", "/a"}}}, "library.discoverFolders", R"({"paths":["/b","/a"]})"},
  });
  // The agents are required here, although a shared skill link without them sends an empty list.
  refused_before_the_engine("review_import_folder", {{"request", {{"path", "/p"}}}},
                            "invalid args `request` for command `review_import_folder`: missing field `agents`");
  refused_before_the_engine("apply_operation", {{"request", {{"choice", "account"}}}},
                            "invalid args `request` for command `apply_operation`: missing field `reviewToken`");
  // A missing argument of the command is worded differently from a missing field inside `request`.
  refused_before_the_engine("discover_local_folders", json::object(), "command discover_local_folders missing required key paths");
}

// The folder, the commit and the ref are dropped when blank, and gitRef goes out as "ref". A
// cursor differs: null or absent sends nothing, but an empty text is sent.
TEST_F(SyncCommands, GitHubAndCatalogueSendTheirParams) {
  // The inspect rows expect one request each. An echoed reply has no inspectionId at its top
  // level, so the inspection loop has nothing to go on with and stops.
  check({
      {"discover_github_skills", {{"request", {{"repository", "a/b"}, {"folder", "  "}, {"gitRef", "\t"}}}},
       "github.discover", R"({"repository":"a/b"})"},
      {"discover_github_skills", {{"request", {{"repository", "a/b"}, {"folder", " skills "}, {"gitRef", "v1"}}}},
       "github.discover", R"({"folder":" skills ","ref":"v1","repository":"a/b"})"},
      {"review_import_github", {{"request", {{"repository", "a/b"}, {"expectedCommit", " "}, {"agents", json::array()}}}},
       "review.importGitHub", R"({"agents":[],"repository":"a/b"})"},
      {"review_import_github",
       {{"request", {{"repository", "a/b"}, {"folder", "f"}, {"gitRef", "main"}, {"name", "n"}, {"expectedCommit", "c"},
                     {"agents", {"claude"}}}}},
       "review.importGitHub", R"({"agents":["claude"],"expectedCommit":"c","folder":"f","name":"n","ref":"main","repository":"a/b"})"},
      {"discover_public_skills", {{"cursor", nullptr}}, "public.discover", "{}"},
      {"discover_public_skills", json::object(), "public.discover", "{}"},
      {"discover_public_skills", {{"cursor", ""}}, "public.discover", R"({"cursor":""})"},
      {"inspect_public_skill", {{"request", {{"inspectionId", "i"}, {"publicationId", "p"}}}}, "public.inspect",
       R"({"inspectionId":"i"})"},
      {"inspect_public_skill", {{"request", {{"inspectionId", "  "}, {"publicationId", "p"}, {"releaseId", " "}}}},
       "public.inspect", R"({"publicationId":"p","releaseId":" "})"},
      {"inspect_public_skill", {{"request", json::object()}}, "public.inspect", "{}"},
      {"read_public_inspect_file", {{"inspectionId", "i"}, {"path", "a.md"}}, "public.inspect.read",
       R"({"inspectionId":"i","path":"a.md"})"},
  });
  refused_before_the_engine("review_import_github", {{"request", {{"repository", "a/b"}}}},
                            "invalid args `request` for command `review_import_github`: missing field `agents`");
}

// Optional ids and paths that are null or absent are left out, while an empty path is kept.
// Removing a revision adds "permanent":true, which the caller never passes. Pausing, resuming,
// syncing and the reading commands announce nothing.
TEST_F(SyncCommands, SyncAndConflictCommandsSendTheirParams) {
  check({
      {"sync_pause", json::object(), "sync.pause", "{}"},
      {"sync_resume", json::object(), "sync.resume", "{}"},
      {"sync_now", json::object(), "sync.once", "{}"},
      {"sync_stop_skill", {{"skillId", " cs-1 "}}, "sync.stop", R"({"skillId":" cs-1 "})", true},
      {"sync_include_skill", {{"skillId", "cs-1"}}, "sync.include", R"({"skillId":"cs-1"})", true},
      {"sync_remove_local_skill", {{"skillId", "cs-1"}}, "sync.removeLocal", R"({"skillId":"cs-1"})", true},
      {"list_sync_history", {{"skillId", "cs-1"}}, "sync.history", R"({"skillId":"cs-1"})"},
      {"read_sync_revision", {{"skillId", "cs-1"}, {"revisionId", "r"}, {"path", nullptr}}, "sync.revision.read",
       R"({"revisionId":"r","skillId":"cs-1"})"},
      {"read_sync_revision", {{"skillId", "cs-1"}, {"revisionId", "r"}, {"path", ""}}, "sync.revision.read",
       R"({"path":"","revisionId":"r","skillId":"cs-1"})"},
      {"compare_sync_revision", {{"skillId", "cs-1"}}, "sync.compare", R"({"skillId":"cs-1"})"},
      {"compare_sync_revision", {{"skillId", "cs-1"}, {"from", "r"}, {"to", nullptr}}, "sync.compare",
       R"({"from":"r","skillId":"cs-1"})"},
      {"compare_sync_revision", {{"skillId", "cs-1"}, {"from", "r"}, {"to", "local"}}, "sync.compare",
       R"({"from":"r","skillId":"cs-1","to":"local"})"},
      {"restore_sync_revision", {{"skillId", "cs-1"}, {"revisionId", "r"}}, "sync.restore",
       R"({"revisionId":"r","skillId":"cs-1"})", true},
      {"remove_sync_revision", {{"skillId", "cs-1"}, {"revisionId", "r"}}, "sync.revision.remove",
       R"({"permanent":true,"revisionId":"r","skillId":"cs-1"})", true},
      {"list_sync_conflicts", {{"skillId", "cs-1"}}, "sync.conflicts", R"({"skillId":"cs-1"})"},
      {"review_conflict", {{"skillId", "cs-1"}, {"conflictId", "c"}}, "review.conflict",
       R"({"conflictId":"c","skillId":"cs-1"})"},
      {"use_synced_version", {{"skillId", "cs-1"}, {"groupId", nullptr}, {"conflictId", nullptr}}, "sync.useSyncedVersion",
       R"({"skillId":"cs-1"})", true},
      {"use_synced_version", {{"skillId", "cs-1"}, {"conflictId", "c"}}, "sync.useSyncedVersion",
       R"({"conflictId":"c","skillId":"cs-1"})", true},
      {"use_synced_version", {{"skillId", "cs-1"}, {"groupId", "g"}}, "sync.useSyncedVersion",
       R"({"groupId":"g","skillId":"cs-1"})", true},
  });
  refused_before_the_engine("read_sync_revision", {{"skillId", "cs-1"}},
                            "command read_sync_revision missing required key revisionId");
  // A wrong type is refused before any request, and the message names the value and the type
  // expected.
  refused_before_the_engine("sync_stop_skill", {{"skillId", 7}},
                            "invalid args `skillId` for command `sync_stop_skill`: invalid type: integer `7`, expected a string");
}

// The sentence follows the error's code; the engine's own message, "x" here, must not show. Both
// commands announce on success, so a log with nothing but the error proves that a failure stays
// quiet.
TEST_F(SyncCommands, FailuresAnnounceNothingAndReadAsSentences) {
  // The rules match by method, so each command meets its own error whatever the order of the
  // calls.
  faults.set(json::array({{{"method", "sync.stop"}, {"error", {{"code", "paused"}, {"message", "x"}}}},
                          {{"method", "operation.apply"}, {"error", {{"code", "review_stale"}, {"message", "x"}}}}}));
  for (const auto& [command, args, sentence] : std::vector<std::tuple<std::string, json, std::string>>{
           {"sync_stop_skill", {{"skillId", "cs-1"}}, "Sync is paused. Resume sync to continue."},
           {"apply_operation", {{"request", {{"reviewToken", "t"}}}}, "That skill changed just now. Refresh and try again."}}) {
    bench.shell.clear();
    auto answer = bench.call(command, args);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->text, sentence);
    EXPECT_EQ(bench.shell.log(), (std::vector<std::string>{"answer error"})) << command;
  }
}

// The two commands treat a missing capability differently: importing folders fails with a
// sentence, while GitHub discovery succeeds with a null.
TEST_F(SyncCommands, CapabilitiesAreTestedBeforeAnyRequest) {
  // Both capabilities hidden: no request is sent for either command.
  faults.set(json::array({{{"on", "hello"}, {"hideCapabilities", {"folder.import", "github.discover"}}},
                          {{"on", "request"}, {"error", {{"code", "busy"}}}, {"times", 1}}}));
  auto answer = bench.call("discover_local_folders", {{"paths", json::array()}});
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->text, "Update the Corvane engine to import skill folders.");
  answer = bench.call("discover_github_skills", {{"request", {{"repository", "a/b"}}}});
  EXPECT_TRUE(answer->ok) << answer->text;
  // The JSON null as text, which a page can tell apart from an error or an empty list.
  EXPECT_EQ(answer->text, "null");
  // The one-shot rule is untouched, so neither command got as far as sending its request.
  EXPECT_EQ(faults.rules()[1]["times"], 1);
}

// The loop alone, against scripted answers: how many requests, what each sent, what it answered.
TEST(InspectionLoop, StopsWhereItShould) {
  // The smallest reply that makes the loop ask again: not complete, and with an id to continue by.
  const json go_on = {{"complete", false}, {"inspectionId", "i-1"}};
  // Overrides single keys of that reply: with complete set to true it becomes
  // {"complete":true,"inspectionId":"i-1"}.
  auto with = [&](json changes) {
    json reply = go_on;
    reply.update(changes);
    return reply;
  };
  // The loop goes on only after an object with a text inspectionId, a "complete" that isn't the
  // value true, and no pause. A pause is an integer retryNotBefore within the signed 64-bit range,
  // so -5 stops the loop but 1.5 doesn't. Without any of these it ends after 33 requests, the
  // first one and 32 more.
  struct Case {
    const char* what;
    std::vector<json> replies;  // the last one repeats
    std::size_t requests;
  } cases[] = {
      {"complete at once", {with({{"complete", true}})}, 1},
      {"a pause", {with({{"retryNotBefore", 1700000000000}})}, 1},
      {"a pause before the epoch", {with({{"retryNotBefore", -5}})}, 1},
      {"a pause at the signed limit", {with({{"retryNotBefore", std::numeric_limits<std::int64_t>::max()}})}, 1},
      {"a fraction is no pause", {with({{"retryNotBefore", 1.5}}), with({{"complete", true}})}, 2},
      {"beyond the signed range is no pause",
       {with({{"retryNotBefore", std::numeric_limits<std::uint64_t>::max()}}), with({{"complete", true}})}, 2},
      {"a text is no pause", {with({{"retryNotBefore", "soon"}}), with({{"complete", true}})}, 2},
      {"complete must be true itself", {with({{"complete", 1}}), with({{"complete", true}})}, 2},
      {"no id to go on with", {json{{"complete", false}}}, 1},
      {"an id that is no text", {with({{"inspectionId", 5}})}, 1},
      {"not an object", {json::array()}, 1},
      {"never complete", {go_on}, 33},
  };
  for (const auto& c : cases) {
    std::vector<json> sent;
    auto result = poll_inspection({{"publicationId", "p"}}, [&](const json& params) -> RpcResult<json> {
      sent.push_back(params);
      // The index is capped at the last reply. With two replies, request 1 gets index 0 and
      // request 2, like any later one, gets index 1.
      return c.replies[std::min(sent.size(), c.replies.size()) - 1];
    });
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(sent.size(), c.requests) << c.what;
    // The caller gets the last reply even when the inspection isn't complete, so it can see the
    // pause or the id.
    EXPECT_EQ(*result, c.replies[std::min(sent.size(), c.replies.size()) - 1]) << c.what;
    // The first request carries the caller's params; the later ones carry nothing but the id from
    // the reply.
    EXPECT_EQ(sent[0], (json{{"publicationId", "p"}})) << c.what;
    for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(sent[i], (json{{"inspectionId", "i-1"}})) << c.what;
  }

  // A failure on the fifth request fails the call, whatever came before.
  int n = 0;
  // Four replies ask for more and the fifth call fails. The count must stay at 5, as the loop
  // neither retries nor falls back on an earlier reply.
  auto failed = poll_inspection(json::object(), [&](const json&) -> RpcResult<json> {
    if (++n == 5) return err(RpcError::timeout("no answer"));
    return go_on;
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(n, 5);
  EXPECT_TRUE(failed.error().is(RpcErrorKind::Timeout));
}

// An inspection id with content wins and drops the other two fields. Otherwise the publication and
// release go out, without those that are null.
TEST(InspectionLoop, FirstParams) {
  EXPECT_EQ(first_inspection_params({{"inspectionId", "i"}, {"publicationId", "p"}, {"releaseId", "r"}}),
            (json{{"inspectionId", "i"}}));
  // The id holds a space and an ideographic space, which together count as blank. The empty
  // publicationId is no null, so it stays.
  EXPECT_EQ(first_inspection_params({{"inspectionId", " \u3000"}, {"publicationId", ""}, {"releaseId", nullptr}}),
            (json{{"publicationId", ""}}));
  EXPECT_EQ(first_inspection_params({{"inspectionId", nullptr}, {"publicationId", nullptr}, {"releaseId", nullptr}}),
            json::object());
}

// Through the real engine and one connection: 33 requests when every answer asks for more, a
// retryNotBefore past the signed range notwithstanding.
TEST_F(SyncCommands, TheInspectionLoopMakesAtMostThirtyThreeRequests) {
  // The number is 2^64 - 1, one of those too large to be read as a pause, so the loop keeps
  // asking.
  const json reply = {{"complete", false}, {"inspectionId", "insp-x"}, {"retryNotBefore", 18446744073709551615ull}};
  // 40 is more than the loop may use, so the remaining count shows exactly how many requests were
  // made: 40 - 33 = 7 are left.
  faults.set(json::array({{{"method", "public.inspect"}, {"times", 40}, {"frames", {{{"id", "$id"}, {"result", reply}}}}}}));
  auto answer = bench.call("inspect_public_skill", {{"request", {{"publicationId", "p"}}}});
  ASSERT_TRUE(answer->ok) << answer->text;
  EXPECT_EQ(answer->value(), reply);
  EXPECT_EQ(faults.rules()[0]["times"], 40 - 33);

  // The fifth request failing fails the command with its sentence.
  faults.set(json::array({{{"method", "public.inspect"}, {"times", 4}, {"frames", {{{"id", "$id"}, {"result", reply}}}}},
                          {{"method", "public.inspect"}, {"error", {{"code", "rate_limited"}}}}}));
  answer = bench.call("inspect_public_skill", {{"request", {{"publicationId", "p"}}}});
  EXPECT_FALSE(answer->ok);
  // Looks for the end of the sentence only and leaves its beginning open.
  EXPECT_NE(answer->text.find("asked Corvane to slow down. Try again shortly."), std::string::npos) << answer->text;
}

// ----- two profiles through the commands -----

class TwoProfiles : public ::testing::Test {
 protected:
  // Replaces the account folder that the sandbox had chosen, before any engine starts, so that
  // both profiles' engines inherit the same one.
  TwoProfiles() : store_("CORVANE_ACCOUNT_STORE", sandbox.dir() / "account") {}
  // Both profiles sign in to one account through the engine's approval page, as two computers of
  // one person.
  void SetUp() override {
    // The laptop approves as "new" and creates the account. Its id then replaces this text, so the
    // desk, which comes second, signs in to the same account.
    std::string account = "new";
    for (auto* b : {&laptop, &desk}) {
      const std::string name = b == &laptop ? "laptop" : "desk";
      const RpcOptions& o = b->state.options;
      // The test answers the approval page itself, as the sandbox's opener can't start a browser.
      auto begun = engine_call(o, "auth.login.begin", {{"deviceName", name}, {"mode", "browser"}, {"returnToApp", false}});
      ASSERT_TRUE(begun) << begun.error().describe();
      EXPECT_EQ(test::answer_page((*begun)["authorizationUrl"], "approve", name, account).status, 200);
      // The approval has already been given, so this only has to collect the result; the five
      // seconds are a limit.
      auto waited = engine_call(o, "auth.login.wait", {{"attemptId", (*begun)["attemptId"]}, {"timeoutSeconds", 5}});
      ASSERT_TRUE(waited) << waited.error().describe();
      EXPECT_EQ((*waited)["state"], "complete");
      auto status = engine_call(o, "status.snapshot", json::object());
      ASSERT_TRUE(status) << status.error().describe();
      account = (*status)["account"]["account"].value("accountId", "");
    }
  }
  // Each profile has an engine host of its own. Noting both pids lets the sandbox stop them before
  // it removes its folder.
  void TearDown() override {
    for (auto* b : {&laptop, &desk})
      if (auto c = connect_engine(b->state.options, false)) sandbox.pids.push_back(c->welcome.host_pid);
  }
  // Gives a profile its own state and library but leaves the runtime directory shared, which makes
  // the two behave like separate computers in one sandbox.
  RpcOptions profile(const std::string& name) {
    RpcOptions o = sandbox.options;
    o.profile = name;
    o.state_dir = sandbox.dir() / (name + "-state");
    o.library_home = sandbox.dir() / (name + "-home");
    fs::create_directories(*o.library_home);
    return o;
  }
  // Uses EXPECT because ASSERT can't be used in a function that returns a value. On failure it
  // returns a null, so the test carries on and later checks may fail as well.
  json ok(CommandBench& b, const std::string& command, const json& args = json::object()) {
    auto answer = b.call(command, args);
    EXPECT_TRUE(answer && answer->ok) << command << ": " << (answer ? answer->text : "unknown");
    return answer && answer->ok ? answer->value() : json();
  }
  // What the commands of the skill library will do; here over the engine directly.
  json engine(CommandBench& b, const std::string& method, const json& params) {
    auto r = engine_call(b.state.options, method, params);
    EXPECT_TRUE(r) << method << ": " << r.error().describe();
    return r ? *r : json();
  }
  // Reads the file on disk and not through the engine, so it shows what really arrived in the
  // profile's library.
  std::string text(CommandBench& b, const std::string& folder) {
    return test::read_file(*b.state.options.library_home + "/.agents/skills/" + folder + "/SKILL.md");
  }
  // Reads first, because saving has to name the revision it replaces; this makes the save an edit
  // of the current text.
  void save(CommandBench& b, const std::string& id, const std::string& text) {
    const json read = engine(b, "library.read", {{"id", id}});
    engine(b, "library.save", {{"id", id}, {"text", text}, {"expectedRevision", read["revision"]}});
  }
  // Each profile's library is asked for its own id, found by the folder name the two have in
  // common. An unknown folder gives an empty text.
  std::string local_id(CommandBench& b, const std::string& folder) {
    const json list = engine(b, "library.list", json::object());
    for (auto& s : list["skills"])
      if (s["installName"] == folder) return s["id"];
    return "";
  }

  test::EngineSandbox sandbox;
  test::ScopedEnv store_;
  // profile() reads the sandbox's options while the members are being built, so the sandbox has to
  // be declared above the benches.
  CommandBench laptop{build_command_table(), profile("laptop")};
  CommandBench desk{build_command_table(), profile("desk")};
};

// One long story in which each step builds on the state left by the one before, so the steps can't
// be reordered or run alone.
TEST_F(TwoProfiles, SyncHistoryConflictsAndImportsThroughTheCommands) {
  // Imported from a folder, each step reviewed before it applies.
  const std::string src = sandbox.dir() / "src/notes";
  fs::create_directories(src);
  test::write_file(src + "/SKILL.md", "---\nname: notes\ndescription: Notes\n---\n\nfirst\n");
  // The parent folder is given, and the skill in its "notes" subfolder is what must be found.
  json found = ok(laptop, "discover_local_folders", {{"paths", {sandbox.dir() / "src"}}});
  ASSERT_EQ(found["skills"].size(), 1u);
  json review = ok(laptop, "review_import_folder", {{"request", {{"path", found["skills"][0]["path"]}, {"agents", json::array()}}}});
  EXPECT_EQ(ok(laptop, "read_review_file", {{"reviewToken", review["reviewToken"]}, {"path", "SKILL.md"}})["text"],
            "---\nname: notes\ndescription: Notes\n---\n\nfirst\n");
  // Cleared so that the first log entry afterwards is the event of this apply and not something
  // from the steps before.
  laptop.shell.clear();
  const std::string id = ok(laptop, "apply_operation", {{"request", {{"reviewToken", review["reviewToken"]}}}})["id"];
  EXPECT_EQ(laptop.shell.log().front(), R"(event corvane://updated {"reason":"operation.apply"})");

  // Sent to the account, then received by the other profile.
  json enroll = ok(laptop, "review_enroll_skill", {{"localId", id}});
  // From here two ids are in play: `id` is the laptop's local one, while `skill_id` names the
  // skill in the account and works for both profiles.
  const std::string skill_id = ok(laptop, "apply_operation", {{"request", {{"reviewToken", enroll["reviewToken"]}}}})["skillId"];
  ok(desk, "sync_now");
  EXPECT_EQ(text(desk, "notes"), "---\nname: notes\ndescription: Notes\n---\n\nfirst\n");

  // Edited on both: a conflict on the desk, listed, staged and settled with the laptop's version.
  save(laptop, id, "---\nname: notes\n---\nlaptop\n");
  // The laptop has to sync first. The account then holds its text, and the desk, which edited the
  // older version, meets the conflict on its own sync.
  ok(laptop, "sync_now");
  save(desk, local_id(desk, "notes"), "---\nname: notes\n---\ndesk\n");
  ok(desk, "sync_now");
  json conflicts = ok(desk, "list_sync_conflicts", {{"skillId", skill_id}})["conflicts"];
  ASSERT_EQ(conflicts.size(), 1u);
  // Staging the conflict offers the account's version for reading, which is the laptop's text, and
  // gives a token for applying it.
  json conflict = ok(desk, "review_conflict", {{"skillId", skill_id}, {"conflictId", conflicts[0]["conflictId"]}});
  EXPECT_EQ(ok(desk, "read_review_file", {{"reviewToken", conflict["reviewToken"]}, {"path", "SKILL.md"}})["text"],
            "---\nname: notes\n---\nlaptop\n");

  // A stale one first: the desk's copy changes after the review.
  save(desk, local_id(desk, "notes"), "---\nname: notes\n---\ndesk again\n");
  // The token was valid when it was issued; the save above is what makes it stale, so the desk's
  // newer text isn't overwritten unseen.
  auto stale = desk.call("apply_operation", {{"request", {{"reviewToken", conflict["reviewToken"]}, {"choice", "account"}}}});
  EXPECT_EQ(stale->text, "That skill changed just now. Refresh and try again.");
  // The refused apply left the conflict open, so the same conflict id can be reviewed again for a
  // new token.
  conflict = ok(desk, "review_conflict", {{"skillId", skill_id}, {"conflictId", conflicts[0]["conflictId"]}});
  ok(desk, "apply_operation", {{"request", {{"reviewToken", conflict["reviewToken"]}, {"choice", "account"}}}});
  EXPECT_EQ(text(desk, "notes"), "---\nname: notes\n---\nlaptop\n");

  // The history as both see it.
  json history = ok(desk, "list_sync_history", {{"skillId", skill_id}})["revisions"];
  // Two revisions: the import and the laptop's edit. The desk's own texts lost the conflict and
  // aren't among them. The newest comes first, so history[1] is the import.
  ASSERT_EQ(history.size(), 2u);
  // With a null path the answer lists the revision's files instead of giving one file's text.
  json manifest = ok(desk, "read_sync_revision", {{"skillId", skill_id}, {"revisionId", history[1]["revisionId"]}, {"path", nullptr}});
  EXPECT_EQ(manifest["files"][0]["path"], "SKILL.md");
  // "local" compares with the desk's current copy, which holds the laptop's text and so differs
  // from the import.
  json compared = ok(desk, "compare_sync_revision", {{"skillId", skill_id}, {"from", history[1]["revisionId"]}, {"to", "local"}});
  EXPECT_EQ(compared["changes"][0]["change"], "changed");
  desk.shell.clear();
  ok(desk, "restore_sync_revision", {{"skillId", skill_id}, {"revisionId", history[1]["revisionId"]}});
  EXPECT_EQ(desk.shell.log().front(), R"(event corvane://updated {"reason":"sync.restore"})");
  // The desk restored the old text; after this sync the laptop has it too, so a restore reaches
  // the account and not just one computer.
  ok(laptop, "sync_now");
  EXPECT_EQ(text(laptop, "notes"), "---\nname: notes\ndescription: Notes\n---\n\nfirst\n");
  ok(desk, "sync_pause");
  // Asking for a sync while paused is refused with a sentence and doesn't end the pause; resuming
  // takes a command of its own.
  EXPECT_EQ(desk.call("sync_now")->text, "Sync is paused. Resume sync to continue.");
  ok(desk, "sync_resume");
}

// Both sources are folders of the sandbox, named through the environment before the bench is
// built, so nothing is fetched from the network.
TEST(ImportCommands, GitHubAndTheCatalogueThroughTheCommands) {
  test::EngineSandbox sandbox;
  const std::string fixtures = sandbox.dir() / "github", catalogue = sandbox.dir() / "catalogue";
  test::ScopedEnv github("CORVANE_GITHUB_FIXTURES", fixtures);
  test::ScopedEnv public_catalogue("CORVANE_PUBLIC_CATALOGUE", catalogue);
  for (const char* f : {"github/acme/tools/skills/lint", "catalogue/rel"}) fs::create_directories(sandbox.dir() / f);
  test::write_file(fixtures + "/acme/tools/skills/lint/SKILL.md", "---\nname: lint\n---\n");
  // Each file contains its own name, so a read that returned the wrong file would show at once.
  for (const char* f : {"SKILL.md", "a.md", "b.md"}) test::write_file(catalogue + "/rel/" + f, f);
  // With one file checked per poll, the three files of this release take three requests.
  test::write_file(catalogue + "/catalogue.json",
                   json{{"items", {{{"publicationId", "pub"}, {"releaseId", "r1"}, {"title", "Shared"}, {"folder", "rel"},
                                    {"filesPerPoll", 1}}}}}
                       .dump());
  CommandBench bench(build_command_table(), test::with_own_library(sandbox));
  auto ok = [&](const std::string& command, const json& args) {
    auto answer = bench.call(command, args);
    EXPECT_TRUE(answer && answer->ok) << command << ": " << (answer ? answer->text : "");
    return answer && answer->ok ? answer->value() : json();
  };

  json found = ok("discover_github_skills", {{"request", {{"repository", "acme/tools"}}}});
  ASSERT_EQ(found["skills"].size(), 1u);
  // Hands back exactly what discovery reported, including the commit, so the review concerns the
  // same state that was listed.
  json review = ok("review_import_github", {{"request", {{"repository", found["repository"]}, {"folder", found["skills"][0]["folder"]},
                                                         {"gitRef", found["ref"]}, {"expectedCommit", found["commit"]},
                                                         {"agents", json::array()}}}});
  EXPECT_TRUE(ok("apply_operation", {{"request", {{"reviewToken", review["reviewToken"]}}}})["id"].is_string());

  json items = ok("discover_public_skills", {{"cursor", nullptr}})["items"];
  ASSERT_EQ(items.size(), 1u);
  // Three files checked one per request: the command's loop goes on until the third answer.
  json inspection = ok("inspect_public_skill", {{"request", {{"publicationId", items[0]["publicationId"]},
                                                             {"releaseId", items[0]["releaseId"]}}}});
  EXPECT_EQ(inspection["complete"], true);
  EXPECT_EQ(inspection["verifiedFiles"], 3);
  EXPECT_EQ(ok("read_public_inspect_file", {{"inspectionId", inspection["inspectionId"]}, {"path", "a.md"}})["text"], "a.md");
  // Builds on the finished inspection through its id; no publication or release is named again.
  review = ok("review_hosted_import", {{"request", {{"inspectionId", inspection["inspectionId"]},
                                                    {"root", *bench.state.options.library_home}, {"name", "shared"}}}});
  json applied = ok("apply_operation", {{"request", {{"reviewToken", review["reviewToken"]}}}});
  // Reads a file that no earlier step opened, to show that the whole release was installed.
  EXPECT_EQ(test::read_file(applied["folder"].get<std::string>() + "/b.md"), "b.md");
  (void)sandbox.connect(/*autostart=*/false);
}

// ----- this computer alone -----

class StandInChooser final : public platform::FolderChooser {
 public:
  // Opens no window: it notes the title and returns whatever the test put in `next`.
  Result<std::vector<std::string>, platform::ChooserFailure> choose_folders(const std::string& title) override {
    titles.push_back(title);
    return next;
  }
  // An empty list by default, which stands for a dialog that was cancelled.
  Result<std::vector<std::string>, platform::ChooserFailure> next = std::vector<std::string>{};
  std::vector<std::string> titles;
};

class LocalCommands : public ::testing::Test {
 protected:
  // The shell gets a plain pointer, so the chooser has to outlive the bench; it is declared before
  // it for that reason.
  LocalCommands() { bench.shell.chooser = &chooser; }
  // Takes the answer out without a check, so it is meant for commands that the table knows.
  test::Answer call(const std::string& command, const json& args = json::object()) { return *bench.call(command, args); }
  test::TempDir dir;
  StandInChooser chooser;
  // Default options and no sandbox: the commands tested here do their work without an engine.
  CommandBench bench{build_command_table(), RpcOptions{}};
};

TEST_F(LocalCommands, TheFolderChooser) {
  // Six entries come in and three go out: surrounding spaces and trailing slashes are removed, so
  // "/x//" becomes "/x", while the root and the blank entries are dropped.
  chooser.next = std::vector<std::string>{"/home/a/skills/", "  /home/a/two  ", "/", "", "   ", "/x//"};
  auto answer = call("pick_skill_folders");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.text, R"(["/home/a/skills","/home/a/two","/x"])");
  EXPECT_EQ(chooser.titles, (std::vector<std::string>{"Choose a skill folder or folder of skills"}));
  chooser.next = std::vector<std::string>{};  // cancelled
  EXPECT_EQ(call("pick_skill_folders").text, "[]");
  // The flag decides whether the reason is shown to the user. With false, as in the next case, "it
  // broke" is held back and the plain sentence is used.
  chooser.next = err(platform::ChooserFailure{true, "no display is available"});
  EXPECT_EQ(call("pick_skill_folders").text, "Could not open the folder picker: no display is available");
  chooser.next = err(platform::ChooserFailure{false, "it broke"});
  EXPECT_EQ(call("pick_skill_folders").text, "Could not open the folder picker.");
  // A shell without a chooser gives the same plain sentence instead of failing in another way.
  bench.shell.chooser = nullptr;
  EXPECT_EQ(call("pick_skill_folders").text, "Could not open the folder picker.");
  EXPECT_EQ(bench.shell.log().size(), 5u);  // answers only: nothing announced
}

TEST_F(LocalCommands, DroppedPathsAreSortedWithoutFollowingLinks) {
  const std::string folder = dir / "folder", file = dir / "file.txt", fifo = dir / "pipe";
  fs::create_directory(folder);
  test::write_file(file, "x");
  fs::create_directory_symlink(folder, dir / "folder-link");
  fs::create_symlink(file, dir / "file-link");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Paths are trimmed, and repeated ones are kept. The links, the dangling link, the pipe, the
  // missing path and the blanks appear in neither list.
  const json paths = {file, "  " + folder + "\t", dir / "folder-link", dir / "file-link", dir / "dangling", fifo,
                      dir / "missing", "", "   ", folder, file};
  auto answer = call("classify_dropped_paths", {{"paths", paths}});
  ASSERT_TRUE(answer.ok) << answer.text;
  // Joined by hand because the answer puts "folders" before "files"; a JSON object would sort them
  // the other way round.
  const std::string expected = "{\"folders\":" + json::array({folder, folder}).dump() + ",\"files\":" +
                               json::array({file, file}).dump() + "}";
  EXPECT_EQ(answer.text, expected);
  EXPECT_EQ(call("classify_dropped_paths", {{"paths", json::array()}}).text, R"({"folders":[],"files":[]})");
  EXPECT_EQ(call("classify_dropped_paths", json::object()).text, "command classify_dropped_paths missing required key paths");
}

TEST_F(LocalCommands, ADroppedFileIsReadWithinItsLimit) {
  const std::string four = dir / "four.bin", empty = dir / "empty", fifo = dir / "pipe", bad = dir / "bad\xff.txt";
  // The length is given because the first byte is zero, which would end a plain C string at once.
  test::write_file(four, std::string("\x00\x01\xfe\xff", 4));
  test::write_file(empty, "");
  test::write_file(bad, "x");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(four, dir / "link");
  struct Case {
    std::string path;
    // Held as JSON so that a case can pass a negative number or a fraction, which the command must
    // refuse itself.
    json max;
    bool ok;
    std::string text;
  } cases[] = {
      {four, 4, true, R"({"name":"four.bin","size":4,"bytes":[0,1,254,255]})"},
      {four, 3, false, "four.bin is too large to attach here."},
      {empty, 0, true, R"({"name":"empty","size":0,"bytes":[]})"},
      {dir / "link", 100, false, "Only regular files can be attached to a skill."},
      {dir.path(), 100, false, "Only regular files can be attached to a skill."},
      {fifo, 100, false, "Only regular files can be attached to a skill."},  // refused, never waited on
      {" " + four, 100, false, "Could not read  " + four + ": No such file or directory (os error 2)"},
      {four, -1, false, "invalid args `maxBytes` for command `read_dropped_local_file`: invalid value: integer `-1`, expected u64"},
      {four, 1.5, false, "invalid args `maxBytes` for command `read_dropped_local_file`: invalid type: floating point `1.5`, expected u64"},
  };
  for (const auto& c : cases) {
    auto answer = call("read_dropped_local_file", {{"path", c.path}, {"maxBytes", c.max}});
    EXPECT_EQ(answer.ok, c.ok) << c.path << " " << c.max;
    EXPECT_EQ(answer.text, c.text) << c.path << " " << c.max;
  }
  // A name that is not UTF-8 cannot come from a page; the reader still refuses it by itself.
  EXPECT_EQ(read_dropped_local_file(bad, 100).error(), "Unsupported file name.");
}

// 1000 bytes fit a limit of 1000 and are refused at 999. The message gives the file's name without
// its folder.
TEST(DroppedFile, NothingPastTheLimitIsRead) {
  test::TempDir dir;
  const std::string path = dir / "big";
  test::write_file(path, std::string(1000, 'a'));
  auto file = read_dropped_local_file(path, 1000);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->bytes.size(), 1000u);
  EXPECT_EQ(file->size, 1000u);
  EXPECT_EQ(read_dropped_local_file(path, 999).error(), "big is too large to attach here.");
}

// Blank covers the empty text and Unicode spaces, here the no-break, em and ideographic ones. A
// lone byte that isn't valid UTF-8 counts as content. Trimming works on the ends only, so "a b"
// keeps its inner space.
TEST(Text, UnicodeWhiteSpace) {
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \t\n\u00a0\u2003\u3000"));
  EXPECT_FALSE(is_blank(" x "));
  EXPECT_FALSE(is_blank("\xff"));
  EXPECT_EQ(trim_unicode_space("\u2003 a b \u00a0\n"), "a b");
  EXPECT_EQ(trim_unicode_space("   "), "");
}

}  // namespace
}  // namespace corvane::commands
