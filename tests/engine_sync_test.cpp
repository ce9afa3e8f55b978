// The stand-in engine's sync: two profiles that share one account store behave like two computers
// on one account. Driven over the real protocol with the real engine, checked on disk.
#include <gtest/gtest.h>

#include <set>

#include "engine_client.hpp"
#include "engine_in_process.hpp"
#include "engine_sign_in.hpp"
#include "fs/fsutil.hpp"
#include "support.hpp"
#include "text/encoding.hpp"
#include "text/stamps.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::Answer;
using test::EngineSandbox;

std::string skill_md(const std::string& name, const std::string& body) {
  return "---\nname: " + name + "\ndescription: Checks lint\n---\n\n" + body + "\n";
}

// One profile: its own state directory and library home, an engine of its own.
struct Computer : test::EngineCalls {
  RpcOptions options;
  std::string home;

  std::string skills() const { return home + "/.agents/skills"; }
  json skill_by_name(const std::string& folder) {
    const json list = ok("library.list");
    for (auto& s : list["skills"])
      if (s["installName"] == folder) return s;
    return json();
  }
  std::string text(const std::string& folder) { return test::read_file(skills() + "/" + folder + "/SKILL.md"); }
  void save(const std::string& id, const std::string& text) {
    const std::string revision = ok("library.read", {{"id", id}})["revision"];
    ok("library.save", {{"id", id}, {"text", text}, {"expectedRevision", revision}});
  }
  json sync_entry(const std::string& skill_id) {
    const json status = ok("status.snapshot");
    for (auto& e : status["sync"]["skills"])
      if (e["skillId"] == skill_id) return e;
    return json();
  }
};

class TwoComputers : public ::testing::Test {
 protected:
  void SetUp() override {
    store = box.dir() / "account";
    store_env_.emplace("CORVANE_ACCOUNT_STORE", store);
    faults_env_.emplace("CORVANE_ENGINE_FAULTS", faults());  // no rules until a test writes some
    for (Computer* c : {&laptop, &desk}) start(*c, c == &laptop ? "laptop" : "desk");
    // Both computers sign in to one account.
    const std::string account = test::sign_in(*laptop.conn, "laptop");
    test::sign_in(*desk.conn, "desk", account);
  }

  void start(Computer& c, const std::string& profile) {
    c.name = profile;
    c.options = box.options;
    c.options.profile = profile;
    c.options.state_dir = box.dir() / (profile + "-state");
    c.home = box.dir() / (profile + "-home");
    c.options.library_home = c.home;
    fs::create_directories(c.home + "/.claude");
    auto conn = connect_engine(c.options, true);
    ASSERT_TRUE(conn) << conn.error().describe();
    box.pids.push_back(conn->welcome.host_pid);
    c.conn.emplace(std::move(conn).value());
  }

  // Creates a skill on `c` and sends it to the account; its account id.
  std::string enroll(Computer& c, const std::string& name, const std::string& body = "Run the linter.") {
    const std::string id = c.ok("library.create", {{"name", name}, {"text", skill_md(name, body)}, {"agents", {"claude"}}})["id"];
    json review = c.ok("review.enroll", {{"localId", id}});
    return c.ok("operation.apply", {{"reviewToken", review["reviewToken"]}})["skillId"];
  }

  // A skill on both computers, then edited on both before either synced: a conflict on `desk`.
  std::string conflict(const std::string& name) {
    const std::string skill_id = enroll(laptop, name, "first");
    desk.ok("sync.once");
    laptop.save(laptop.skill_by_name(name)["id"], skill_md(name, "from the laptop"));
    desk.save(desk.skill_by_name(name)["id"], skill_md(name, "from the desk"));
    laptop.ok("sync.once");
    desk.ok("sync.once");
    return skill_id;
  }

  std::string faults() const { return box.dir() / "faults.json"; }

  EngineSandbox box;
  std::string store;
  Computer laptop, desk;

 private:
  std::optional<test::ScopedEnv> store_env_, faults_env_;
};

TEST_F(TwoComputers, APassCutShortAfterItsPushKnowsTheAccountsVersionForItsOwn) {
  enroll(laptop, "lint", "first");
  laptop.save(laptop.skill_by_name("lint")["id"], skill_md("lint", "edited"));
  // The laptop's engine ends right after the account took its change, before it noted so.
  test::write_file(faults(), R"({"rules": [{"on": "sync", "method": "pushed", "times": 1, "exit": 9}]})");
  ASSERT_TRUE(write_frame(laptop.conn->socket.get(), {{"id", 99}, {"method", "sync.once"}, {"params", json::object()}}));
  EXPECT_FALSE(laptop.conn->inbox.read(laptop.conn->socket.get()));
  // Edited again meanwhile; the next engine's pass sends that on, with no conflict with itself.
  test::write_file(laptop.skills() + "/lint/SKILL.md", skill_md("lint", "edited again"));
  laptop.conn.reset();
  auto again = connect_engine(laptop.options, true);
  ASSERT_TRUE(again) << again.error().describe();
  box.pids.push_back(again->welcome.host_pid);
  laptop.conn.emplace(std::move(again).value());
  EXPECT_EQ(laptop.ok("sync.once")["conflicts"], 0);
  desk.ok("sync.once");
  EXPECT_EQ(desk.text("lint"), skill_md("lint", "edited again"));
}

TEST_F(TwoComputers, AnEditOnOneComputerArrivesOnTheOther) {
  const std::string local_id =
      laptop.ok("library.create", {{"name", "lint-helper"}, {"text", skill_md("lint-helper", "first")}, {"agents", {"claude"}}})["id"];
  laptop.ok("library.saveFile", {{"id", local_id}, {"path", "scripts/run.sh"}, {"text", "#!/bin/sh\n"}});

  // The upload is staged first: nothing reaches the account before it is applied.
  json review = laptop.ok("review.enroll", {{"localId", local_id}});
  EXPECT_EQ(review["kind"], "enroll");
  EXPECT_EQ(review["localId"], local_id);
  EXPECT_TRUE(review["sensitive"].is_null());
  EXPECT_EQ(review["files"].size(), 2u);
  EXPECT_EQ(review["files"][0]["path"], "SKILL.md");
  EXPECT_EQ(review["totalBytes"], skill_md("lint-helper", "first").size() + 10);
  EXPECT_GT(review["expiresAt"].get<std::int64_t>(), engine::stamps::now_ms() / 1000);
  EXPECT_EQ(desk.ok("status.snapshot")["sync"]["cloud"], json::array());

  json applied = laptop.ok("operation.apply", {{"reviewToken", review["reviewToken"]}});
  const std::string skill_id = applied["skillId"];
  EXPECT_EQ(laptop.skill_by_name("lint-helper")["cloudSkillId"], skill_id);
  EXPECT_EQ(laptop.sync_entry(skill_id)["status"], "installed");
  EXPECT_EQ(laptop.refused("review.enroll", {{"localId", local_id}}), "already_synced");

  // The other computer sees it in the account, and receives it on its next pass.
  json cloud = desk.ok("status.snapshot")["sync"]["cloud"];
  ASSERT_EQ(cloud.size(), 1u);
  EXPECT_EQ(cloud[0], (json{{"skillId", skill_id}, {"displayName", "lint-helper"}, {"link", nullptr}, {"state", "active"}}));
  const auto cursor = desk.ok("status.snapshot")["eventCursor"].get<std::uint64_t>();
  json pass = desk.ok("sync.once");
  EXPECT_EQ(pass["changed"], json::array({skill_id}));
  EXPECT_GT(desk.ok("status.snapshot")["eventCursor"].get<std::uint64_t>(), cursor);
  json received = desk.skill_by_name("lint-helper");
  EXPECT_EQ(received["cloudSkillId"], skill_id);
  EXPECT_EQ(received["agents"], json::array({"claude"}));
  EXPECT_EQ(desk.text("lint-helper"), skill_md("lint-helper", "first"));
  EXPECT_TRUE(fs::status(desk.skills() + "/lint-helper/scripts/run.sh").permissions() != fs::perms::none);
  json entry = desk.sync_entry(skill_id);
  EXPECT_EQ(entry["status"], "installed");
  EXPECT_EQ(entry["local"], (json{{"localId", received["id"]}, {"root", desk.skills()}, {"name", "lint-helper"}}));
  EXPECT_GT(desk.ok("status.snapshot")["sync"]["lastCompletedAt"].get<std::int64_t>(), 0);

  // An edit on the laptop goes up with its pass and comes down with the desk's.
  laptop.save(local_id, skill_md("lint-helper", "second"));
  EXPECT_EQ(laptop.ok("sync.once")["changed"], json::array({skill_id}));
  EXPECT_EQ(laptop.ok("sync.once")["changed"], json::array());  // nothing further to send
  desk.ok("sync.once");
  EXPECT_EQ(desk.text("lint-helper"), skill_md("lint-helper", "second"));

  // And back the other way; each version names the computer it came from.
  desk.save(received["id"], skill_md("lint-helper", "third"));
  desk.ok("sync.once");
  laptop.ok("sync.once");
  EXPECT_EQ(laptop.text("lint-helper"), skill_md("lint-helper", "third"));
  json history = laptop.ok("sync.history", {{"skillId", skill_id}})["revisions"];
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0]["current"], true);
  // The names the computers registered when they signed in, as the account's list of computers has them.
  EXPECT_EQ(history[0]["deviceName"], "desk's computer");
  EXPECT_EQ(history[1]["deviceName"], "laptop's computer");
  std::set<std::string> listed;
  const json devices = laptop.ok("devices.list");
  for (const auto& d : devices["items"]) listed.insert(d["name"].get<std::string>());
  EXPECT_EQ(listed, (std::set<std::string>{"desk's computer", "laptop's computer"})) << devices.dump();
  EXPECT_EQ(history[1]["summary"], "Edited SKILL.md");
  EXPECT_EQ(history[2]["summary"], "Started syncing");
  EXPECT_GE(history[0]["createdAt"], history[1]["createdAt"]);
}

TEST_F(TwoComputers, AConflictIsSettledEitherWay) {
  for (const std::string choice : {"account", "candidate"}) {
    SCOPED_TRACE(choice);
    const std::string name = "skill-" + choice;
    const std::string skill_id = conflict(name);
    EXPECT_EQ(desk.sync_entry(skill_id)["status"], "conflict");
    EXPECT_EQ(desk.text(name), skill_md(name, "from the desk"));  // nothing overwritten

    json conflicts = desk.ok("sync.conflicts", {{"skillId", skill_id}})["conflicts"];
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0]["summary"], "Edited SKILL.md on two computers");
    EXPECT_EQ(conflicts[0]["deviceName"], "laptop's computer");
    const std::string conflict_id = conflicts[0]["conflictId"];

    json review = desk.ok("review.conflict", {{"skillId", skill_id}, {"conflictId", conflict_id}});
    EXPECT_EQ(review["kind"], "conflict");
    EXPECT_EQ(review["skillId"], skill_id);
    EXPECT_EQ(review["conflictId"], conflict_id);
    EXPECT_EQ(review["canUseAccount"], true);
    EXPECT_EQ(review["candidateIsLocal"], true);
    EXPECT_TRUE(review["link"].is_null());
    ASSERT_EQ(review["changes"].size(), 1u);
    EXPECT_EQ(review["changes"][0]["path"], "SKILL.md");
    EXPECT_EQ(review["changes"][0]["change"], "changed");
    // The staged file is the account's version.
    EXPECT_EQ(desk.ok("review.read", {{"reviewToken", review["reviewToken"]}, {"path", "SKILL.md"}})["text"],
              skill_md(name, "from the laptop"));
    EXPECT_EQ(desk.refused("operation.apply", {{"reviewToken", review["reviewToken"]}, {"choice", "both"}}), "invalid_params");

    json settled = desk.ok("operation.apply", {{"reviewToken", review["reviewToken"]}, {"choice", choice}});
    EXPECT_EQ(settled["resolved"], true);
    const std::string kept = choice == "account" ? "from the laptop" : "from the desk";
    EXPECT_EQ(desk.text(name), skill_md(name, kept));
    EXPECT_EQ(desk.sync_entry(skill_id)["status"], "installed");
    EXPECT_EQ(desk.ok("sync.conflicts", {{"skillId", skill_id}})["conflicts"], json::array());
    laptop.ok("sync.once");
    EXPECT_EQ(laptop.text(name), skill_md(name, kept));
    // Settled for good: another pass on either side changes nothing.
    EXPECT_EQ(desk.ok("sync.once")["changed"], json::array());
    EXPECT_EQ(laptop.ok("sync.once")["changed"], json::array());
  }
}

TEST_F(TwoComputers, TheSyncedVersionSettlesAConflict) {
  const std::string skill_id = conflict("pinned");
  const std::string conflict_id = desk.ok("sync.conflicts", {{"skillId", skill_id}})["conflicts"][0]["conflictId"];
  EXPECT_EQ(desk.refused("sync.useSyncedVersion", {{"skillId", skill_id}, {"conflictId", "conflict-0000000000000000"}}),
            "review_stale");
  EXPECT_EQ(desk.refused("sync.useSyncedVersion", {{"skillId", skill_id}, {"groupId", "g-1"}}), "unsupported");
  json answer = desk.ok("sync.useSyncedVersion", {{"skillId", skill_id}, {"conflictId", conflict_id}});
  EXPECT_EQ(answer["outcome"], "resolved");
  EXPECT_EQ(answer["message"], "Now using the synced version of pinned.");
  EXPECT_EQ(desk.text("pinned"), skill_md("pinned", "from the laptop"));
  EXPECT_EQ(desk.sync_entry(skill_id)["status"], "installed");
}

TEST_F(TwoComputers, StagedChangesWhoseSourceMovedAreRefused) {
  // A conflict whose local side changed after it was staged.
  const std::string skill_id = conflict("moving");
  const std::string conflict_id = desk.ok("sync.conflicts", {{"skillId", skill_id}})["conflicts"][0]["conflictId"];
  json review = desk.ok("review.conflict", {{"skillId", skill_id}, {"conflictId", conflict_id}});
  desk.save(desk.skill_by_name("moving")["id"], skill_md("moving", "edited again"));
  EXPECT_EQ(desk.refused("operation.apply", {{"reviewToken", review["reviewToken"]}, {"choice", "account"}}), "review_stale");
  EXPECT_EQ(desk.text("moving"), skill_md("moving", "edited again"));
  // Refused for good: the staged copy is gone.
  EXPECT_EQ(desk.refused("operation.apply", {{"reviewToken", review["reviewToken"]}, {"choice", "account"}}), "not_found");

  // The account's side moving on does the same.
  review = desk.ok("review.conflict", {{"skillId", skill_id}, {"conflictId", conflict_id}});
  laptop.save(laptop.skill_by_name("moving")["id"], skill_md("moving", "laptop again"));
  laptop.ok("sync.once");
  EXPECT_EQ(desk.refused("operation.apply", {{"reviewToken", review["reviewToken"]}, {"choice", "candidate"}}), "review_stale");

  // An upload whose skill was edited after it was staged.
  const std::string id = laptop.ok("library.create", {{"name", "late-edit"}, {"agents", json::array()}})["id"];
  json enroll = laptop.ok("review.enroll", {{"localId", id}});
  laptop.save(id, skill_md("late-edit", "changed"));
  EXPECT_EQ(laptop.refused("operation.apply", {{"reviewToken", enroll["reviewToken"]}}), "review_stale");
  EXPECT_TRUE(laptop.skill_by_name("late-edit")["cloudSkillId"].is_null());

  // Tokens are checked for their form before anything is looked up.
  EXPECT_EQ(laptop.refused("operation.apply", {{"reviewToken", "../../etc"}}), "not_found");
  EXPECT_EQ(laptop.refused("review.read", {{"reviewToken", enroll["reviewToken"]}, {"path", "SKILL.md"}}), "not_found");
}

TEST_F(TwoComputers, StoppingIncludingAndRemovingASkillHere) {
  const std::string skill_id = enroll(laptop, "shared");
  desk.ok("sync.once");
  const std::string desk_id = desk.skill_by_name("shared")["id"];

  // Stopped: the desk keeps its copy as a separate skill and no longer receives the account's.
  EXPECT_EQ(desk.ok("sync.stop", {{"skillId", skill_id}})["localId"], desk_id);
  EXPECT_TRUE(desk.skill_by_name("shared")["cloudSkillId"].is_null());
  json entry = desk.sync_entry(skill_id);
  EXPECT_EQ(entry["status"], "available");
  EXPECT_EQ(entry["excluded"], true);
  EXPECT_TRUE(entry["local"].is_null());
  laptop.save(laptop.skill_by_name("shared")["id"], skill_md("shared", "newer"));
  laptop.ok("sync.once");
  desk.ok("sync.once");
  EXPECT_EQ(desk.text("shared"), skill_md("shared", "Run the linter."));
  EXPECT_EQ(desk.ok("library.list")["skills"].size(), 1u);

  // Included again: refused while the separate copy holds the name, received once it doesn't.
  EXPECT_EQ(desk.refused("sync.include", {{"skillId", skill_id}}), "name_taken");
  desk.ok("library.rename", {{"id", desk_id}, {"name", "shared-copy"}});
  json included = desk.ok("sync.include", {{"skillId", skill_id}});
  EXPECT_EQ(desk.text("shared"), skill_md("shared", "newer"));
  EXPECT_EQ(desk.skill_by_name("shared")["cloudSkillId"], skill_id);
  EXPECT_EQ(included["localId"], desk.skill_by_name("shared")["id"]);

  // Removed here: into Recently Removed; the account keeps it.
  json removed = desk.ok("sync.removeLocal", {{"skillId", skill_id}});
  EXPECT_FALSE(fs::exists(desk.skills() + "/shared"));
  EXPECT_EQ(desk.ok("library.removed")["items"][0]["removedId"], removed["removedId"]);
  EXPECT_EQ(desk.sync_entry(skill_id)["excluded"], true);
  EXPECT_EQ(laptop.ok("sync.history", {{"skillId", skill_id}})["revisions"].size(), 2u);

  // A synced skill removed in the library, outside sync, stops being received the same way.
  laptop.ok("library.remove", {{"id", laptop.skill_by_name("shared")["id"]}});
  laptop.ok("sync.once");
  EXPECT_EQ(laptop.sync_entry(skill_id)["excluded"], true);
  laptop.ok("sync.once");
  EXPECT_FALSE(fs::exists(laptop.skills() + "/shared"));

  EXPECT_EQ(desk.refused("sync.stop", {{"skillId", "cs-0000000000000000"}}), "not_found");
}

TEST_F(TwoComputers, HistoryIsReadComparedRestoredAndPruned) {
  const std::string skill_id = enroll(laptop, "versions", "one");
  const std::string id = laptop.skill_by_name("versions")["id"];
  laptop.save(id, skill_md("versions", "two"));
  laptop.ok("sync.once");
  laptop.ok("library.saveFile", {{"id", id}, {"path", "notes.txt"}, {"text", "n"}});
  laptop.ok("sync.once");
  json revisions = laptop.ok("sync.history", {{"skillId", skill_id}})["revisions"];
  ASSERT_EQ(revisions.size(), 3u);
  EXPECT_EQ(revisions[0]["summary"], "Added notes.txt");
  const std::string first = revisions[2]["revisionId"];
  const std::string second = revisions[1]["revisionId"];

  // A manifest without a path; a file with one.
  EXPECT_EQ(laptop.ok("sync.revision.read", {{"skillId", skill_id}, {"revisionId", first}})["files"],
            json::array({{{"path", "SKILL.md"}, {"size", skill_md("versions", "one").size()}}}));
  json file = laptop.ok("sync.revision.read", {{"skillId", skill_id}, {"revisionId", first}, {"path", "SKILL.md"}});
  EXPECT_EQ(file["text"], skill_md("versions", "one"));
  EXPECT_EQ(file["complete"], true);
  EXPECT_EQ(file["sha256"], engine::text::sha256_hex(skill_md("versions", "one")));
  EXPECT_EQ(laptop.refused("sync.revision.read", {{"skillId", skill_id}, {"revisionId", first}, {"path", ""}}), "not_found");

  // Compared with this computer's copy, which has one more edit that isn't sent yet.
  laptop.ok("library.saveFile", {{"id", id}, {"path", "extra.md"}, {"text", "x"}});
  json compared = laptop.ok("sync.compare", {{"skillId", skill_id}, {"from", first}, {"to", "local"}});
  EXPECT_EQ(compared["from"], first);
  EXPECT_EQ(compared["to"], "local");
  std::map<std::string, std::string> changes;
  for (auto& c : compared["changes"]) changes[c["path"]] = c["change"];
  EXPECT_EQ(changes, (std::map<std::string, std::string>{{"SKILL.md", "changed"}, {"extra.md", "added"}, {"notes.txt", "added"}}));
  EXPECT_EQ(laptop.ok("sync.compare", {{"skillId", skill_id}})["changes"].size(), 1u);  // current version to local
  laptop.ok("sync.once");

  // Restored: a new current version; this computer's copy follows at once.
  json restored = laptop.ok("sync.restore", {{"skillId", skill_id}, {"revisionId", first}});
  EXPECT_EQ(restored["localUpdated"], true);
  EXPECT_EQ(laptop.text("versions"), skill_md("versions", "one"));
  EXPECT_FALSE(fs::exists(laptop.skills() + "/versions/notes.txt"));
  revisions = laptop.ok("sync.history", {{"skillId", skill_id}})["revisions"];
  ASSERT_EQ(revisions.size(), 5u);
  EXPECT_EQ(revisions[0]["revisionId"], restored["revisionId"]);
  EXPECT_EQ(revisions[0]["summary"].get<std::string>().rfind("Restored the version of ", 0), 0u);

  // Removed for good, never the current one.
  EXPECT_EQ(laptop.refused("sync.revision.remove", {{"skillId", skill_id}, {"revisionId", second}, {"permanent", false}}),
            "unsupported");
  laptop.ok("sync.revision.remove", {{"skillId", skill_id}, {"revisionId", second}, {"permanent", true}});
  revisions = laptop.ok("sync.history", {{"skillId", skill_id}})["revisions"];
  EXPECT_EQ(revisions.size(), 4u);
  for (auto& r : revisions) EXPECT_NE(r["revisionId"], second);
  EXPECT_EQ(laptop.refused("sync.revision.read", {{"skillId", skill_id}, {"revisionId", second}}), "not_found");
  EXPECT_EQ(laptop.refused("sync.revision.remove", {{"skillId", skill_id}, {"revisionId", revisions[0]["revisionId"]}}),
            "invalid_request");
  // The restored version still reads: removing a version keeps the contents others share.
  EXPECT_EQ(laptop.ok("sync.revision.read", {{"skillId", skill_id}, {"revisionId", first}, {"path", "SKILL.md"}})["text"],
            skill_md("versions", "one"));
  desk.ok("sync.once");
  EXPECT_EQ(desk.text("versions"), skill_md("versions", "one"));
}

TEST_F(TwoComputers, PausedSyncSendsNothing) {
  json paused = laptop.ok("sync.pause");
  EXPECT_EQ(paused["paused"], true);
  EXPECT_EQ(laptop.ok("status.snapshot")["sync"]["paused"], true);
  EXPECT_EQ(laptop.refused("sync.once"), "paused");
  laptop.ok("sync.resume");
  EXPECT_EQ(laptop.ok("status.snapshot")["sync"]["paused"], false);
  laptop.ok("sync.once");
}

TEST_F(TwoComputers, TheSignedInAccountShowsInTheSnapshot) {
  json status = laptop.ok("status.snapshot");
  EXPECT_EQ(status["account"]["signedIn"], true);
  EXPECT_EQ(status["account"]["account"]["status"], "active");
  EXPECT_TRUE(status["account"]["account"]["accountId"].is_string());
  EXPECT_EQ(status["account"]["account"], desk.ok("status.snapshot")["account"]["account"]);
  EXPECT_EQ(status["sync"]["receiving"]["enabled"], true);
  const auto& caps = laptop.conn->welcome.capabilities;
  EXPECT_EQ(std::count(caps.begin(), caps.end(), "sync.receive"), 1);
}

TEST(SyncSignedOut, SyncMethodsAskForASignIn) {
  test::ScopedEnv no_store("CORVANE_ACCOUNT_STORE", std::nullopt);
  EngineSandbox box;
  box.options.library_home = box.dir() / "home";
  auto c = box.connect();
  ASSERT_TRUE(c) << c.error().describe();
  for (const auto& [method, params] : std::vector<std::pair<std::string, json>>{
           {"sync.once", json::object()},
           {"sync.pause", json::object()},
           {"sync.history", {{"skillId", "cs-0000000000000000"}}},
           {"review.enroll", {{"localId", "skill-00"}}}}) {
    Answer a = test::call(*c, method, params);
    EXPECT_FALSE(a.ok) << method;
    EXPECT_EQ(a.code, "sign_in_required") << method;
  }
}

// Two computers, "one" and "two", each an engine in this process with a clock of the test's own
// (the scheduler's passes follow it), on the sandbox's account store, signed in to one account.
struct ClockedPair {
  engine::Settings settings;
  std::vector<std::unique_ptr<test::InProcessHost>> hosts;
  std::vector<EngineConnection> conns;
};

void start_clocked_pair(EngineSandbox& box, ClockedPair& two) {
  two.settings.account_store = box.dir() / "account";
  for (const char* profile : {"one", "two"}) {
    RpcOptions o = box.options;
    o.profile = profile;
    o.state_dir = box.dir() / (std::string(profile) + "-state");
    o.library_home = box.dir() / (std::string(profile) + "-home");
    two.hosts.push_back(std::make_unique<test::InProcessHost>(o, two.settings));
    auto c = two.hosts.back()->connect();
    ASSERT_TRUE(c) << c.error().describe();
    two.conns.push_back(std::move(c).value());
  }
  test::sign_in(two.conns[1], "two", test::sign_in(two.conns[0], "one"));
}

TEST(SyncScheduler, PassesRunWhileTheSchedulerIsOn) {
  EngineSandbox box;
  ClockedPair two;
  ASSERT_NO_FATAL_FAILURE(start_clocked_pair(box, two));
  auto& hosts = two.hosts;
  auto& conns = two.conns;
  const engine::Settings& settings = two.settings;
  Answer created = test::call(conns[0], "library.create", {{"name", "scheduled"}, {"agents", json::array()}});
  Answer review = test::call(conns[0], "review.enroll", {{"localId", created.result["id"]}});
  ASSERT_TRUE(test::call(conns[0], "operation.apply", {{"reviewToken", review.result["reviewToken"]}}).ok);
  ASSERT_TRUE(test::call(conns[1], "scheduler.set", {{"enabled", true}}).ok);
  EXPECT_TRUE(test::eventually([&] {
    hosts[1]->clock.advance(settings.sync_interval);
    return fs::exists(box.dir() / "two-home/.agents/skills/scheduled/SKILL.md");
  }));
}

// A change saved on this computer is pending until a pass sends it, and the pass comes once the
// library has been quiet for the settle time, long before the next scheduled one.
TEST(SyncScheduler, ASavedChangeIsPendingAndGoesOutOnceTheLibrarySettles) {
  EngineSandbox box;
  engine::Settings settings;
  settings.account_store = box.dir() / "account";
  RpcOptions o = box.options;
  o.library_home = box.dir() / "home";
  test::InProcessHost host(o, settings);
  auto c = host.connect();
  ASSERT_TRUE(c) << c.error().describe();
  test::sign_in(*c, "laptop");
  const std::string id = test::call(*c, "library.create", {{"name", "notes"}, {"agents", json::array()}}).result["id"];
  Answer review = test::call(*c, "review.enroll", {{"localId", id}});
  ASSERT_TRUE(test::call(*c, "operation.apply", {{"reviewToken", review.result["reviewToken"]}}).ok);
  ASSERT_TRUE(test::call(*c, "scheduler.set", {{"enabled", true}}).ok);
  const auto sync = [&] { return test::call(*c, "status.snapshot").result["sync"]; };
  const json before = sync();
  ASSERT_EQ(before["skills"].size(), 1u);
  const std::string skill_id = before["skills"][0]["skillId"];
  EXPECT_EQ(before["skills"][0]["status"], "installed");
  EXPECT_EQ(before["pending"], json::array());
  const auto head = [&] { return test::call(*c, "sync.history", {{"skillId", skill_id}}).result["revisions"].size(); };
  const auto sent_before = head();

  const std::string revision = test::call(*c, "library.read", {{"id", id}}).result["revision"];
  ASSERT_TRUE(test::call(*c, "library.save", {{"id", id}, {"text", "---\nname: notes\n---\nEdited.\n"}, {"expectedRevision", revision}}).ok);
  const json waiting = sync();
  EXPECT_EQ(waiting["skills"][0]["status"], "pending");
  EXPECT_EQ(waiting["pending"], (json::array({{{"skillId", skill_id}, {"blocked", nullptr}, {"kind", "content"}}})));

  // Only the settle time passes, far less than the scheduler's interval.
  ASSERT_LT(settings.sync_settle * 10, settings.sync_interval);
  host.clock.advance(settings.sync_settle);
  EXPECT_TRUE(test::eventually([&] { return head() > sent_before; }));
  const json sent = sync();
  EXPECT_EQ(sent["skills"][0]["status"], "installed");
  EXPECT_EQ(sent["pending"], json::array());
}

// A change another computer sent to the account arrives here soon, long before the next
// scheduled pass: the scheduler looks at the account's store every little while.
TEST(SyncScheduler, AChangeSentFromAnotherComputerArrivesBeforeTheNextScheduledPass) {
  EngineSandbox box;
  ClockedPair two;
  ASSERT_NO_FATAL_FAILURE(start_clocked_pair(box, two));
  auto& hosts = two.hosts;
  auto& conns = two.conns;
  const engine::Settings& settings = two.settings;
  const std::string id = test::call(conns[0], "library.create", {{"name", "notes"}, {"agents", json::array()}}).result["id"];
  Answer review = test::call(conns[0], "review.enroll", {{"localId", id}});
  ASSERT_TRUE(test::call(conns[0], "operation.apply", {{"reviewToken", review.result["reviewToken"]}}).ok);
  // Switching the scheduler on runs a pass, which receives the skill (and is over before the next
  // change can be sent: it holds the account while it installs).
  ASSERT_TRUE(test::call(conns[1], "scheduler.set", {{"enabled", true}}).ok);
  const fs::path received = box.dir() / "two-home/.agents/skills/notes/SKILL.md";
  ASSERT_TRUE(test::eventually([&] { return fs::exists(received); }));

  const std::string text = "---\nname: notes\n---\nEdited on one.\n";
  const std::string revision = test::call(conns[0], "library.read", {{"id", id}}).result["revision"];
  ASSERT_TRUE(test::call(conns[0], "library.save", {{"id", id}, {"text", text}, {"expectedRevision", revision}}).ok);
  ASSERT_TRUE(test::call(conns[0], "sync.once").ok);

  // The second computer's time moves a little at a time and never as far as its next scheduled pass.
  ASSERT_LT(settings.watch * 5, settings.sync_interval);
  auto moved = std::chrono::milliseconds(0);
  EXPECT_TRUE(test::eventually([&] {
    if (moved + settings.watch < settings.sync_interval) {
      hosts[1]->clock.advance(settings.watch);
      moved += settings.watch;
    }
    return test::read_file(received) == text;
  }));
}

}  // namespace
}  // namespace corvane
