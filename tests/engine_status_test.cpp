// What the application's snapshot reads of the stand-in engine: the welcome's capabilities,
// status.snapshot, library.list and groups.follows, with long lists sent as reply parts.
#include <gtest/gtest.h>

#include <regex>
#include <sys/socket.h>

#include "engine_client.hpp"
#include "rpc/error_message.hpp"
#include "rpc/request.hpp"
#include "core/parts.hpp"
#include "methods/method_table.hpp"
#include "state/state.hpp"
#include "support.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::EngineSandbox;

// Connects to a sandboxed engine, compares its answers with exact expected records, then checks
// the code behind reply parts on its own. SetUp leaves the open connection in conn and the library
// folder in home, and the fixture's tests send their requests through that pair. The ReplyParts
// tests make no such connection: they call the chunking, writing and sending functions directly,
// the last over a socket pair. The rule that runs through both halves is that joining the parts in
// order gives back the original list.
class Snapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    home = box.dir() / "home";
    // The library home has to be in the options before connect, or the engine would not be working
    // on the folder these tests fill and compare against.
    box.options.library_home = home;
    auto c = box.connect();
    ASSERT_TRUE(c) << c.error().describe();
    conn.emplace(std::move(c).value());
  }
  EngineSandbox box;
  std::string home;
  // Empty until SetUp has connected. Declared after box, so it is destroyed first and the
  // connection closes before the sandbox goes away.
  std::optional<EngineConnection> conn;
};

TEST_F(Snapshot, TheWelcomeOffersWhatTheSnapshotTests) {
  const auto& caps = conn->welcome.capabilities;
  // A count of exactly 1 catches a capability listed twice as well as one that is absent.
  for (const char* cap : {"reply.parts", "library.changes", "library.active", "groups.follow"})
    EXPECT_EQ(std::count(caps.begin(), caps.end(), cap), 1) << cap;
}

TEST_F(Snapshot, StatusSnapshotAnswersTheStatusRecord) {
  // With its lists still empty, the status record must read the same whether or not the caller
  // accepts parts.
  for (json params : {json::object(), json{{"parts", true}}}) {
    test::Answer a = test::call(*conn, "status.snapshot", params);
    ASSERT_TRUE(a.ok) << a.message;
    const json& s = a.result;
    EXPECT_EQ(s["host"]["libraryHome"], home);
    EXPECT_EQ(s["host"]["profile"], "default");
    // Given no issuer, the engine names the pages it serves in the service's place.
    EXPECT_TRUE(std::regex_match(s["host"].value("issuer", ""), std::regex(R"(http://127\.0\.0\.1:\d+)"))) << s["host"].dump();
    EXPECT_EQ(s["host"]["session"], conn->welcome.session);
    // Comparing the whole object also fails on an extra or a missing key, which checks on single
    // fields would let through.
    EXPECT_EQ(s["account"], (json{{"signedIn", false}, {"account", nullptr}, {"signInRequired", false},
                                  {"cleanupUnconfirmed", false}, {"scopes", json::array()}}));
    for (const char* flag : {"deviceRecoveryRequired", "groupDetachRequiresRecovery", "running", "offline"})
      EXPECT_EQ(s[flag], false) << flag;
    EXPECT_EQ(s["sync"]["paused"], false);
    EXPECT_TRUE(s["sync"]["lastCompletedAt"].is_null());
    for (const char* list : {"skills", "cloud", "pending"}) EXPECT_EQ(s["sync"][list], json::array()) << list;
    EXPECT_EQ(s["sync"]["receiving"]["enabled"], false);
    EXPECT_TRUE(s["eventCursor"].is_number_unsigned());
  }
  EXPECT_EQ(test::call(*conn, "groups.follows").result, (json{{"available", true}, {"groups", json::array()}}));
}

TEST_F(Snapshot, ALargeLibraryComesInReplyParts) {
  const std::string skills = home + "/.agents/skills";
  constexpr int kSkills = 1500;
  for (int i = 0; i < kSkills; ++i) {
    // Four padded digits make name order equal number order, so index 0 is skill-0000 and index
    // 1499 is skill-1499. Such a name takes 10 characters and a terminator, within the 16 bytes.
    char name[16];
    std::snprintf(name, sizeof name, "skill-%04d", i);
    fs::create_directories(skills + "/" + name);
    test::write_file(skills + "/" + name + "/SKILL.md",
                     std::string("---\nname: ") + name + "\ndescription: Sample number " + std::to_string(i) + "\n---\n");
  }
  test::Answer a = test::call(*conn, "library.list", {{"parts", true}, {"watched", true}});
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_GE(a.parts, 2u);
  EXPECT_LE(a.largest_frame, kMaxFrameBody);
  ASSERT_EQ(a.result["skills"].size(), static_cast<std::size_t>(kSkills));
  EXPECT_EQ(a.result["skills"][0]["name"], "skill-0000");
  EXPECT_EQ(a.result["skills"][kSkills - 1]["summary"], "Sample number 1499");
  EXPECT_EQ(a.result["agentCatalog"].size(), 6u);

  // The application's own request asks for parts and merges them.
  auto merged = engine_request(*conn, "library.list", {{"watched", true}});
  ASSERT_TRUE(merged) << merged.error().describe();
  EXPECT_EQ((*merged)["skills"], a.result["skills"]);

  // Without parts the answer would not fit one frame: a clear refusal, and the connection lives on.
  test::Answer whole = test::call(*conn, "library.list");
  EXPECT_EQ(whole.code, "too_large");
  EXPECT_TRUE(test::call(*conn, "status.snapshot").ok);
}

TEST_F(Snapshot, RefusalsReadAsSentencesForTheUser) {
  // Supplies the id for the save and readFile cases, and its name makes the later create of
  // "Sample" a duplicate that differs in case alone.
  auto created = engine_request(*conn, "library.create", {{"name", "sample"}, {"agents", json::array()}});
  ASSERT_TRUE(created) << created.error().describe();
  struct Case {
    const char* method;
    json params;
    const char* sentence;
  } cases[] = {
      {"library.save", {{"id", (*created)["id"]}, {"text", "x"}, {"expectedRevision", "old"}},
       "This skill's SKILL.md changed since you opened it. Reload it and try again."},
      {"library.create", {{"name", "Sample"}, {"agents", json::array()}}, "A skill with that name already exists in your library."},
      {"library.readFile", {{"id", (*created)["id"]}, {"path", "../x"}},
       "That path uses \"..\" or \".\". Paths must stay inside the skill folder."},
  };
  for (const auto& c : cases) {
    auto r = engine_request(*conn, c.method, c.params);
    ASSERT_FALSE(r) << c.method;
    EXPECT_EQ(rpc_error_message(r.error()), c.sentence) << c.method;
  }
}

TEST(ReplyParts, ChunksKeepOrderAndStayWithinTheBudget) {
  json items = json::array();
  // Pads of 0 to 36 characters vary the item sizes, so chunk boundaries don't fall at a regular
  // count.
  for (int i = 0; i < 200; ++i) items.push_back({{"n", i}, {"pad", std::string(static_cast<std::size_t>(i % 37), 'x')}});
  // Larger than the budgets 64, 500 and 4096, so there it has to travel alone in an oversized
  // chunk; at 1 MiB it fits beside the others.
  items.push_back({{"huge", std::string(5000, 'y')}});
  for (std::size_t budget : {64u, 500u, 4096u, 1u << 20}) {
    json joined = json::array();
    for (const auto& chunk : engine::chunk_items(items, budget)) {
      EXPECT_FALSE(chunk.empty());
      if (chunk.size() > 1) {
        // The two extra bytes are the array's brackets, so the budget covers the items and the
        // commas between them. A single item is exempt because it can't be split.
        EXPECT_LE(chunk.dump().size(), budget + 2) << budget;
      }
      for (const auto& item : chunk) joined.push_back(item);
    }
    EXPECT_EQ(joined, items) << budget;
  }
  EXPECT_TRUE(engine::chunk_items(json::array()).empty());
}

TEST(ReplyParts, AListOfWrittenItemsGoesWhereTheCodecWouldPutIt) {
  const std::vector<std::string> texts = {R"({"b":1})", "2"};
  // These views point into texts, which must stay alive and unchanged while they are used.
  const std::vector<std::string_view> items(texts.begin(), texts.end());
  // Keys are written in sorted order, so the cases put "skills" alone, last, first and in the
  // middle. The close neighbours sort as sk, skills, skills0, skillsFolder, and the non-ASCII key
  // comes after them by its bytes.
  const json objects[] = {json::object(), {{"a", 1}}, {{"z", 1}}, {{"a", 1}, {"z", {{"k", "v"}}}},
                          {{"skillsFolder", "x"}, {"sk", 1}, {"skills0", nullptr}}, {{"\u00e9", "\u00e9"}}};
  for (const json& object : objects) {
    json expected = object;
    expected["skills"] = json::parse("[" + texts[0] + "," + texts[1] + "]");
    EXPECT_EQ(engine::write_with_list(object, "skills", items), expected.dump()) << object;
    // An empty list must still be written as [] under its key, not left out.
    expected["skills"] = json::array();
    EXPECT_EQ(engine::write_with_list(object, "skills", {}), expected.dump()) << object;
  }
}

TEST(ReplyParts, ANestedListGoesOutAsPartsAndLeavesAnEmptyList) {
  test::TempDir dir;
  engine::ServeConfig config;
  config.state_dir = dir.path();
  engine::EngineState state(config);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  UniqueFd ours(fds[0]), theirs(fds[1]);
  engine::RequestContext ctx(state, ours.get(), 9);

  json items = json::array();
  // Each string is 102 bytes once quoted, over 5000 in all, so a budget of 1000 needs several
  // parts. The total stays small because the frames are all sent before the first is read and have
  // to wait in the socket's buffer.
  for (int i = 0; i < 50; ++i) items.push_back(std::string(100, static_cast<char>('a' + i % 26)));
  json result = {{"sync", {{"skills", items}, {"cloud", json::array()}}}};
  ASSERT_TRUE(engine::send_as_parts(ctx, result, "sync.skills", 1000));
  ASSERT_TRUE(engine::send_as_parts(ctx, result, "sync.cloud", 1000));
  // An empty list and a path that doesn't exist both succeed without sending a part, and the
  // missing key isn't created in the result.
  ASSERT_TRUE(engine::send_as_parts(ctx, result, "sync.missing", 1000));
  EXPECT_EQ(result, (json{{"sync", {{"skills", json::array()}, {"cloud", json::array()}}}}));
  EXPECT_GT(ctx.parts_sent(), 1u);

  json received = json::array();
  // Reads exactly as many frames as were sent; the sending end is still open, so one read more
  // would wait forever.
  for (std::uint64_t i = 0; i < ctx.parts_sent(); ++i) {
    auto frame = read_frame(theirs.get());
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)["id"], 9);
    EXPECT_EQ((*frame)["part"]["list"], "sync.skills");
    for (auto& item : (*frame)["part"]["items"]) received.push_back(item);
  }
  EXPECT_EQ(received, items);
}

}  // namespace
}  // namespace corvane
