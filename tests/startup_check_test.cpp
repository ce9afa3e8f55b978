/*
 * Checks which engine paths count as installed, how long startup waits for readiness, and what the
 * runtime check does with the engine's answers. The RuntimeCheck fixture links the real engine
 * into a prefix shaped like an install and scripts its replies through rules that count down as
 * they are used. The startup tests then look at three results: the recorded events, the service
 * claim and the cached status. Clocks are replaced where real time would otherwise decide the
 * outcome.
 */
#include "rpc/startup_check.hpp"

#include <gtest/gtest.h>

#include "fault_switch.hpp"
#include "update/install.hpp"
#include "support.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Keeps emitted events in order, under a lock so that emitting and reading may happen on different
// threads. Readers get a copy.
class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view event, const json& payload) override {
    std::lock_guard lock(mu_);
    // events_ is an array, so the braces append one object with two keys.
    events_.push_back({{"event", event}, {"payload", payload}});
  }
  json events() {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  std::mutex mu_;
  // Starts as an empty array and not as null, so that a run without events equals json::array().
  json events_ = json::array();
};

// Builds the same shape that RecordingSink stores, so whole event lists can be compared at once.
json event(std::string_view name, json payload) { return {{"event", name}, {"payload", std::move(payload)}}; }

TEST(EngineInInstallPrefix, OnlyTheInstalledLayout) {
  test::TempDir dir;
  fs::create_directories(dir / "p/libexec/corvane");
  fs::create_directories(dir / "p/bin");
  fs::create_directories(dir / "q/libexec/corvane");
  test::write_file(dir / "p/bin/corvane-desktop", "");
  test::write_file(dir / "p/libexec/corvane/corvane", "");
  EXPECT_TRUE(engine_in_install_prefix(dir / "p/libexec/corvane/corvane"));
  EXPECT_FALSE(engine_in_install_prefix(dir / "q/libexec/corvane/corvane"));  // no application beside it
  // From here each path breaks one part of the layout: the file name, the libexec directory, the
  // place under bin, and at last any directory at all.
  EXPECT_FALSE(engine_in_install_prefix(dir / "p/libexec/corvane/corvane-old"));
  EXPECT_FALSE(engine_in_install_prefix(dir / "p/lib/corvane/corvane"));
  EXPECT_FALSE(engine_in_install_prefix(dir / "p/bin/corvane"));
  EXPECT_FALSE(engine_in_install_prefix("corvane"));
}

// The build tree lays out bin/ and libexec/ like an install, so that a run from it finds its own
// engine; it is no installed copy for the runtime check, just as it is none for the updater.
TEST(EngineInInstallPrefix, TheBuildTreeIsNoInstallForEitherQuestion) {
  test::TempDir dir;
  for (const std::string& prefix : {dir / "build", dir / "installed"}) {
    fs::create_directories(prefix + "/libexec/corvane");
    fs::create_directories(prefix + "/bin");
    test::write_file(prefix + "/bin/corvane-desktop", "");
    test::write_file(prefix + "/libexec/corvane/corvane", "");
  }
  // Both prefixes were built alike, so this one file alone accounts for the different answers.
  test::write_file(dir / "build/CMakeCache.txt", "");
  struct Case {
    const char* prefix;
    bool installed;
  };
  for (const Case c : {Case{"build", false}, Case{"installed", true}}) {
    const std::string prefix = dir / c.prefix;
    // One function starts from the engine's path and the other from the application's; they must
    // agree on the same prefix.
    EXPECT_EQ(engine_in_install_prefix(prefix + "/libexec/corvane/corvane"), c.installed) << c.prefix;
    EXPECT_EQ(update::install_prefix_of(prefix + "/bin/corvane-desktop").has_value(), c.installed) << c.prefix;
  }
  // And the real build tree this test runs from.
  EXPECT_FALSE(engine_in_install_prefix(CORVANE_TEST_ENGINE));
}

TEST(StartupReady, WaitsAtMost800msOnTheClock) {
  StartupReady ready;
  test::FakeClock clock;
  // Nothing has marked it ready, so the wait runs to its limit. The fake clock moves only by
  // sleeping, so the sleeps add up to the time waited.
  ready.wait(kStartupReadyWait, clock);
  std::chrono::milliseconds total{0};
  for (auto s : clock.sleeps) total += s;
  EXPECT_EQ(total, 800ms);

  ready.mark_ready();
  test::FakeClock later;
  // A new clock starts with no recorded sleeps, so an empty list means that the wait returned at
  // once.
  ready.wait(kStartupReadyWait, later);
  EXPECT_TRUE(later.sleeps.empty());
}

// An installed prefix around the real engine, and the engine's test switch.
struct RuntimeCheck : ::testing::Test {
  // Must come first: the members below take their paths from it, and they are destroyed before it.
  test::EngineSandbox box;
  test::FaultSwitch faults{box.dir()};
  std::string engine = box.dir() / "prefix/libexec/corvane/corvane";
  // Overrides the engine path that the sandbox set itself; being destroyed earlier, it puts the
  // sandbox's value back first.
  test::ScopedEnv bin{"CORVANE_ENGINE_BIN", engine};
  test::ScopedEnv no_runtime{"CORVANE_NO_AUTO_RUNTIME", std::nullopt};
  // An empty value still counts as set, so starting the service is switched off unless a test
  // unsets the variable.
  test::ScopedEnv no_service{"CORVANE_NO_AUTO_SERVICE", std::string()};

  void SetUp() override {
    fs::create_directories(box.dir() / "prefix/libexec/corvane");
    fs::create_directories(box.dir() / "prefix/bin");
    // The link gives the real engine an installed path. Its target lies in the build tree, which
    // is no install, so the check has to judge the path as given and not the resolved one.
    fs::create_symlink(CORVANE_TEST_ENGINE, engine);
    test::write_file(box.dir() / "prefix/bin/corvane-desktop", "");
  }
  void answer_runtime(const std::string& out, int exit = 0, int delay_ms = 0) {
    // The rule answers one runtime command and is then used up, which runtime_rule_used() reads
    // from its count.
    faults.set({{{"on", "runtime"}, {"times", 1}, {"stdout", out}, {"exit", exit}, {"delayMs", delay_ms}}});
  }
  // Looks at the first rule only, so a test that sets more rules has to keep the runtime rule in
  // front.
  bool runtime_rule_used() { return faults.rules()[0]["times"] == 0; }
};

// A switch is reported when the exit code is 0, "ok" is literally true, and the result says
// neither that the runtime is current nor that it needs confirmation. A result that is empty, a
// plain text or absent still counts as a switch.
TEST_F(RuntimeCheck, Answers) {
  struct Case {
    std::string out;
    int exit;
    bool switched;
  } cases[] = {
      {R"({"ok":true,"result":{"current":true,"needsConfirmation":false}})", 0, false},
      {R"({"ok":true,"result":{"current":false,"needsConfirmation":true}})", 0, false},
      {R"({"ok":true,"result":{"current":false,"needsConfirmation":false}})", 0, true},
      {R"({"ok":true,"result":{}})", 0, true},
      {R"({"ok":true,"result":"done"})", 0, true},
      {R"({"ok":true})" "\n", 0, true},
      {R"({"ok":true,"result":{}})", 1, false},
      {R"({"ok":false,"error":{"code":"busy"}})", 0, false},
      {R"({"ok":"yes","result":{}})", 0, false},
      {"switched", 0, false},
  };
  for (auto& c : cases) {
    answer_runtime(c.out, c.exit);
    EXPECT_EQ(run_runtime_ensure(box.options), c.switched) << c.out;
    // Shows that a false came from reading the answer and not from skipping the question.
    EXPECT_TRUE(runtime_rule_used());
  }
}

// One rule is set up front. It must survive both refused attempts and then serve the last call,
// which proves that the setup could have answered all along.
TEST_F(RuntimeCheck, AsksOnlyAnInstalledEngineAndOnlyWhenAllowed) {
  answer_runtime(R"({"ok":true,"result":{}})");
  {
    test::ScopedEnv off("CORVANE_NO_AUTO_RUNTIME", std::string());
    EXPECT_FALSE(run_runtime_ensure(box.options));
  }
  {
    test::ScopedEnv elsewhere("CORVANE_ENGINE_BIN", std::string(CORVANE_TEST_ENGINE) + "-nowhere");
    // The only engine on this PATH is the link made below, which doesn't sit in an install layout.
    test::ScopedEnv path("PATH", box.dir().path());
    fs::create_symlink(CORVANE_TEST_ENGINE, box.dir() / "corvane");
    EXPECT_FALSE(run_runtime_ensure(box.options));
  }
  EXPECT_FALSE(runtime_rule_used());
  EXPECT_TRUE(run_runtime_ensure(box.options));
}

TEST_F(RuntimeCheck, TheRealEngineSwitchesFromAnotherRuntimeOnce) {
  EXPECT_FALSE(run_runtime_ensure(box.options));  // the first runtime a profile sees is current
  // Starts an engine host, whose pid the sandbox records so that it can stop it at the end.
  auto old = box.connect();
  ASSERT_TRUE(old);
  // Makes the profile's recorded runtime a different one. The next check switches, and the one
  // after it finds nothing left to switch.
  test::write_file(box.options.state_dir + "/runtime.json", R"({"executable":"/opt/old/corvane","version":"0.0.9"})");
  EXPECT_TRUE(run_runtime_ensure(box.options));
  EXPECT_FALSE(run_runtime_ensure(box.options));
}

// Time that stands still while the threads still take turns: whatever the machine's load, the
// runtime command answers before the moment a switch would be announced.
class StillClock final : public Clock {
 public:
  time_point now() override { return {}; }
  void sleep_for(duration) override { std::this_thread::sleep_for(1ms); }
  // Ignores the deadline and returns only once the condition holds, so it never reports a timeout;
  // a condition that stays false would wait forever.
  bool wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, time_point,
                  const std::function<bool()>& done) override {
    while (!done()) cv.wait_for(lock, 1ms);
    return true;
  }
};

TEST_F(RuntimeCheck, AQuickCheckAnnouncesNothingAndKeepsTheClaim) {
  answer_runtime(R"({"ok":true,"result":{"current":true}})");
  RecordingSink sink;
  ServiceClaim claim;
  SharedServiceStatus cache;
  StartupReady ready;
  // Marked beforehand, because a clock that stands still would never bring the readiness wait to
  // its limit.
  ready.mark_ready();
  StillClock still;
  ensure_runtime_at_startup(sink, box.options, &ready, claim, cache, process_env(), still);
  EXPECT_EQ(sink.events(), json::array());
  EXPECT_TRUE(claim.taken());  // a status came back
  EXPECT_EQ(cache.load(), (ServiceStatus{true, false, false, false, std::nullopt}));
}

TEST_F(RuntimeCheck, ASlowSwitchIsAnnouncedThenSignalled) {
  // The delay is real time here, since no clock is passed: the answer comes late enough for the
  // switch to be announced first.
  answer_runtime(R"({"ok":true,"result":{}})", 0, 600);
  RecordingSink sink;
  ServiceClaim claim;
  SharedServiceStatus cache;
  ensure_runtime_at_startup(sink, box.options, nullptr, claim, cache);
  EXPECT_EQ(sink.events(), json({event(kRuntimeSwitchingEvent, {{"switching", true}}),
                                 event(kRuntimeSwitchingEvent, {{"switching", false}}),
                                 event(kUpdatedEvent, {{"reason", "runtime.ensure"}})}));
}

TEST_F(RuntimeCheck, WithoutTheClaimOnlyTheStatusIsAsked) {
  test::ScopedEnv allow("CORVANE_NO_AUTO_SERVICE", std::nullopt);
  answer_runtime(R"({"ok":true,"result":{"current":true}})");
  // Carries the runtime rule over as the first one and adds a second that would catch "enable".
  faults.set({faults.rules()[0], {{"on", "service"}, {"method", "enable"}, {"times", 1}, {"stdout", "{}"}}});
  RecordingSink sink;
  ServiceClaim claim;
  // With automatic service start allowed above, the claim held here is what keeps "enable" from
  // running.
  ASSERT_TRUE(claim.try_claim());  // a snapshot holds it
  SharedServiceStatus cache;
  ensure_runtime_at_startup(sink, box.options, nullptr, claim, cache);
  EXPECT_EQ(faults.rules()[1]["times"], 1);  // "enable" never ran
  EXPECT_TRUE(cache.load().available);
  EXPECT_FALSE(cache.load().installed);
  EXPECT_TRUE(claim.taken());
}

TEST_F(RuntimeCheck, TheClaimIsGivenBackWhenNoStatusCameBack) {
  // The runtime answers properly but the service reply can't be parsed, so no status comes back.
  faults.set({{{"on", "runtime"}, {"stdout", R"({"ok":true,"result":{"current":true}})"}},
              {{"on", "service"}, {"stdout", "not json"}}});
  RecordingSink sink;
  ServiceClaim claim;
  SharedServiceStatus cache;
  // Seeded with a known status, so that a failed query overwriting it would show.
  cache.store({true, true, true, true, std::nullopt});
  ensure_runtime_at_startup(sink, box.options, nullptr, claim, cache);
  EXPECT_FALSE(claim.taken());
  EXPECT_TRUE(cache.load().installed);  // the last known status stays
}

}  // namespace
}  // namespace corvane
