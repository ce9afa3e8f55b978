// The live-editing room against real engines: two people (two profiles, one service folder) get
// tickets from their own engines and edit through scripted Node peers (real ws, yjs, y-protocols)
// over wss://127.0.0.1 with the build's certificate. The room follows the stored group skill every
// 50 ms here; every wait is for a message of the room, never for a span of time.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

#include "engine_client.hpp"
#include "engine_sign_in.hpp"
#include "fs/fsutil.hpp"
#include "fs/json_file.hpp"
#include "live_peer_process.hpp"
#include "rpc/request.hpp"
#include "support.hpp"
#include "text/encoding.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::EngineSandbox;
using test::ScopedEnv;

constexpr auto kWait = std::chrono::seconds(15);

// A Node process running the scripted peer; it can hold several named connections ("as").
class Peer {
 public:
  Peer()
      : process_([this](json event) {
          std::lock_guard lock(mu_);
          events_.push_back({std::move(event), false});
          cv_.notify_all();
        }) {
    wait("main", "ready");  // Node has loaded its modules: commands from now on act at once
  }

  void send(const json& command) { process_.send(command); }
  void send(const std::string& as, json command) {
    command["as"] = as;
    send(command);
  }

  // The first event of connection `as` named `ev` that no wait took yet and that `match` accepts.
  // `within` bounds the wait for a step that moves a lot of data (on a busy machine it takes long).
  json wait(const std::string& as, const std::string& ev, const std::function<bool(const json&)>& match = {},
            std::chrono::seconds within = kWait) {
    std::unique_lock lock(mu_);
    json found;
    const bool ok = cv_.wait_for(lock, within, [&] {
      for (auto& [event, taken] : events_)
        if (!taken && event.value("as", "") == as && event.value("ev", "") == ev && (!match || match(event))) {
          taken = true;
          found = event;
          return true;
        }
      return false;
    });
    if (!ok) {
      std::string seen;
      for (const auto& [event, taken] : events_)
        if (event.value("as", "") == as) seen += event.dump() + "\n";
      ADD_FAILURE() << as << " never saw " << ev << "; it saw:\n" << seen;
    }
    return found;
  }
  json wait_text(const std::string& as, const std::string& text) {
    return wait(as, "text", [&](const json& e) { return e["text"] == text; });
  }
  // Connects `as` to `url` and waits until its document is in step with the room.
  json join(const std::string& as, const std::string& url) {
    send(as, {{"cmd", "connect"}, {"url", url}});
    json hello = wait(as, "hello");
    wait(as, "synced");
    return hello;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<json, bool>> events_;
  test::LivePeerProcess process_;  // last, so its reader thread has ended before the events go
};

struct Person : test::EngineCalls {
  RpcOptions options;
  std::string account;
};

class LiveRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    start(ada, "ada");
    start(bo, "bo");
    ada.account = test::sign_in(*ada.conn, "Ada");
    bo.account = test::sign_in(*bo.conn, "Bo");
    for (Person* p : {&ada, &bo}) test::approve_grant(*p->conn, "groupEditing");
    test::approve_grant(*ada.conn, "groupManagement");
    group = ada.ok("groups.create", {{"name", "Platform"}, {"visibility", "private"}, {"follow", true}})["group"]["groupId"];
    skill = ada.ok("groups.skill.create", {{"groupId", group}, {"name", "Deploy Guide"}, {"description", "How we ship"}})["skillId"];
    const std::string url = ada.ok("groups.invites.create", {{"groupId", group}, {"role", "publisher"}})["acceptUrl"];
    auto page = test::http("GET", url);
    ASSERT_EQ(page.status, 200) << page.body;
    auto joined = test::http("POST", url.substr(0, url.find('?')),
                             "key=" + test::field_value(page.body, "key") + "&account=" + bo.account + "&action=accept");
    ASSERT_NE(joined.body.find("is now in"), std::string::npos) << joined.body;
  }

  void start(Person& p, const std::string& profile) {
    p.name = profile;
    p.options = box.options;
    p.options.profile = profile;
    p.options.state_dir = box.dir() / (profile + "-state");
    p.options.library_home = box.dir() / (profile + "-home");
    auto conn = connect_engine(p.options, true);
    ASSERT_TRUE(conn) << conn.error().describe();
    box.pids.push_back(conn->welcome.host_pid);
    p.conn.emplace(std::move(conn).value());
  }

  json ticket(Person& p, const std::string& file) {
    json t = p.ok("groups.live.ticket", {{"groupId", group}, {"skillId", skill}, {"file", file}});
    EXPECT_EQ(t["live"], true) << t.dump();
    return t;
  }
  std::string url(Person& p, const std::string& file) { return ticket(p, file).value("wsPath", ""); }

  // Stores `text` as `file` through `p`'s engine, as the workspace's save does; the new head.
  json write(Person& p, const std::string& file, const std::string& text) {
    json t = ticket(p, file);
    return p.ok("groups.skill.editFile", {{"groupId", group},
                                          {"skillId", skill},
                                          {"path", file},
                                          {"contentBase64", engine::text::base64_encode(text)},
                                          {"expectedVersion", t["version"]},
                                          {"expectedRevisionId", t["revisionId"]},
                                          {"membershipVersion", t["membershipVersion"]},
                                          {"expectedVisibility", t["visibility"]}})["head"];
  }

  std::string live_dir() const { return box.dir() / "service/live"; }

  // Set before the sandbox starts the engines, which hand them to the room server.
  ScopedEnv tls_{"CORVANE_LIVE_TLS_DIR", std::string(CORVANE_TEST_LIVE_TLS)};
  ScopedEnv poll_{"CORVANE_LIVE_POLL_MS", std::string("50")};
  ScopedEnv idle_{"CORVANE_LIVE_IDLE_MS", std::string("60000")};
  EngineSandbox box;
  Person ada, bo;
  std::string group, skill;
};

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  const auto at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST_F(LiveRoom, ATicketOpensTheRoomOnceForItsOwnFile) {
  EXPECT_TRUE(has_capability(ada.conn->welcome.capabilities, "groups.live"));
  const std::string first = url(ada, "SKILL.md");
  ASSERT_TRUE(starts_with(first, "wss://127.0.0.1:")) << first;
  EXPECT_NE(first.find("/live/v1/groups/" + group + "/skills/" + skill + "/room?file=SKILL.md&ticket="), std::string::npos);
  const json record = engine::fsx::read_json(live_dir() + "/room.json");
  ASSERT_TRUE(record.is_object());
  EXPECT_TRUE(starts_with(first, record.value("url", "?") + "/")) << record.dump();
  EXPECT_EQ(fs::status(live_dir() + "/room.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  Peer peer;
  json hello = peer.join("ada", first);
  EXPECT_TRUE(starts_with(hello["you"], "c-"));
  EXPECT_EQ(hello["file"]["gone"], false);
  EXPECT_EQ(hello["file"]["dirty"], false);
  EXPECT_EQ(hello["file"]["behind"], nullptr);
  EXPECT_EQ(hello["file"]["eol"], "\n");
  EXPECT_EQ(hello["people"].size(), 1u);

  // The other person joins from the other engine: both are listed, each with a colour of their own.
  json bo_hello = peer.join("bo", url(bo, "SKILL.md"));
  ASSERT_EQ(bo_hello["people"].size(), 2u);
  json people = peer.wait("ada", "people")["people"];
  ASSERT_EQ(people.size(), 2u);
  EXPECT_EQ(people[0]["person"], ada.account);
  EXPECT_EQ(people[0]["name"], "Ada");
  EXPECT_EQ(people[1]["person"], bo.account);
  EXPECT_EQ(people[1]["name"], "Bo");
  EXPECT_EQ(people[1]["file"], "SKILL.md");
  EXPECT_NE(people[0]["colour"], people[1]["colour"]);

  // What the room cannot read is dropped, and the connection goes on.
  for (const char* junk : {"{not json", R"({"type":"nope"})", R"({"type":"open","epoch":42})", "[]"})
    peer.send("ada", {{"cmd", "raw"}, {"text", junk}});
  peer.send("ada", {{"cmd", "raw"}, {"text", "ping"}});
  peer.wait("ada", "pong");

  // Refused before the upgrade: a used ticket, one for another file, an expired one.
  peer.send("again", {{"cmd", "connect"}, {"url", first}});
  EXPECT_EQ(peer.wait("again", "refused")["status"], 401);
  peer.send("elsewhere", {{"cmd", "connect"}, {"url", replaced(url(ada, "SKILL.md"), "file=SKILL.md", "file=other.md")}});
  EXPECT_EQ(peer.wait("elsewhere", "refused")["status"], 401);
  const std::string late = url(bo, "SKILL.md");
  json tickets = engine::fsx::read_json(live_dir() + "/tickets.json");
  for (auto& t : tickets["tickets"]) t["expiresAt"] = 1;
  ASSERT_TRUE(engine::fsx::write_json(live_dir() + "/tickets.json", tickets, 0600));
  peer.send("late", {{"cmd", "connect"}, {"url", late}});
  EXPECT_EQ(peer.wait("late", "refused")["status"], 401);

  // A path the room could not name people by is not edited live.
  json spaced = ada.ok("groups.live.ticket", {{"groupId", group}, {"skillId", skill}, {"file", "my notes.md"}});
  EXPECT_EQ(spaced["live"], false);
  EXPECT_EQ(spaced["reason"], "path");
  EXPECT_FALSE(spaced.contains("wsPath"));
}

struct EditCase {
  const char* name;
  std::string start;
  json ada, bo;                      // each a list of peer commands, run together
  std::vector<std::string> results;  // what both must end with (several where the order is open)
};

TEST_F(LiveRoom, ConcurrentEditsConverge) {
  const auto insert = [](int at, const std::string& text) { return json{{"cmd", "insert"}, {"index", at}, {"text", text}}; };
  const auto erase = [](int at, int n) { return json{{"cmd", "delete"}, {"index", at}, {"length", n}}; };
  const std::vector<EditCase> cases = {
      {"different lines", "one\ntwo\nthree\n", {insert(0, "A: ")}, {insert(7, "!")}, {"A: one\ntwo!\nthree\n"}},
      {"a deletion and typing after it", "one\ntwo\nthree\n", {erase(4, 4)}, {insert(14, "four\n")}, {"one\nthree\nfour\n"}},
      {"next to an emoji", "a\xF0\x9F\x98\x80" "b", {insert(3, "X")}, {erase(0, 1)}, {"\xF0\x9F\x98\x80X" "b"}},
      {"around an emoji", "a\xF0\x9F\x98\x80" "b", {insert(1, "<")}, {insert(3, ">")}, {"a<\xF0\x9F\x98\x80>b"}},
      {"the same place", "x", {insert(1, "A")}, {insert(1, "B")}, {"xAB", "xBA"}},
      {"overlapping deletions", "abcdef", {erase(1, 3)}, {erase(2, 3)}, {"af"}},
  };
  Peer peer;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = "cases/case-" + std::to_string(++n) + ".md";
    const std::string a = "ada" + std::to_string(n), b = "bo" + std::to_string(n);
    write(ada, file, c.start);
    EXPECT_EQ(peer.join(a, url(ada, file))["file"]["gone"], false);
    peer.join(b, url(bo, file));
    peer.send(a, {{"cmd", "text"}});
    EXPECT_EQ(peer.wait(a, "text")["text"], c.start);
    json batch = json::array();
    for (const auto& [who, cmds] : {std::pair{a, c.ada}, std::pair{b, c.bo}})
      for (json cmd : cmds) {
        cmd["as"] = who;
        batch.push_back(cmd);
      }
    peer.send({{"cmd", "batch"}, {"commands", batch}});
    const auto accepted = [&](const json& e) {
      return std::find(c.results.begin(), c.results.end(), e["text"].get<std::string>()) != c.results.end();
    };
    const std::string seen_by_ada = peer.wait(a, "text", accepted).value("text", "?");
    const std::string seen_by_bo = peer.wait(b, "text", accepted).value("text", "!");
    EXPECT_EQ(seen_by_ada, seen_by_bo);
    peer.send(a, {{"cmd", "close"}});
    peer.send(b, {{"cmd", "close"}});
    peer.wait(a, "close");
    peer.wait(b, "close");
  }
}

TEST_F(LiveRoom, ASaveStoresTheMergedTextAndEveryoneFollowsTheNewVersion) {
  write(ada, "guide.md", "Intro\n");
  write(ada, "other.md", "Other\n");
  Peer peer;
  peer.join("ada", url(ada, "guide.md"));
  peer.join("bo", url(bo, "guide.md"));
  const json other = peer.join("bo-other", url(bo, "other.md"))["file"];
  peer.send("ada", {{"cmd", "insert"}, {"index", 0}, {"text", "Ada was here. "}});
  peer.wait_text("bo", "Ada was here. Intro\n");
  peer.send("bo", {{"cmd", "insert"}, {"index", 20}, {"text", "Bo too.\n"}});
  const std::string merged = "Ada was here. Intro\nBo too.\n";
  peer.wait_text("ada", merged);
  peer.wait("ada", "file", [](const json& e) { return e["file"]["dirty"] == true; });

  peer.send("ada", {{"cmd", "save"}, {"id", "save-1"}});
  EXPECT_EQ(peer.wait("ada", "saving")["text"], merged);
  const json head = write(ada, "guide.md", merged);
  const auto saved = [&](const json& e) {
    return e["file"]["version"] == head["version"] && e["file"]["revisionId"] == head["currentRevisionId"];
  };
  for (const char* who : {"ada", "bo"}) {
    SCOPED_TRACE(who);
    json file = peer.wait(who, "file", saved)["file"];
    EXPECT_EQ(file["dirty"], false);
    EXPECT_EQ(file["behind"], nullptr);
    json changed = peer.wait(who, "changed");
    EXPECT_EQ(changed["person"], ada.account);
    EXPECT_EQ(changed["name"], "Ada");
  }
  // A save in another file moves this one's base on without a word: same epoch, same text.
  json rebased = peer.wait("bo-other", "file", saved)["file"];
  EXPECT_EQ(rebased["epoch"], other["epoch"]);
  EXPECT_EQ(rebased["behind"], nullptr);
  EXPECT_EQ(rebased["dirty"], false);
}

// A save stores a text without a final line break with one added: the room's text is still that
// version, neither behind it nor unsaved.
TEST_F(LiveRoom, ATextSavedWithoutAFinalLineBreakIsTheStoredVersion) {
  write(ada, "notes.md", "Line\n");
  Peer peer;
  peer.join("ada", url(ada, "notes.md"));
  peer.join("bo", url(bo, "notes.md"));
  peer.send("ada", {{"cmd", "insert"}, {"index", 4}, {"text", " two"}});
  peer.send("ada", {{"cmd", "delete"}, {"index", 8}, {"length", 1}});
  peer.wait_text("bo", "Line two");
  peer.wait("ada", "file", [](const json& e) { return e["file"]["dirty"] == true; });
  peer.send("ada", {{"cmd", "save"}, {"id", "save-1"}});
  EXPECT_EQ(peer.wait("ada", "saving")["text"], "Line two");
  const json head = write(ada, "notes.md", "Line two\n");
  for (const char* who : {"ada", "bo"}) {
    SCOPED_TRACE(who);
    const json file = peer.wait(who, "file", [&](const json& e) {
      return e["file"]["version"] == head["version"];
    })["file"];
    EXPECT_EQ(file["dirty"], false);
    EXPECT_EQ(file["behind"], nullptr);
  }
}

// Typing goes on while a save is on its way to the store: when the room next reads the stored
// versions, the text it handed out for that save is its own base, not a newer version of someone
// else's, and what was typed after it is simply unsaved.
TEST_F(LiveRoom, ItsOwnSaveStoredAfterTheTextMovedOnIsTheNewBase) {
  write(ada, "steps.md", "one\n");
  Peer peer;
  const std::string epoch = peer.join("ada", url(ada, "steps.md"))["file"]["epoch"];
  peer.join("bo", url(bo, "steps.md"));
  peer.send("ada", {{"cmd", "insert"}, {"index", 4}, {"text", "two\n"}});
  peer.wait_text("bo", "one\ntwo\n");
  peer.send("ada", {{"cmd", "save"}, {"id", "save-1"}});
  const std::string handed = peer.wait("ada", "saving")["text"];
  ASSERT_EQ(handed, "one\ntwo\n");
  // Typed after Ctrl+S; the room has it (Bo sees it) before the save reaches the store.
  peer.send("bo", {{"cmd", "insert"}, {"index", 8}, {"text", "three"}});
  peer.wait_text("ada", "one\ntwo\nthree");
  const json head = write(ada, "steps.md", handed);
  for (const char* who : {"ada", "bo"}) {
    SCOPED_TRACE(who);
    const json file = peer.wait(who, "file", [&](const json& e) { return e["file"]["version"] == head["version"]; })["file"];
    EXPECT_EQ(file["behind"], nullptr);
    EXPECT_EQ(file["dirty"], true);
    EXPECT_EQ(file["epoch"], epoch);
  }
  // The next save, from that base, is stored and leaves nothing unsaved.
  peer.send("bo", {{"cmd", "save"}, {"id", "save-2"}});
  const std::string next = peer.wait("bo", "saving")["text"];
  EXPECT_EQ(next, "one\ntwo\nthree");
  const json later = write(bo, "steps.md", next + "\n");
  const json file = peer.wait("ada", "file", [&](const json& e) { return e["file"]["version"] == later["version"]; })["file"];
  EXPECT_EQ(file["behind"], nullptr);
  EXPECT_EQ(file["dirty"], false);
}

// Two people save at the same moment: the second save waits for the first to reach the store and
// is answered after the file state of the version it stored, so it starts from that version instead
// of the one the store would refuse.
TEST_F(LiveRoom, ASaveWaitsForAnotherOnItsWayAndStartsFromTheVersionItStored) {
  write(ada, "both.md", "one\n");
  Peer peer;
  peer.join("ada", url(ada, "both.md"));
  peer.join("bo", url(bo, "both.md"));
  peer.send("ada", {{"cmd", "insert"}, {"index", 4}, {"text", "two\n"}});
  peer.wait_text("bo", "one\ntwo\n");
  peer.send("ada", {{"cmd", "save"}, {"id", "ada-1"}});
  const std::string handed = peer.wait("ada", "saving")["text"];
  peer.send("bo", {{"cmd", "save"}, {"id", "bo-1"}});
  peer.send("bo", {{"cmd", "raw"}, {"text", "ping"}});
  peer.wait("bo", "pong");  // the room has read Bo's save
  const json head = write(ada, "both.md", handed);
  const json answer = peer.wait("bo", "saving");
  EXPECT_EQ(answer["version"], head["version"]);
  EXPECT_EQ(answer["text"], "one\ntwo\n");
}

TEST_F(LiveRoom, AnOutsideWriteLeavesTheRoomBehindUntilKeepOrTake) {
  write(ada, "plan.md", "v1\n");
  Peer peer;
  const std::string epoch = peer.join("ada", url(ada, "plan.md"))["file"]["epoch"];
  peer.join("bo", url(bo, "plan.md"));
  peer.send("ada", {{"cmd", "insert"}, {"index", 0}, {"text", "mine "}});
  peer.wait_text("bo", "mine v1\n");

  json second = write(bo, "plan.md", "v2 from elsewhere\r\n");
  const auto behind_of = [](const json& head) {
    return [head](const json& e) { return e["file"]["behind"].is_object() && e["file"]["behind"]["version"] == head["version"]; };
  };
  for (const char* who : {"ada", "bo"}) EXPECT_EQ(peer.wait(who, "file", behind_of(second))["file"]["dirty"], true);

  // Keep: the room's text stays, now based on the newer version (and its line ending).
  peer.send("ada", {{"cmd", "keep"}});
  for (const char* who : {"ada", "bo"}) {
    json file = peer.wait(who, "file", [&](const json& e) { return e["file"]["version"] == second["version"]; })["file"];
    EXPECT_EQ(file["behind"], nullptr);
    EXPECT_EQ(file["dirty"], true);
    EXPECT_EQ(file["eol"], "\r\n");
    EXPECT_EQ(file["epoch"], epoch);
  }

  // Take: a new document with the stored text; an edit still in flight for the old one is lost
  // with it instead of landing in the new text.
  json third = write(bo, "plan.md", "v3\n");
  for (const char* who : {"ada", "bo"}) peer.wait(who, "file", behind_of(third));
  peer.send({{"cmd", "batch"},
             {"commands", {{{"as", "bo"}, {"cmd", "take"}}, {{"as", "ada"}, {"cmd", "insert"}, {"index", 0}, {"text", "late "}}}}});
  for (const char* who : {"ada", "bo"}) {
    SCOPED_TRACE(who);
    json file = peer.wait(who, "file", [&](const json& e) { return e["file"]["epoch"] != epoch; })["file"];
    EXPECT_EQ(file["version"], third["version"]);
    EXPECT_EQ(file["behind"], nullptr);
    EXPECT_EQ(file["dirty"], false);
    EXPECT_EQ(peer.wait(who, "synced")["text"], "v3\n");
  }
  peer.send("ada", {{"cmd", "insert"}, {"index", 0}, {"text", "ok "}});
  peer.wait_text("bo", "ok v3\n");

  // A removed file is gone for everyone in it.
  const json t = ticket(ada, "plan.md");
  ada.ok("groups.skill.removeFile", {{"groupId", group},
                                     {"skillId", skill},
                                     {"path", "plan.md"},
                                     {"expectedVersion", t["version"]},
                                     {"expectedRevisionId", t["revisionId"]},
                                     {"membershipVersion", t["membershipVersion"]},
                                     {"expectedVisibility", t["visibility"]}});
  for (const char* who : {"ada", "bo"}) peer.wait(who, "file", [](const json& e) { return e["file"]["gone"] == true; });
}

TEST_F(LiveRoom, ALoweredRoleClosesTheConnectionAsAuthorityChanged) {
  Peer peer;
  peer.join("ada", url(ada, "SKILL.md"));
  peer.join("bo", url(bo, "SKILL.md"));
  const std::string unused = url(bo, "SKILL.md");
  // The owner makes Bo a plain member in the service.
  const std::string path = box.dir() / ("service/groups/" + group + "/group.json");
  json doc = engine::fsx::read_json(path);
  for (auto& m : doc["members"])
    if (m["accountId"] == bo.account) {
      m["role"] = "member";
      m["version"] = m["version"].get<int>() + 1;
    }
  ASSERT_TRUE(engine::fsx::write_json(path, doc, 0600));
  json closed = peer.wait("bo", "close");
  EXPECT_EQ(closed["code"], 4003);
  EXPECT_EQ(closed["reason"], "authority_changed");
  json people = peer.wait("ada", "people", [](const json& e) { return e["people"].size() == 1; })["people"];
  EXPECT_EQ(people[0]["person"], ada.account);
  // A ticket issued before the change no longer opens the room.
  peer.send("stale", {{"cmd", "connect"}, {"url", unused}});
  EXPECT_EQ(peer.wait("stale", "refused")["status"], 403);
}

// An update that would take the document over what the room holds closes its sender alone: what the
// others typed and had not saved stays in the room, under the same epoch.
TEST_F(LiveRoom, AnUpdateOverTheLimitsClosesItsSenderAndALinkedSkillClosesTheRoom) {
  const auto insert = [](const std::string& root, std::size_t bytes) {
    return json{{"cmd", "insert"}, {"root", root}, {"index", 0}, {"text", std::string(bytes, 'x')}};
  };
  struct Case {
    const char* name;
    json commands;
  };
  const std::vector<Case> cases = {
      {"a text too large to save", json::array({insert("", 600 * 1024)})},
      // Nobody edits the other names, but everyone would be sent and keep them.
      {"text under other names",
       json::array({insert("a", 900 * 1024), insert("b", 900 * 1024), insert("c", 900 * 1024), insert("d", 900 * 1024),
                    insert("e", 900 * 1024)})},
  };
  Peer peer;
  int n = 0;
  std::string last;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = "large-" + std::to_string(++n) + ".md";
    const std::string a = "ada" + std::to_string(n), b = "bo" + std::to_string(n);
    write(ada, file, "start\n");
    const std::string epoch = peer.join(a, url(ada, file))["file"]["epoch"];
    peer.join(b, url(bo, file));
    peer.send(b, {{"cmd", "insert"}, {"index", 0}, {"text", "unsaved\n"}});
    peer.wait_text(a, "unsaved\nstart\n");
    json batch = json::array();
    for (json cmd : c.commands) {
      cmd["as"] = a;
      batch.push_back(cmd);
    }
    peer.send({{"cmd", "batch"}, {"commands", batch}});
    json closed = peer.wait(a, "close");
    EXPECT_EQ(closed["code"], 4013);
    EXPECT_EQ(closed["reason"], "too_large");

    // The others stay, and keep editing the same document.
    peer.send(b, {{"cmd", "insert"}, {"index", 0}, {"text", "more "}});
    last = a + "-again";
    json again = peer.join(last, url(ada, file));
    EXPECT_EQ(again["file"]["epoch"], epoch);
    // Bo's last edit may reach the room after this join: it then arrives as a change.
    peer.send(last, {{"cmd", "text"}});
    const auto has_more = [](const json& e) { return starts_with(e.value("text", ""), "more "); };
    EXPECT_EQ(peer.wait(last, "text", has_more)["text"], "more unsaved\nstart\n");
  }

  // Linked to a repository, the skill is no longer edited live.
  const std::string links = box.dir() / ("service/groups/" + group + "/links.json");
  ASSERT_TRUE(engine::fsx::write_json(links, {{skill, {{"repository", "https://github.com/acme/deploy"}}}}, 0600));
  for (const std::string& who : {last, std::string("bo2")}) {
    json end = peer.wait(who, "close");
    EXPECT_EQ(end["code"], 4001);
    EXPECT_EQ(end["reason"], "disabled");
  }
}

// A stored text already over what a save can carry may be cut down in the room, never grown.
TEST_F(LiveRoom, AStoredTextOverTheLimitCanOnlyShrink) {
  const std::string big(560 * 1024, 'y');
  write(ada, "big.md", big + "\n");
  Peer peer;
  peer.join("ada", url(ada, "big.md"));
  peer.join("bo", url(bo, "big.md"));
  peer.send("ada", {{"cmd", "delete"}, {"index", 0}, {"length", 10}});
  peer.wait("bo", "text", [&](const json& e) { return e["text"].get<std::string>().size() == big.size() - 9; });
  peer.send("ada", {{"cmd", "insert"}, {"index", 0}, {"text", "more"}});
  EXPECT_EQ(peer.wait("ada", "close")["code"], 4013);
  peer.send("bo", {{"cmd", "raw"}, {"text", "ping"}});
  peer.wait("bo", "pong");
}

// A room whose text nobody changed since its version has nothing to keep: a newer version (here a
// restore of the first) becomes its text, whether people are in it or it was kept while nobody was.
TEST_F(LiveRoom, ACleanRoomTakesANewerVersionWithoutAsking) {
  for (const bool nobody_in : {false, true}) {
    SCOPED_TRACE(nobody_in ? "nobody in the room" : "open live");
    const std::string file = nobody_in ? "restored-later.md" : "restored-open.md";
    const std::string a = nobody_in ? "ada-later" : "ada-open";
    write(ada, file, "first\n");
    write(ada, file, "second \xF0\x9F\x98\x80 version\n");
    Peer peer;
    const json hello = peer.join(a, url(ada, file));
    EXPECT_EQ(hello["file"]["dirty"], false);
    if (nobody_in) {
      peer.send(a, {{"cmd", "close"}});
      peer.wait(a, "close");
    }
    const json head = write(bo, file, "first \xF0\x9F\x98\x81 restored\n");
    json file_state;
    if (nobody_in) {
      file_state = peer.join(a + "-again", url(ada, file))["file"];
      peer.send(a + "-again", {{"cmd", "text"}});
      EXPECT_EQ(peer.wait(a + "-again", "text")["text"], "first \xF0\x9F\x98\x81 restored\n");
    } else {
      peer.wait_text(a, "first \xF0\x9F\x98\x81 restored\n");
      file_state = peer.wait(a, "file", [&](const json& e) { return e["file"]["version"] == head["version"]; })["file"];
    }
    EXPECT_EQ(file_state["version"], head["version"]);
    EXPECT_EQ(file_state["behind"], nullptr);
    EXPECT_EQ(file_state["dirty"], false);
    EXPECT_EQ(file_state["epoch"], hello["file"]["epoch"]);
  }
}

// An update cut short in its deletions places its text before it fails to read: the room refuses it
// whole, so what the room holds is what the editors hold.
TEST_F(LiveRoom, AnUpdateCutShortIsRefusedWhole) {
  write(ada, "cut.md", "abc\n");
  Peer peer;
  peer.join("ada", url(ada, "cut.md"));
  peer.join("bo", url(bo, "cut.md"));
  peer.send("ada", {{"cmd", "cut"}, {"index", 0}, {"text", "X"}, {"at", 2}, {"length", 1}});
  EXPECT_EQ(peer.wait("ada", "close")["code"], 1007);
  peer.send("bo", {{"cmd", "insert"}, {"index", 4}, {"text", "d"}});
  peer.join("carol", url(bo, "cut.md"));
  // Bo's edit may reach the room after this join: it then arrives as a change.
  peer.send("carol", {{"cmd", "text"}});
  const auto with_bos_edit = [](const json& e) {
    const std::string text = e.value("text", "");
    return !text.empty() && text.back() == 'd';
  };
  EXPECT_EQ(peer.wait("carol", "text", with_bos_edit)["text"], "abc\nd");
}

// A connection that reads nothing of what it is sent is dropped before its backlog grows without
// bound; the others go on.
TEST_F(LiveRoom, AConnectionThatDoesNotReadIsDropped) {
  Peer peer;
  peer.join("ada", url(ada, "SKILL.md"));
  peer.join("slow", url(bo, "SKILL.md"));
  peer.wait("ada", "people", [](const json& e) { return e["people"].size() == 2; });
  peer.send("slow", {{"cmd", "stall"}});
  // Well over what waits for it in the room and in the socket buffers on both sides (even grown whole).
  peer.send("ada", {{"cmd", "flood"}, {"count", 10000}, {"bytes", 7000}});
  // Some 70 MB go through the room first: on a loaded machine that takes far longer than one step.
  peer.wait("ada", "people", [](const json& e) { return e["people"].size() == 1; }, std::chrono::seconds(120));
  peer.send("ada", {{"cmd", "raw"}, {"text", "ping"}});
  peer.wait("ada", "pong");
}

TEST_F(LiveRoom, TheSeventeenthConnectionFindsTheRoomFull) {
  Peer peer;
  for (int i = 0; i < 16; ++i) {
    const std::string as = "c" + std::to_string(i);
    peer.send(as, {{"cmd", "connect"}, {"url", url(i % 2 ? bo : ada, i < 8 ? "SKILL.md" : "notes.md")}});
    peer.wait(as, "hello");
  }
  peer.send("extra", {{"cmd", "connect"}, {"url", url(bo, "SKILL.md")}});
  json closed = peer.wait("extra", "close");
  EXPECT_EQ(closed["code"], 4008);
  EXPECT_EQ(closed["reason"], "room_full");
}

TEST_F(LiveRoom, ARestartKeepsTheEpochAndEditsMadeOfflineArrive) {
  write(ada, "draft.md", "base\n");
  Peer peer;
  const std::string epoch = peer.join("ada", url(ada, "draft.md"))["file"]["epoch"];
  peer.join("bo", url(bo, "draft.md"));
  peer.send("bo", {{"cmd", "insert"}, {"index", 5}, {"text", "bo\n"}});
  peer.wait_text("ada", "base\nbo\n");

  const json record = engine::fsx::read_json(live_dir() + "/room.json");
  ASSERT_TRUE(record.is_object());
  const auto pid = record.value("pid", std::int64_t{0});
  ASSERT_GT(pid, 0);
  ::kill(static_cast<pid_t>(pid), SIGTERM);
  for (const char* who : {"ada", "bo"}) EXPECT_EQ(peer.wait(who, "close")["code"], 1001);
  ASSERT_TRUE(test::eventually([&] { return !test::process_alive(static_cast<std::uint64_t>(pid)); }));

  // Typed while the room is away, then a fresh ticket starts a new room server.
  peer.send("ada", {{"cmd", "insert"}, {"index", 0}, {"text", "offline "}});
  const std::string again = url(ada, "draft.md");
  const json restarted = engine::fsx::read_json(live_dir() + "/room.json");
  ASSERT_TRUE(restarted.is_object());
  EXPECT_NE(restarted.value("pid", std::int64_t{0}), pid);
  peer.send("ada", {{"cmd", "connect"}, {"url", again}});
  EXPECT_EQ(peer.wait("ada", "hello")["file"]["epoch"], epoch);
  peer.send("bo", {{"cmd", "connect"}, {"url", url(bo, "draft.md")}});
  json hello = peer.wait("bo", "hello");
  EXPECT_EQ(hello["file"]["epoch"], epoch);
  EXPECT_EQ(hello["file"]["dirty"], true);
  peer.wait_text("bo", "offline base\nbo\n");
}

// Counts how often the room keeps one document in its folder: it is written whole under a temporary
// name and renamed into place. (The creations are watched too: two renames in a row with nothing
// read between them would be told as one.)
class KeptDocuments {
 public:
  KeptDocuments(const std::string& dir, std::string name) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name)) {
    EXPECT_GE(::inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO), 0) << dir;
  }
  ~KeptDocuments() { ::close(fd_); }
  KeptDocuments(const KeptDocuments&) = delete;
  KeptDocuments& operator=(const KeptDocuments&) = delete;

  int writes() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if ((event->mask & IN_MOVED_TO) && event->len > 0 && event->name == name_) ++writes_;
        at += sizeof(inotify_event) + event->len;
      }
    return writes_;
  }

 private:
  int fd_;
  std::string name_;
  int writes_ = 0;
};

// What changed is kept once: when the last person leaves (the room then closes), or when the room
// server stops with people still in it; and the next room starts from it.
TEST_F(LiveRoom, AChangedDocumentIsKeptOnce) {
  struct Case {
    const char* name;
    bool stop_with_people_in;
  };
  Peer peer;
  int n = 0;
  for (const Case& c : {Case{"the last person leaves", false}, Case{"the room server stops", true}}) {
    SCOPED_TRACE(c.name);
    const std::string file = "kept-" + std::to_string(++n) + ".md";
    const std::string a = "ada" + std::to_string(n), b = "bo" + std::to_string(n);
    write(ada, file, "start\n");
    const std::string first = url(ada, file);  // the room server runs from here on
    KeptDocuments kept(live_dir() + "/rooms", engine::text::sha256_hex(group + "/" + skill + "/" + file));
    peer.join(a, first);
    peer.join(b, url(bo, file));
    // A new document is kept soon after it opens; the change below comes after that.
    ASSERT_TRUE(test::eventually([&] { return kept.writes() >= 1; }));
    const int before = kept.writes();

    const json record = engine::fsx::read_json(live_dir() + "/room.json");
    const auto pid = record.value("pid", std::int64_t{0});
    ASSERT_GT(pid, 0);
    if (c.stop_with_people_in) {
      peer.send(a, {{"cmd", "insert"}, {"index", 0}, {"text", "typed "}});
      peer.wait_text(b, "typed start\n");
      ::kill(static_cast<pid_t>(pid), SIGTERM);
    } else {
      peer.send({{"cmd", "batch"},
                 {"commands", {{{"as", a}, {"cmd", "insert"}, {"index", 0}, {"text", "typed "}}, {{"as", a}, {"cmd", "close"}}, {{"as", b}, {"cmd", "close"}}}}});
    }
    peer.wait(a, "close");
    peer.wait(b, "close");
    // Stopped, the room server has kept all it ever will.
    if (!c.stop_with_people_in) ::kill(static_cast<pid_t>(pid), SIGTERM);
    ASSERT_TRUE(test::eventually([&] { return !test::process_alive(static_cast<std::uint64_t>(pid)); }));
    EXPECT_EQ(kept.writes() - before, 1);

    const std::string again = a + "-again";
    EXPECT_EQ(peer.join(again, url(ada, file))["file"]["dirty"], true);
    peer.send(again, {{"cmd", "text"}});
    EXPECT_EQ(peer.wait(again, "text")["text"], "typed start\n");
    peer.send(again, {{"cmd", "close"}});
    peer.wait(again, "close");
  }
}

// The room server ends on its own a while after its last connection.
class IdleLiveRoom : public LiveRoom {
 protected:
  ScopedEnv short_idle_{"CORVANE_LIVE_IDLE_MS", std::string("3000")};
};

TEST_F(IdleLiveRoom, TheRoomServerEndsWhenNobodyIsLeftAndTheNextTicketStartsAnother) {
  Peer peer;  // ready first: under load a Node start can take longer than the room waits for anyone
  peer.join("ada", url(ada, "SKILL.md"));
  const json record = engine::fsx::read_json(live_dir() + "/room.json");
  ASSERT_TRUE(record.is_object());
  const auto pid = record.value("pid", std::int64_t{0});
  ASSERT_GT(pid, 0);
  peer.send("ada", {{"cmd", "close"}});
  peer.wait("ada", "close");
  EXPECT_TRUE(test::eventually([&] { return !test::process_alive(static_cast<std::uint64_t>(pid)); }));
  EXPECT_FALSE(fs::exists(live_dir() + "/room.json"));
  peer.join("again", url(ada, "SKILL.md"));
  const json next = engine::fsx::read_json(live_dir() + "/room.json");
  ASSERT_TRUE(next.is_object());
  EXPECT_NE(next.value("pid", std::int64_t{0}), pid);
}

}  // namespace
}  // namespace corvane
