/*
 * Follows an engine request from its parameters to a merged result or an error. The first tests
 * call the helpers for merging, capabilities, strings and time limits directly. The others go
 * through EngineFixture, which connects to a real engine and uses fault rules to shape its
 * replies, so a rule has to be set before the request it is meant for. Tests of repeated requests
 * mostly pass a FakeClock, whose time and recorded sleeps show how the waiting went.
 */
#include "rpc/request.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include "fault_switch.hpp"
#include "rpc/error_message.hpp"
#include "support.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;

// The list is taken as json and not as a string, so that the refusal cases can also pass a wrong
// type such as 7.
json part(json list, json items) { return {{"list", std::move(list)}, {"items", std::move(items)}}; }

TEST(MergeReplyParts, AppendsInArrivalOrderToTopLevelAndNestedLists) {
  json result = {{"skills", {1}}, {"sync", {{"history", {{"entries", json::array()}}}}}};
  // Dots in the list name lead into nested objects. Items go behind those already in the result,
  // so skills turns from 1 into 1, 2, 3, and the part for skills between the two for entries does
  // not disturb their order.
  auto merged = merge_reply_parts(result, 3,
                                  {part("sync.history.entries", {"a"}), part("skills", {2, 3}),
                                   part("sync.history.entries", {"b", "c"})});
  ASSERT_TRUE(merged) << merged.error().describe();
  EXPECT_EQ((*merged)["skills"], json({1, 2, 3}));
  EXPECT_EQ((*merged)["sync"]["history"]["entries"], json({"a", "b", "c"}));
}

TEST(MergeReplyParts, PointerSteps) {
  json result = {{"a/b", json::array()}, {"t~x", json::array()}, {"rows", {{{"cells", json::array()}}}}};
  // Inside a step, ~1 stands for / and ~0 for ~, as in JSON Pointer, so "a~1b" finds the key
  // "a/b". A number steps into an array: "rows.0.cells" takes the first row and then its cells.
  auto merged = merge_reply_parts(result, 3, {part("a~1b", {1}), part("t~0x", {2}), part("rows.0.cells", {3})});
  ASSERT_TRUE(merged) << merged.error().describe();
  EXPECT_EQ((*merged)["a/b"], json({1}));
  EXPECT_EQ((*merged)["t~x"], json({2}));
  EXPECT_EQ((*merged)["rows"][0]["cells"], json({3}));
}

TEST(MergeReplyParts, Refusals) {
  // The array rows holds one element, itself an empty list, so index 0 exists. That makes
  // "rows.00" and "rows.-0" fail for their spelling and "rows.1" for its range, while meta exists
  // but is an object and cannot take items.
  const json result = {{"skills", json::array()}, {"meta", json::object()}, {"rows", {json::array()}}};
  struct Case {
    std::uint64_t expected;
    std::vector<json> parts;
    std::string text;
  } cases[] = {
      {1, {}, "reply part count mismatch: expected 1, received 0"},
      {0, {part("skills", {1}), part("skills", {2})}, "reply part count mismatch: expected 0, received 2"},
      {1, {part("missing", {1})}, "reply part targets unknown list missing"},
      {1, {part("meta", {1})}, "reply part targets unknown list meta"},
      {1, {part("rows.00", {1})}, "reply part targets unknown list rows.00"},
      {1, {part("rows.1", {1})}, "reply part targets unknown list rows.1"},
      {1, {part("rows.-0", {1})}, "reply part targets unknown list rows.-0"},
      {1, {part("sk~2", {1})}, "reply part targets unknown list sk~2"},
      {1, {part("", {1})}, "malformed reply part: missing list"},
      {1, {part(7, {1})}, "malformed reply part: missing list"},
      {1, {{{"items", {1}}}}, "malformed reply part: missing list"},
      {1, {part("skills", {{"x", 1}})}, "malformed reply part: items not an array"},
      {1, {{{"list", "skills"}}}, "malformed reply part: items not an array"},
  };
  for (auto& c : cases) {
    auto r = merge_reply_parts(result, c.expected, c.parts);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, RpcErrorKind::Protocol);
    EXPECT_EQ(r.error().text, c.text);
  }
}

// Neither a longer name that begins with the wanted one nor one in different case counts as a
// match.
TEST(HasCapability, IsExact) {
  std::vector<std::string> caps = {"reply.parts.v2", "Reply.Parts", "events"};
  EXPECT_FALSE(has_capability(caps, "reply.parts"));
  EXPECT_TRUE(has_capability(caps, "events"));
  EXPECT_FALSE(has_capability({}, "events"));
}

TEST(JsonStrings, CopyOrNull) {
  // The text becomes the value of a JSON string as it stands; the quote inside is neither parsed
  // nor escaped at this point.
  EXPECT_EQ(json_string("a\"b"), json("a\"b"));
  EXPECT_EQ(json_optional_string(std::nullopt), json(nullptr));
  EXPECT_EQ(json_optional_string(std::string("x")), json("x"));
}

TEST(ReceiveTimeouts, TableAndDefault) {
  EXPECT_EQ(receive_timeout_for("auth.login.wait"), 40s);
  EXPECT_EQ(receive_timeout_for("public.inspect"), 45s);
  EXPECT_EQ(receive_timeout_for("sync.once"), 60s);
  EXPECT_EQ(receive_timeout_for("groups.skill.create"), 60s);
  EXPECT_EQ(receive_timeout_for("library.list"), 30s);
  EXPECT_EQ(receive_timeout_for("review.importFolder"), 30s);
}

// The real engine, with its test switch in reach and one connection to it.
struct EngineFixture : ::testing::Test {
  // Must stay ahead of faults: members are initialised in the order of declaration, and faults is
  // built from box.dir().
  test::EngineSandbox box;
  test::FaultSwitch faults{box.dir()};
  EngineConnection c;
  // The connection is opened here and not in a constructor because ASSERT_TRUE returns from the
  // function on failure, which a constructor does not allow. It also comes before any rule a test
  // sets, so those rules cannot affect this first greeting.
  void SetUp() override {
    auto r = box.connect();
    ASSERT_TRUE(r) << r.error().describe();
    c = std::move(r).value();
  }
  // Asks the socket itself which receive limit is in force. The limit stays on the socket after a
  // call returns, so it can be read afterwards. Fractions of a second are dropped.
  std::chrono::seconds socket_timeout() {
    timeval tv{};
    socklen_t len = sizeof tv;
    ::getsockopt(c.socket.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, &len);
    return std::chrono::seconds(tv.tv_sec);
  }
};

// The "$id" mark has to be replaced by the id of the running request before the frame reaches the
// client, since a reply with another id is refused. An id already in the body is overwritten.
json frame(json body) {
  body["id"] = "$id";
  return body;
}

using Requests = EngineFixture;

TEST_F(Requests, MergesPartsInArrivalOrder) {
  faults.set({{{"method", "test.parts"},
               {"frames",
                {frame({{"part", {{"list", "sync.skills"}, {"items", {"s1"}}}}}),
                 frame({{"part", {{"list", "skills"}, {"items", {1, 2}}}}}),
                 frame({{"part", {{"list", "sync.skills"}, {"items", {"s2", "s3"}}}}}),
                 frame({{"result", {{"skills", {0}}, {"sync", {{"skills", json::array()}}}}}, {"parts", 3}})}}}});
  // The parts arrive before the result that holds their lists, so they have to be kept until the
  // final frame. Its count of 3 matches the three part frames, and skills becomes 0 from the
  // result followed by 1 and 2.
  auto r = request_round_trip(c, "test.parts", json::object(), 30s);
  ASSERT_TRUE(r) << r.error().describe();
  EXPECT_EQ(*r, (json{{"skills", {0, 1, 2}}, {"sync", {{"skills", {"s1", "s2", "s3"}}}}}));
}

TEST_F(Requests, BrokenRepliesAreProtocolErrorsAndLeaveTheConnectionUsable) {
  struct Case {
    json frames;
    std::string text;
  } cases[] = {
      {{frame({{"result", {{"skills", json::array()}}}, {"parts", 2}}),},
       "reply part count mismatch: expected 2, received 0"},
      {{frame({{"part", {{"list", "skills"}, {"items", {1}}}}}), frame({{"result", {{"skills", json::array()}}}})},
       "reply part count mismatch: expected 0, received 1"},
      {{frame({{"part", {{"list", "gone"}, {"items", {1}}}}}), frame({{"result", json::object()}, {"parts", 1}})},
       "reply part targets unknown list gone"},
  };
  for (auto& k : cases) {
    faults.set({{{"method", "test.parts"}, {"times", 1}, {"frames", k.frames}}});
    auto r = request_round_trip(c, "test.parts", json::object(), 30s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, RpcErrorKind::Protocol);
    EXPECT_EQ(r.error().text, k.text);
    // The whole reply was read: the next request on the same connection is answered.
    faults.set({{{"method", "test.echo"}, {"times", 1}, {"echo", true}}});
    // A frame left unread from the broken reply would be taken for the answer to this request and
    // fail on its older id.
    auto next = request_round_trip(c, "test.echo", {{"n", 1}}, 30s);
    ASSERT_TRUE(next) << next.error().describe();
    EXPECT_EQ((*next)["params"], json({{"n", 1}}));
  }
}

// A frame with neither result nor error counts as success, so a caller that needs a value must
// check for null.
TEST_F(Requests, FinalFrameWithoutResultGivesNull) {
  faults.set({{{"method", "test.null"}, {"frames", {frame(json::object())}}}});
  auto r = request_round_trip(c, "test.null", json::object(), 30s);
  ASSERT_TRUE(r) << r.error().describe();
  EXPECT_TRUE(r->is_null());
}

TEST_F(Requests, EngineErrorsKeepTheirFieldsWithDefaults) {
  // For "b" the code is a number, the message is absent and retryable is a string. Each falls back
  // on its own to "internal", empty text and false, and the reply still counts as an engine error.
  faults.set({{{"method", "a"}, {"error", {{"code", "busy"}, {"message", "later"}, {"retryable", true}}}},
              {{"method", "b"}, {"error", {{"code", 7}, {"retryable", "yes"}}}}});
  auto a = request_round_trip(c, "a", json::object(), 30s);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().kind, RpcErrorKind::Engine);
  EXPECT_EQ(a.error().engine.code, "busy");
  EXPECT_EQ(a.error().engine.message, "later");
  EXPECT_TRUE(a.error().engine.retryable);
  auto b = request_round_trip(c, "b", json::object(), 30s);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().engine.code, "internal");
  EXPECT_EQ(b.error().engine.message, "");
  EXPECT_FALSE(b.error().engine.retryable);
  // No rule names this method, so the answer is the engine's own, and its error is turned into
  // advice to update.
  auto unknown = engine_request(c, "nothing.here", json::object());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(rpc_error_message(unknown.error()),
            "Your installed sync engine is older than this tray app. Update Corvane to use this option.");
}

TEST_F(Requests, WrongIdIsAProtocolError) {
  faults.set({{{"method", "a"}, {"frames", {{{"id", 999}, {"result", 1}}}}}});
  auto r = request_round_trip(c, "a", json::object(), 30s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RpcErrorKind::Protocol);
  EXPECT_EQ(r.error().text, "host replied with an unexpected request id");
}

TEST_F(Requests, TransportFailuresEachEndInOneSentenceAndTheNextCallWorks) {
  struct Case {
    json rule;
    RpcErrorKind kind;
  } cases[] = {
      {{{"close", "midFrame"}}, RpcErrorKind::Transport},
      {{{"close", "beforeReply"}}, RpcErrorKind::Transport},
      {{{"garbage", "{not json"}}, RpcErrorKind::Protocol},
      {{{"delayMs", 1500}, {"echo", true}}, RpcErrorKind::Timeout},
  };
  for (auto& k : cases) {
    json rule = k.rule;
    rule["method"] = "a";
    rule["times"] = 1;
    faults.set({rule});
    // Each case gets its own connection, because one that was cut off or timed out may be left in
    // the middle of a reply.
    auto fresh = box.connect();
    ASSERT_TRUE(fresh);
    // The limit of 1s lies below the 1500 ms delay of the last rule, which is what makes that case
    // a Timeout.
    auto r = request_round_trip(*fresh, "a", json::object(), 1s);
    ASSERT_FALSE(r) << k.rule;
    EXPECT_EQ(r.error().kind, k.kind) << r.error().describe();
    EXPECT_FALSE(rpc_error_message(r.error()).empty());
    auto next = box.connect();
    ASSERT_TRUE(next);
    // The rule covers one request for "a", so this call shows that the engine itself still serves
    // a new connection.
    auto ok = engine_request(*next, "scheduler.set", {{"enabled", true}});
    EXPECT_TRUE(ok) << ok.error().describe();
  }
}

TEST_F(Requests, ReceiveTimeOutIsSetPerCall) {
  // Without a "method" the rule answers public.inspect as well as sync.once.
  faults.set({{{"echo", true}, {"delayMs", 300}}});
  auto slow = request_round_trip(c, "public.inspect", json::object(), receive_timeout_for("public.inspect"));
  EXPECT_TRUE(slow);
  EXPECT_EQ(socket_timeout(), 45s);
  EXPECT_TRUE(engine_request(c, "sync.once", json::object()));
  // engine_request sets 30 seconds even for sync.once, which has 60 in the table. A caller that
  // wants the longer wait has to pass receive_timeout_for, as the next call does.
  EXPECT_EQ(socket_timeout(), 30s);
  EXPECT_TRUE(request_round_trip(c, "sync.once", json::object(), receive_timeout_for("sync.once")));
  EXPECT_EQ(socket_timeout(), 60s);
}

TEST_F(Requests, AsksForPartsOnlyWhereOffered) {
  faults.set({{{"echo", true}}});
  auto caps = c.welcome.capabilities;
  // This changes just the client's copy of the welcome. The engine is not told, so the difference
  // in the echoed parameters comes from the client's choice.
  c.welcome.capabilities.erase(std::remove(c.welcome.capabilities.begin(), c.welcome.capabilities.end(), "reply.parts"),
                               c.welcome.capabilities.end());
  EXPECT_EQ((*engine_request(c, "library.list", json::object()))["params"], json::object());
  c.welcome.capabilities.push_back("reply.parts");
  EXPECT_EQ((*engine_request(c, "library.list", json::object()))["params"], json({{"parts", true}}));
  EXPECT_EQ((*engine_request(c, "status.snapshot", {{"x", 1}}))["params"], json({{"parts", true}, {"x", 1}}));
  // A value the caller gives for "parts" is kept, not overwritten.
  EXPECT_EQ((*engine_request(c, "status.snapshot", {{"parts", false}}))["params"], json({{"parts", false}}));
  // The method name has to match as a whole; beginning with "library.list" is not enough.
  EXPECT_EQ((*engine_request(c, "library.listing", json::object()))["params"], json::object());
}

TEST_F(Requests, SwitchingIsRepeatedOnAFreshConnectionUntilItSucceeds) {
  faults.set({{{"method", "a"}, {"times", 3}, {"error", {{"code", "engine_switching"}, {"message", ""}}}},
              {{"method", "a"}, {"echo", true}}});
  test::FakeClock clock;
  // Starts away from 1 to tell the connections apart: four requests on the old one would leave 11
  // here, not 2.
  c.next_id = 7;
  auto r = request_round_trip(c, "a", {{"k", "v"}}, 30s, clock);
  ASSERT_TRUE(r) << r.error().describe();
  EXPECT_EQ((*r)["params"], json({{"k", "v"}}));
  // The wait doubles from 120 to 240 ms and is then held at 300 ms instead of reaching 480.
  EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::milliseconds>{120ms, 240ms, 300ms}));
  EXPECT_EQ(c.next_id, 2u);  // the last repeat went out as id 1 of a fresh connection
}

TEST_F(Requests, SwitchingRepeatsOnTheOldConnectionWhenNoFreshOneIsHad) {
  faults.set({{{"method", "a"}, {"times", 3}, {"error", {{"code", "engine_switching"}}}},
              {{"method", "a"}, {"echo", true}},
              {{"on", "hello"}, {"times", 3}, {"error", {{"code", "busy"}}}}});
  test::FakeClock clock;
  auto r = request_round_trip(c, "a", json::object(), 30s, clock);
  ASSERT_TRUE(r) << r.error().describe();
  EXPECT_EQ(c.next_id, 5u);  // ids 1 to 4 on the one connection
}

TEST_F(Requests, SwitchingGivesUpAfterTwelveSeconds) {
  // With no "times" the rule never runs out, so the time limit is what ends the repeats.
  faults.set({{{"method", "a"}, {"error", {{"code", "engine_switching"}, {"message", "switching"}}}}});
  test::FakeClock clock;
  const auto start = clock.now();
  auto r = request_round_trip(c, "a", json::object(), 30s, clock);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_engine_code("engine_switching"));
  EXPECT_GE(clock.now() - start, 12s);
  // The end may overshoot by less than one full wait. If sleeping alone moves the clock, 120 + 240
  // + 39 × 300 gives 12060 ms.
  EXPECT_LT(clock.now() - start, 12s + 300ms);
  EXPECT_EQ(rpc_error_message(r.error()), "Corvane is finishing an update. Try again in a moment.");
}

// The error code decides, not the retryable flag: "busy" is marked retryable here and still goes
// out once, as id 1.
TEST_F(Requests, OtherErrorsAreNotRepeated) {
  faults.set({{{"method", "a"}, {"error", {{"code", "busy"}, {"retryable", true}}}}});
  test::FakeClock clock;
  auto r = request_round_trip(c, "a", json::object(), 30s, clock);
  ASSERT_FALSE(r);
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_EQ(c.next_id, 2u);
}

TEST_F(Requests, AStoppingEngineHandsOverToAFreshOne) {
  // Copied now, because the repeat below replaces the welcome in c along with the connection.
  const auto first = c.welcome.session;
  ASSERT_TRUE(engine_request(c, "service.stop", json::object()));
  // The stopping host turns requests away with "engine_switching"; the repeat reaches a new host.
  auto r = engine_request(c, "scheduler.set", {{"enabled", true}});
  ASSERT_TRUE(r) << r.error().describe();
  EXPECT_NE(c.welcome.session, first);
  // Tells the sandbox about the host started in place of the first. The pid is right only after
  // the repeat, when c.welcome describes the new host.
  box.pids.push_back(c.welcome.host_pid);
}

}  // namespace
}  // namespace corvane
