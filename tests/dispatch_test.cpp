/*
 * Checks the host's command layer at three levels: the full table the application builds, single
 * calls through a dispatcher, and the worker pool that can run them. The table tests compare each
 * row with lists written out here and then call every name once. The frame tests use a small table
 * of their own, whose rows reach a sandboxed engine, throw, return an error or answer at once, and
 * read a recording shell to see the order of events and answers. The pool tests use gates and
 * short idle times to observe how workers come and go.
 */
#include "commands/dispatch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <stdexcept>

#include "command_support.hpp"
#include "fault_switch.hpp"

namespace corvane::commands {
namespace {

using test::Answer;
using test::CommandBench;

// The application's table as the pages know it: every name, how it runs, whether it announces.
TEST(CommandTable, HoldsTheNinetyEightCommands) {
  // These nine names must be the rows marked AtOnce. Because no name may stand in two lists, they
  // are also expected not to emit Updated.
  const std::set<std::string> at_once = {"get_app_login_status",  "keep_draft", "kept_drafts", "open_workspace",
                                         "quit_app",              "resize_popover",    "set_app_login_enabled",
                                         "take_pending_deep_link", "update_tray_tooltip"};
  const std::set<std::string> announcing = {
      "create_skill",         "duplicate_skill",          "make_skill_private",
      "remove_skill",         "remove_skill_file",        "remove_skill_folder",
      "rename_skill",         "rename_skill_file",        "restore_removed_skill",
      "save_skill",           "save_skill_file",          "set_agent_for_all",
      "apply_operation",      "remove_sync_revision",     "restore_sync_revision",
      "sync_include_skill",   "sync_remove_local_skill",  "sync_stop_skill",
      "use_synced_version",   "create_group",             "create_group_invite",
      "create_group_skill",   "follow_group",             "groups_edit_skill_file",
      "groups_remove_skill_file", "groups_rename_skill_file", "remove_group_skill_revision",
      "restore_group_skill_revision", "set_group_active", "set_group_agents",
      "share_skill_to_group", "unfollow_group",           "confirm_fresh_start",
      "confirm_hub_pairing",  "revoke_device",            "run_recovery",
      "sign_out"};
  // Rows that are neither at once nor announcing. A name that sounds like a change can still
  // belong here, as set_skill_active does, so the choice follows the row's Emits value and not the
  // wording.
  const std::set<std::string> quiet = {
      "check_for_update", "install_update", "open_external_url", "load_snapshot", "set_launch_at_signin", "get_hosted_visibility",
      "list_removed_skills", "list_skill_revisions", "open_skills_folder", "read_skill", "read_skill_file",
      "read_skill_revision", "set_skill_active", "set_skill_agent", "classify_dropped_paths",
      "compare_sync_revision", "discover_github_skills", "discover_local_folders", "discover_public_skills",
      "inspect_public_skill", "list_sync_conflicts", "list_sync_history", "pick_skill_folders",
      "read_dropped_local_file", "read_public_inspect_file", "read_review_file", "read_sync_revision",
      "review_conflict", "review_enroll_skill", "review_hosted_import", "review_import_folder",
      "review_import_github", "review_shared_skill_link", "sync_now", "sync_pause", "sync_resume",
      "compare_group_skill_revision", "groups_live_refresh", "groups_live_ticket", "list_group_skill_history",
      "read_group_skill_revision", "auth_upgrade_start", "check_setup_health", "github_token_clear",
      "github_token_set", "github_token_status", "inspect_hub_pairing", "list_devices", "list_recovery",
      "review_fresh_start", "sign_in_cancel", "sign_in_start"};
  ASSERT_EQ(announcing.size(), 37u);
  // 9 at once, 52 quiet and 37 announcing make 98. A set drops repeats, so a name typed twice in
  // one list would make this sum fall short.
  ASSERT_EQ(at_once.size() + quiet.size() + announcing.size(), 98u);

  const CommandTable table = build_command_table();
  std::set<std::string> names;
  for (const CommandRow& row : table.rows()) {
    names.insert(row.name);
    EXPECT_EQ(row.runs == Runs::AtOnce, at_once.count(row.name) == 1) << row.name;
    EXPECT_EQ(row.emits == Emits::Updated, announcing.count(row.name) == 1) << row.name;
    // The sum is 0 for a row no list knows and 2 for a name put in two lists, so a new command
    // fails here until it is classified exactly once.
    EXPECT_TRUE(announcing.count(row.name) + quiet.count(row.name) + at_once.count(row.name) == 1) << row.name;
    EXPECT_FALSE(row.failed_sentence.empty()) << row.name;
  }
  // The set counts distinct names and the next check counts rows; both being 98 rules out a name
  // registered twice. As each row is also in one list, no listed name can be absent from the
  // table.
  EXPECT_EQ(names.size(), 98u);
  EXPECT_EQ(table.rows().size(), 98u);
}

// Every name dispatches; those this version does not carry say so instead of staying silent.
TEST(CommandTable, EveryNameIsAnswered) {
  test::EngineSandbox sandbox;
  CommandBench bench(build_command_table(), test::with_own_library(sandbox));
  test::ScopedEnv no_service("CORVANE_NO_AUTO_SERVICE", std::string("1"));
  // open_skills_folder needs no arguments: it must not show a real folder on the desktop.
  test::ScopedEnv no_opener("CORVANE_OPENER", sandbox.dir() / "no-opener");
  const CommandTable table = build_command_table();
  for (const CommandRow& row : table.rows()) {
    // Two levels of result: an empty answer means the name was not dispatched at all, while a
    // refusal is still an answer, with ok false and a sentence in text.
    auto answer = bench.call(row.name, json::object());
    ASSERT_TRUE(answer) << row.name;
    if (!answer->ok && answer->text == not_built_sentence(row.name)) continue;
    // The built ones answer for themselves; with no arguments most refuse them in the host's words.
    EXPECT_FALSE(answer->text.empty()) << row.name;
  }
  (void)sandbox.connect(/*autostart=*/false);  // stopped with the sandbox when a command started it
  // The loop compares with whatever this function returns, so a changed wording would pass there;
  // the literal here pins it.
  EXPECT_EQ(not_built_sentence("sync_now"), "sync_now isn't available in this version of Corvane.");
}

TEST(Dispatch, MatchesNamesExactly) {
  test::EngineSandbox sandbox;
  CommandBench bench(build_command_table(), test::with_own_library(sandbox));
  // Covers a changed first letter, a space after and before, a bare prefix, all capitals and the
  // empty name. Any trimming, case folding or prefix matching would make one of them dispatch.
  for (const char* name : {"Load_snapshot", "load_snapshot ", " load_snapshot", "load", "LOAD_SNAPSHOT", ""})
    EXPECT_FALSE(bench.call(name)) << name;
  // An unknown name leaves no trace in the shell: neither an event nor an error answer.
  EXPECT_TRUE(bench.shell.log().empty());
}

// The field order matters as well as the names: a request may come as an array, and then the first
// element is read as id and the second as name.
const RecordSpec kRenameSkillRequest{"RenameSkillRequest",
                                     {{"id", FieldType::Text, true}, {"name", FieldType::Text, true}}};

// Commands built the way the families build theirs, over real engine methods.
CommandTable frame_table() {
  CommandTable t;
  // The engine method given here comes back as the reason in the announced event, which a later
  // test compares literally.
  t.add(engine_command("rename_skill", "library.rename", Emits::Updated,
                       [](Args& a) { return a.record("request", kRenameSkillRequest); }));
  t.add(engine_command("read_skill", "library.read", Emits::Nothing, [](Args& a) { return json{{"id", a.text("id")}}; }));
  // The outer function only reads arguments and succeeds; the throw comes when the returned work
  // runs. The caller must then get the fixed sentence given here, never the exception's text.
  t.add(task_command("broken", Emits::Updated, kEngineUnreachable, [](Args&) -> Work {
    return [](CommandContext&) -> Outcome { throw std::runtime_error("the work fell over"); };
  }));
  // Has the same fallback sentence as the row above, but returns its error instead of throwing, so
  // its own words must win over the fallback.
  t.add(task_command("own_sentence", Emits::Updated, kEngineUnreachable, [](Args&) -> Work {
    return [](CommandContext&) -> Outcome { return err(std::string("That skill is too large to save.")); };
  }));
  t.add(at_once_command("window_label", [](Args&) -> Work {
    return [](CommandContext& c) -> Outcome { return Success{reply_text(c.window), ""}; };
  }));
  return t;
}

// Each test gets a fresh sandbox, so an engine or skill from one test is not seen by the next.
class CommandFrame : public ::testing::Test {
 protected:
  // A skill in the engine's library, created over the engine's own protocol.
  std::string create_skill(const std::string& name) {
    // Connecting first brings the engine up, so a startup failure is reported separately from a
    // failed create. Failures here don't stop the test; the caller then gets an empty id.
    auto c = sandbox.connect();
    EXPECT_TRUE(c) << c.error().describe();
    auto made = engine_call(sandbox.options, "library.create", {{"name", name}, {"agents", json::array()}});
    EXPECT_TRUE(made) << made.error().describe();
    return made ? (*made)["id"].get<std::string>() : "";
  }
  // Asks without autostart, since a check that could start the engine would make its own answer
  // true.
  bool engine_running() { return connect_engine(sandbox.options, /*autostart=*/false).ok(); }
  // Engines the commands started are stopped with the sandbox.
  void TearDown() override { (void)sandbox.connect(/*autostart=*/false); }

  // Must stay the first member: the fault switch and the bench are both built from it, and members
  // are destroyed in reverse order, so it outlives them.
  test::EngineSandbox sandbox;
  test::FaultSwitch faults{sandbox.dir()};
  CommandBench bench{frame_table(), test::with_own_library(sandbox)};
};

TEST_F(CommandFrame, ArgumentErrorsStopBeforeTheEngine) {
  auto answer = bench.call("rename_skill", json::object());
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->text, "command rename_skill missing required key request");
  // Sent as raw text because a json object cannot hold the key id twice; building it as a value
  // would lose the duplicate before the command saw it.
  answer = bench.call_text("rename_skill", R"({"request": {"id": "a", "id": "b", "name": "c"}})");
  EXPECT_EQ(answer->text, "invalid args `request` for command `rename_skill`: duplicate field `id`");
  // Holds only because this test creates no skill: nothing but a command could have started an
  // engine here.
  EXPECT_FALSE(engine_running());
  EXPECT_EQ(bench.shell.log(), (std::vector<std::string>{"answer error", "answer error"}));
}

TEST_F(CommandFrame, AChangeIsAnnouncedBeforeTheAnswer) {
  const std::string id = create_skill("Release notes");
  auto answer = bench.call("rename_skill", {{"request", {id, "Changelog"}}});  // the array form
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->ok) << answer->text;
  EXPECT_TRUE(answer->value().contains("id")) << answer->text;
  // The log keeps order, so this proves that the event went out before the page had its answer,
  // and that there was exactly one of each.
  EXPECT_EQ(bench.shell.log(),
            (std::vector<std::string>{R"(event corvane://updated {"reason":"library.rename"})", "answer ok"}));

  // A read answers with the engine's result as it came and announces nothing.
  bench.shell.clear();
  // The read uses the id from the rename's answer, so it doesn't depend on the id surviving a
  // change of name.
  const std::string renamed = answer->value()["id"];
  answer = bench.call("read_skill", {{"id", renamed}});
  ASSERT_TRUE(answer->ok) << answer->text;
  EXPECT_TRUE(answer->value()["text"].is_string()) << answer->text;
  EXPECT_EQ(bench.shell.log(), (std::vector<std::string>{"answer ok"}));
}

TEST_F(CommandFrame, FailuresAnswerWithOneSentenceAndAnnounceNothing) {
  const std::string id = create_skill("Notes");
  // An empty sentence means that only the failure itself is checked. In the other cases the code
  // decides first: "busy" hides its message "locked", while "internal" lets " Disk full " through,
  // trimmed and closed with a full stop.
  struct Case {
    std::string command;
    json args;
    json rules;  // the engine's misbehaviour
    std::string sentence;
  } cases[] = {
      {"rename_skill", {{"request", {{"id", id}, {"name", "X"}}}},
       json::array({{{"method", "library.rename"}, {"error", {{"code", "busy"}, {"message", "locked"}}}}}),
       "Corvane is finishing another step. Try again in a moment."},
      {"rename_skill", {{"request", {{"id", id}, {"name", "X"}}}},
       json::array({{{"method", "library.rename"}, {"error", {{"code", "internal"}, {"message", " Disk full "}}}}}),
       "Disk full."},
      {"rename_skill", {{"request", {{"id", id}, {"name", "X"}}}},
       json::array({{{"method", "library.rename"}, {"garbage", "{\"id\": 1"}}}),
       "Corvane received an unexpected answer. Update Corvane and try again."},
      {"read_skill", {{"id", "missing"}}, json::array(), ""},  // the engine's own refusal, worded
      // The work fell over: the command's fixed sentence, whatever happened inside.
      {"broken", json::object(), json::array(), "Corvane couldn't reach the sync engine."},
      {"own_sentence", json::object(), json::array(), "That skill is too large to save."},
  };
  for (auto& c : cases) {
    // Set for every case, including those with an empty array, so each states its own engine
    // behaviour before the call.
    faults.set(c.rules);
    bench.shell.clear();
    auto answer = bench.call(c.command, c.args);
    ASSERT_TRUE(answer) << c.command;
    EXPECT_FALSE(answer->ok) << c.command << ": " << answer->text;
    if (!c.sentence.empty()) {
      EXPECT_EQ(answer->text, c.sentence) << c.command;
    }
    // Four of these cases use rows marked Emits::Updated, yet the log holds the answer alone: the
    // mark takes effect only when the work succeeds.
    EXPECT_EQ(bench.shell.log(), (std::vector<std::string>{"answer error"})) << c.command;
  }
}

TEST_F(CommandFrame, AnEngineThatCannotBeFoundIsNotAFailedTask) {
  // Both settings are needed: the first names an engine that isn't there, the second leaves PATH
  // with only the sandbox directory, so an installed engine can't be picked up instead.
  test::ScopedEnv no_engine("CORVANE_ENGINE_BIN", sandbox.dir() / "no-such-engine");
  test::ScopedEnv no_path("PATH", sandbox.dir().path());
  auto answer = bench.call("read_skill", {{"id", "x"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, "Corvane couldn't find the sync engine on this computer. Reinstall Corvane to fix it.");
}

TEST_F(CommandFrame, AtOnceCommandsRunOnTheCallingThread) {
  // The bench's caller is this thread; an at-once command answers before dispatch returns.
  std::atomic<bool> answered{false};
  CommandTable t = frame_table();
  WorkerPool pool;
  // A dispatcher of the test's own, with a pool at hand, so that answering on this thread is the
  // command's choice and not for want of workers.
  Dispatcher d(t, bench.state, bench.shell, pool);
  std::string text;
  ASSERT_TRUE(d.dispatch_command({"main", "window_label", "{}", Reply([&](bool, std::string s) {
                                    text = std::move(s);
                                    answered = true;
                                  })}));
  // Checked without waiting: an answer still on its way from a worker could leave the flag false
  // here.
  EXPECT_TRUE(answered);
  EXPECT_EQ(text, "\"main\"");
}

TEST(WorkerPool, GrowsWhileEveryWorkerWaitsAndFinishesQueuedTasks) {
  std::atomic<int> running{0}, done{0};
  std::promise<void> release;
  // Each task holds its own copy of the shared future, so a single set_value lets all five go.
  std::shared_future<void> gate = release.get_future().share();
  {
    WorkerPool pool(3, std::chrono::milliseconds(50));
    for (int i = 0; i < 5; ++i)
      pool.submit([&, gate] {
        ++running;
        gate.wait();
        ++done;
      });
    ASSERT_TRUE(test::eventually([&] { return running == 3; }));  // three at once, two wait their turn
    EXPECT_EQ(pool.workers(), 3u);
    // Has to come before the pool's scope ends, because the pool finishes its tasks on destruction
    // and they are blocked on this gate.
    release.set_value();
  }
  // Read after the pool is gone: 5 means the two tasks that never had a worker at first were run,
  // not dropped.
  EXPECT_EQ(done, 5);
}

TEST(WorkerPool, IdleWorkersLeave) {
  WorkerPool pool(4, std::chrono::milliseconds(20));
  std::atomic<int> done{0};
  pool.submit([&] { ++done; });
  // Both conditions are needed, since the count may also be 0 before the first worker has started.
  ASSERT_TRUE(test::eventually([&] { return done == 1 && pool.workers() == 0; }));
  pool.submit([&] { ++done; });  // a new worker comes for new work
  EXPECT_TRUE(test::eventually([&] { return done == 2; }));
}

}  // namespace
}  // namespace corvane::commands
