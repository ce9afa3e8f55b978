// The stand-in engine's host family over the real protocol: the event stream and its position,
// the scheduler switch, stopping.
#include <gtest/gtest.h>

#include "fault_switch.hpp"
#include "rpc/request.hpp"
#include "support.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;

struct EngineHost : ::testing::Test {
  test::EngineSandbox box;
  test::FaultSwitch faults{box.dir()};
  test::ScopedEnv heartbeat{"CORVANE_ENGINE_HEARTBEAT_MS", std::string("50")};

  void append(const json& kinds) {
    faults.set({{{"method", "test.append"}, {"times", 1}, {"appendEvents", kinds}, {"echo", true}}});
    auto c = box.connect();
    ASSERT_TRUE(c);
    ASSERT_TRUE(request_round_trip(*c, "test.append", json::object(), 30s));
  }
  // Subscribes on a connection of its own and returns the answer and the next `frames` frames.
  std::pair<json, std::vector<json>> subscribe(json params, int frames) {
    auto c = box.connect();
    EXPECT_TRUE(c);
    if (!c) return {};
    auto answer = engine_request(*c, "events.subscribe", std::move(params));
    EXPECT_TRUE(answer) << answer.error().describe();
    std::vector<json> got;
    for (int i = 0; i < frames; ++i) {
      auto f = c->inbox.read(c->socket.get());
      if (!f) break;
      got.push_back(*f);
    }
    return {answer ? *answer : json(), got};
  }
};

TEST_F(EngineHost, OffersWhatItDoes) {
  auto c = box.connect();
  ASSERT_TRUE(c);
  EXPECT_TRUE(has_capability(c->welcome.capabilities, "events"));
  EXPECT_TRUE(has_capability(c->welcome.capabilities, "scheduler"));
  auto on = engine_request(*c, "scheduler.set", {{"enabled", true}});
  ASSERT_TRUE(on);
  EXPECT_EQ(*on, json({{"enabled", true}}));
  auto bad = engine_request(*c, "scheduler.set", {{"enabled", "yes"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().engine.code, "invalid_params");
}

TEST_F(EngineHost, StreamStartsAtTheHeadWithoutAPosition) {
  append({"library.create", "library.rename"});
  auto [answer, frames] = subscribe(json::object(), 1);
  EXPECT_EQ(answer, json({{"cursor", 2}, {"resync", false}}));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], json({{"cursor", 2}, {"event", "heartbeat"}}));
}

TEST_F(EngineHost, StreamResumesFromAPositionOfThisSession) {
  std::string session = box.connect()->welcome.session;
  append({"library.create", "library.rename", "library.remove"});
  auto [answer, frames] = subscribe({{"since", {{"cursor", 1}, {"session", session}}}}, 3);
  EXPECT_EQ(answer, json({{"cursor", 1}, {"resync", false}}));
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0]["event"], "library.rename");
  EXPECT_EQ(frames[0]["cursor"], 2);
  EXPECT_EQ(frames[1]["event"], "library.remove");
  EXPECT_EQ(frames[2]["event"], "heartbeat");
  EXPECT_EQ(frames[2]["cursor"], 3);
}

TEST_F(EngineHost, APositionOfAnotherSessionOrFromTheFutureIsAResync) {
  append({"library.create"});
  std::string session = box.connect()->welcome.session;
  for (json since : {json{{"cursor", 0}, {"session", "an-earlier-run"}}, json{{"cursor", 9}, {"session", session}}}) {
    auto [answer, frames] = subscribe({{"since", since}}, 0);
    EXPECT_EQ(answer, json({{"cursor", 1}, {"resync", true}})) << since;
  }
  auto c = box.connect();
  auto bad = engine_request(*c, "events.subscribe", {{"since", {{"cursor", -1}}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().engine.code, "invalid_params");
}

TEST_F(EngineHost, StopEndsTheHost) {
  auto c = box.connect();
  ASSERT_TRUE(c);
  auto stopping = engine_request(*c, "service.stop", json::object());
  ASSERT_TRUE(stopping);
  EXPECT_EQ(*stopping, json({{"stopping", true}}));
  EXPECT_TRUE(test::eventually([&] { return !test::process_alive(c->welcome.host_pid); }));
  EXPECT_FALSE(connect_engine(box.options, false));
}

}  // namespace
}  // namespace corvane
