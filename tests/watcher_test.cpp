/*
 * Runs the event watcher on its own thread against a sandboxed engine and checks which reasons it
 * signals and how long it pauses between attempts. The fixture hands the watcher a fake clock and
 * a recording sink, which the test reads while the watcher is still running. Engine behaviour is
 * scripted through fault rules, and a rule's "times" count falling to 0 shows that the engine has
 * used it. Tests that depend on a live subscription first call until_heard, and only then break
 * the connection or append the events they check.
 */
#include "rpc/watcher.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "fault_switch.hpp"
#include "rpc/request.hpp"
#include "support.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;

// Fake time shared by the watcher's thread and the test: sleeps pass at once (and are recorded),
// the test moves time on by hand.
class WatchClock final : public Clock {
 public:
  time_point now() override {
    std::lock_guard lock(mu_);
    return now_;
  }
  // The sleep is recorded and the time moved under one lock, so a test that sees the sleep also
  // sees the time it took. The short real pause comes after the lock is released, leaving the test
  // free to read or advance the clock meanwhile.
  void sleep_for(duration d) override {
    {
      std::lock_guard lock(mu_);
      sleeps_.push_back(std::chrono::duration_cast<ms>(d));
      now_ += d;
    }
    std::this_thread::sleep_for(1ms);  // lets the test and the engine keep up
  }
  // Moves time without recording a sleep, so the number of sleeps still shows whether the watcher
  // itself paused.
  void advance(duration d) {
    std::lock_guard lock(mu_);
    now_ += d;
  }
  // Returns a copy, because the watcher may add to the list while the test goes through it.
  std::vector<ms> sleeps() {
    std::lock_guard lock(mu_);
    return sleeps_;
  }

 private:
  std::mutex mu_;
  time_point now_{};
  std::vector<ms> sleeps_;
};

class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view event, const json& payload) override {
    std::lock_guard lock(mu_);
    EXPECT_EQ(event, kUpdatedEvent);
    // A payload without a text "reason" throws here. Both lists grow under the same lock, so equal
    // positions belong to the same event.
    reasons_.push_back(payload.at("reason").get<std::string>());
    payloads_.push_back(payload);
  }
  std::vector<json> payloads() {
    std::lock_guard lock(mu_);
    return payloads_;
  }
  std::vector<std::string> reasons() {
    std::lock_guard lock(mu_);
    return reasons_;
  }
  std::size_t count(const std::string& reason) {
    // Goes through reasons(), which takes the lock; holding it here as well would deadlock, as the
    // mutex is not recursive.
    auto all = reasons();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), reason));
  }

 private:
  std::mutex mu_;
  std::vector<std::string> reasons_;
  std::vector<json> payloads_;
};

// Member order matters: `faults` needs the folder of `box`, and `watcher` comes last because its
// thread uses the clock and sink declared before it. The heartbeat variable is set before a test
// starts its engine.
struct Watcher : ::testing::Test {
  test::EngineSandbox box;
  test::FaultSwitch faults{box.dir()};
  test::ScopedEnv heartbeat{"CORVANE_ENGINE_HEARTBEAT_MS", std::string("20")};
  WatchClock clock;
  RecordingSink sink;
  std::jthread watcher;

  void TearDown() override {
    watcher = {};  // stops and joins before the engine goes
  }
  void start() { watcher = start_event_watcher(sink, box.options, clock); }
  // Appends events of `kinds` to the running engine's log; other rules stay.
  void append(const json& kinds) {
    // The rule is added at the end, so the positions tests use to look up their own rules stay
    // valid. With "times" 1 it serves only the request sent below.
    faults.modify([&](json& rules) {
      rules.push_back({{"method", "test.append"}, {"times", 1}, {"appendEvents", kinds}, {"echo", true}});
    });
    auto c = box.connect(false);
    // A failed ASSERT in a helper leaves only the helper; the calling test carries on with the
    // failure recorded.
    ASSERT_TRUE(c) << c.error().describe();
    ASSERT_TRUE(request_round_trip(*c, "test.append", json::object(), 30s));
  }
  // Appends `kind` until the watcher reports it: it is then subscribed.
  void until_heard(const std::string& kind) {
    // An event appended before the subscription may not be reported, hence the repeats. The kind
    // can therefore arrive more than once, so tests should not expect an exact count of it.
    ASSERT_TRUE(test::eventually([&] {
      append({kind});
      return sink.count(kind) > 0;
    }));
  }
  // Waits for at least `times` signals; a test that needs an exact number checks sink.count
  // afterwards.
  bool heard(const std::string& reason, std::size_t times = 1) {
    return test::eventually([&] { return sink.count(reason) >= times; });
  }
};

TEST(Backoff, Sequence) {
  int s = kFirstBackoff;
  std::vector<int> seen;
  // The current value is stored before the next is computed, so the list starts with
  // kFirstBackoff. After 8 the doubling is capped at 15, where it stays.
  for (int i = 0; i < 7; ++i, s = next_backoff(s)) seen.push_back(s);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 4, 8, 15, 15, 15}));
}

TEST_F(Watcher, WaitsForAnEngineWithBackoffThenResyncs) {
  start();
  ASSERT_TRUE(test::eventually([&] { return clock.sleeps().size() >= 6; }));
  auto sleeps = clock.sleeps();
  // Only the first six are compared, since the watcher goes on adding sleeps until an engine
  // appears.
  EXPECT_EQ(std::vector<ms>(sleeps.begin(), sleeps.begin() + 6),
            (std::vector<ms>{1s, 2s, 4s, 8s, 15s, 15s}));
  EXPECT_TRUE(sink.reasons().empty());
  ASSERT_TRUE(box.connect());  // never started by the watcher itself
  EXPECT_TRUE(heard("resync"));
  until_heard("library.changed");
  // Checked once the watcher is subscribed, so a second resync caused by subscribing would show.
  EXPECT_EQ(sink.count("resync"), 1u);
}

TEST_F(Watcher, SubscribesToARunningEngineTurnsItsSchedulerOnAndSignalsEachEvent) {
  // The engine is up before the watcher starts, so the first attempt connects and no resync is
  // due.
  ASSERT_TRUE(box.connect());
  faults.set({{{"method", "scheduler.set"}, {"times", 1}, {"echo", true}}});
  start();
  until_heard("library.changed");
  // The count went from 1 to 0, so the watcher did send scheduler.set.
  EXPECT_EQ(faults.rules()[0]["times"], 0);
  append({"heartbeat", "", "groups.follow", "sync.completed"});
  EXPECT_TRUE(heard("sync.completed"));
  // sync.completed was appended last, so once it is heard the three kinds before it have been
  // dealt with.
  auto reasons = sink.reasons();
  // Heartbeats (also the engine's own, every 20 ms here) and empty kinds signal nothing.
  EXPECT_EQ(std::vector<std::string>(reasons.end() - 2, reasons.end()),
            (std::vector<std::string>{"groups.follow", "sync.completed"}));
  EXPECT_EQ(sink.count("resync"), 0u);
  EXPECT_EQ(sink.count("heartbeat"), 0u);
  EXPECT_EQ(sink.count(""), 0u);
}

TEST_F(Watcher, NoSchedulerRequestWhereItIsNotOffered) {
  ASSERT_TRUE(box.connect());
  faults.set({{{"on", "hello"}, {"hideCapabilities", {"scheduler"}}},
              {{"method", "scheduler.set"}, {"times", 1}, {"echo", true}}});
  start();
  until_heard("library.changed");
  // Still 1 after an event was heard: the watcher connected and subscribed without sending
  // scheduler.set.
  EXPECT_EQ(faults.rules()[1]["times"], 1);
}

TEST_F(Watcher, ALongConnectionThatBreaksIsResumedAtOnceFromItsPosition) {
  ASSERT_TRUE(box.connect());
  start();
  until_heard("library.changed");
  const auto slept = clock.sleeps().size();
  // Makes the connection look a minute old. Without this it would count as short and its break
  // would be followed by a pause, as in the next test.
  clock.advance(60s);
  // The stream stalls on its next frame and then breaks; an event appended meanwhile is never
  // sent on it, and reaches the watcher only if it resumes from where it was.
  faults.set({{{"on", "stream"}, {"times", 1}, {"delayMs", 300}, {"close", true}}});
  // Waits until the stream has picked up the rule, so that the append below falls into the stall.
  ASSERT_TRUE(test::eventually([&] { return faults.rules()[0]["times"] == 0; }));
  append({"library.rename"});
  EXPECT_TRUE(heard("library.rename"));
  EXPECT_EQ(clock.sleeps().size(), slept);  // reconnected without a pause
  EXPECT_EQ(sink.count("resync"), 0u);
}

TEST_F(Watcher, AShortConnectionThatBreaksIsFollowedByAPause) {
  ASSERT_TRUE(box.connect());
  start();
  until_heard("library.changed");
  const auto slept = clock.sleeps().size();
  faults.set({{{"on", "stream"}, {"times", 1}, {"close", true}}});
  ASSERT_TRUE(test::eventually([&] { return faults.rules()[0]["times"] == 0; }));
  // A kind not used before, so hearing it proves that the second subscription works.
  until_heard("library.rename");
  auto sleeps = clock.sleeps();
  // Only sleeps after the break are compared: exactly one, of the first backoff step.
  EXPECT_EQ(std::vector<ms>(sleeps.begin() + static_cast<long>(slept), sleeps.end()), (std::vector<ms>{1s}));
  EXPECT_EQ(sink.count("resync"), 0u);
}

TEST_F(Watcher, ShortConnectionsBackOff) {
  ASSERT_TRUE(box.connect());
  // The engine refuses the subscription: every connection ends at once.
  faults.set({{{"method", "events.subscribe"}, {"error", {{"code", "busy"}, {"message", "later"}}}}});
  start();
  ASSERT_TRUE(test::eventually([&] { return clock.sleeps().size() >= 6; }));
  auto sleeps = clock.sleeps();
  // The pauses grow although each attempt reaches the engine, so connecting alone must not reset
  // the backoff.
  EXPECT_EQ(std::vector<ms>(sleeps.begin(), sleeps.begin() + 6),
            (std::vector<ms>{1s, 2s, 4s, 8s, 15s, 15s}));
  EXPECT_EQ(sink.count("resync"), 0u);  // each attempt did connect
}

TEST_F(Watcher, SaysWhichSkillAndFileAChangeConcerns) {
  // Set before the engine is started, so that the skill created below goes into the sandbox
  // folder.
  box.options.library_home = box.dir() / "home";
  std::filesystem::create_directories(*box.options.library_home);
  auto c = box.connect();
  ASSERT_TRUE(c) << c.error().describe();
  start();
  until_heard("library.changed");
  auto made = request_round_trip(*c, "library.create", {{"name", "Release notes"}, {"agents", json::array()}}, 30s);
  ASSERT_TRUE(made) << made.error().describe();
  const std::string id = (*made)["id"];
  ASSERT_TRUE(request_round_trip(*c, "library.saveFile", {{"id", id}, {"path", "notes.md"}, {"text", "one"}}, 30s));
  ASSERT_TRUE(heard("library.saveFile"));
  json saved;
  for (const auto& payload : sink.payloads())
    if (payload["reason"] == "library.saveFile") saved = payload;
  // Compares the whole payload, so an extra field fails as well as a missing one.
  EXPECT_EQ(saved, (json{{"reason", "library.saveFile"}, {"skillId", id}, {"path", "notes.md"}}));
  // A change the engine names no skill for says only what it was.
  append({"sync.completed"});
  ASSERT_TRUE(heard("sync.completed"));
  for (const auto& payload : sink.payloads())
    if (payload["reason"] == "sync.completed") EXPECT_EQ(payload, (json{{"reason", "sync.completed"}}));
}

TEST_F(Watcher, ANewEngineSessionIsAResync) {
  auto first = box.connect();
  ASSERT_TRUE(first);
  start();
  until_heard("library.changed");
  ASSERT_TRUE(engine_request(*first, "service.stop", json::object()));
  // The old process must be gone first, or the next connect could reach it instead of starting a
  // new engine.
  ASSERT_TRUE(test::eventually([&] { return !test::process_alive(first->welcome.host_pid); }));
  auto second = box.connect();
  ASSERT_TRUE(second);
  ASSERT_NE(second->welcome.session, first->welcome.session);
  EXPECT_TRUE(heard("resync"));
  until_heard("library.create");
  // One resync: the subscription to the new engine did not carry the old session's position.
  EXPECT_EQ(sink.count("resync"), 1u);
}

TEST_F(Watcher, PollsWhereThereIsNoEventStream) {
  auto cursor = [](int n) { return json{{{"id", "$id"}, {"result", {{"eventCursor", n}}}}}; };
  // Hiding "events" makes the watcher fall back to polling. The snapshots then give cursor 3
  // twice, 4 twice, and 4 from there on.
  faults.set({{{"on", "hello"}, {"hideCapabilities", {"events"}}},
              {{"method", "status.snapshot"}, {"times", 2}, {"frames", cursor(3)}},
              {{"method", "status.snapshot"}, {"times", 2}, {"frames", cursor(4)}},
              {{"method", "status.snapshot"}, {"frames", cursor(4)}}});
  ASSERT_TRUE(box.connect());
  start();
  ASSERT_TRUE(test::eventually([&] { return faults.rules()[2]["times"] == 0; }));
  // Stops and joins the watcher, so neither the reasons nor the sleeps change while they are
  // checked.
  watcher = {};
  // Readings of 3, 3, 4, 4 give two signals, one for the first cursor and one for the move to 4; a
  // repeated cursor signals nothing.
  EXPECT_EQ(sink.reasons(), (std::vector<std::string>{"poll", "poll"}));
  // Polling keeps a steady interval, with no backoff steps in between.
  for (auto s : clock.sleeps()) EXPECT_EQ(s, 5s);
}

}  // namespace
}  // namespace corvane
