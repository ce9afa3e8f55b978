/*
 * Covers the background service as the application sees it: building the engine's `service`
 * command line, running it, and turning the JSON it prints into a ServiceStatus or an error. The
 * first tests feed fixed values to the pure steps. The Service fixture then runs the real engine
 * in a sandbox, with a fault switch that can replace an answer or make the command hang. On top of
 * that sits the policy that decides whether to enable the service unasked. Tests that enable the
 * service rely on the fixture's teardown to remove it again.
 */
#include "rpc/service.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "fault_switch.hpp"
#include "support.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A channel that is present decides alone, so "manual" ignores its Homebrew path. The path is
// looked at when the channel is missing or empty, without regard to letter case.
TEST(InstallChannelLabel, ByChannelThenByPath) {
  struct Case {
    std::optional<std::string> channel, executable;
    std::string label;
  } cases[] = {
      {"homebrew", "/x", "Homebrew"},
      {"scoop", std::nullopt, "Scoop"},
      {"mac-app", std::nullopt, "another copy of Corvane"},
      {"install-script", std::nullopt, "the Corvane command-line tool"},
      {"manual", "/opt/homebrew/opt/corvane/bin/corvane", "the Corvane command-line tool"},
      {"nix", std::nullopt, "nix"},
      {"Homebrew", std::nullopt, "Homebrew"},  // an unknown channel as given
      {std::nullopt, "/usr/local/Cellar/corvane/1.0/bin/corvane", "Homebrew"},
      {"", "/opt/HOMEBREW/OPT/corvane/bin/corvane", "Homebrew"},
      {std::nullopt, "C:\\Users\\me\\Scoop\\apps\\corvane.exe", "Scoop"},
      {std::nullopt, "/home/me/scoop/corvane", "Scoop"},
      {std::nullopt, "/usr/bin/corvane", "the Corvane command-line tool"},
      {std::nullopt, std::nullopt, "the Corvane command-line tool"},
  };
  for (auto& c : cases) EXPECT_EQ(install_channel_label(c.channel, c.executable), c.label) << c.label;
}

// Flags count only as real booleans: "yes" and "true" as strings read as false. An owner is named
// only when the executable isn't ours, so the second case drops its "homebrew" channel.
TEST(ParseServiceAnswer, Shapes) {
  test::TempDir dir;
  const std::string engine = dir / "corvane";
  // The file has to exist, since the link to it must resolve to the same engine to count as ours.
  test::write_file(engine, "");
  fs::create_symlink(engine, dir / "link");
  // The values are, in order: available, installed, owned by this app, running, other owner. An
  // answer that says "not installed" still means that the service is available.
  ServiceStatus not_installed{true, false, false, false, std::nullopt};
  struct Case {
    std::string output;
    ServiceStatus status;
  } cases[] = {
      {R"({"ok":true,"result":{"installed":false,"running":false,"executable":null,"owner":null}})", not_installed},
      {R"({"ok":true,"result":{"installed":true,"running":true,"executable":")" + engine + R"(","owner":{"channel":"homebrew"}}})" "\n\t ",
       {true, true, true, true, std::nullopt}},
      {R"({"ok":true,"result":{"installed":true,"running":false,"executable":")" + dir / "link" + R"("}})",
       {true, true, true, false, std::nullopt}},
      {R"({"ok":true,"result":{"installed":true,"running":"yes","executable":"/opt/homebrew/opt/corvane/bin/corvane"}})",
       {true, true, false, false, "Homebrew"}},
      {R"({"ok":true,"result":{"installed":true,"executable":"/usr/bin/corvane","owner":{"channel":"apt"}}})",
       {true, true, false, false, "apt"}},
      {R"({"ok":true,"result":{"installed":true,"owner":{"channel":"manual"}}})",
       {true, true, false, false, "the Corvane command-line tool"}},
      {R"({"ok":true,"result":{"installed":"true","executable":"/usr/bin/corvane"}})", not_installed},
      {R"({"ok":true})", not_installed},
  };
  for (auto& c : cases) {
    auto r = parse_service_answer(c.output, engine);
    // The text after << is evaluated only on failure, so error() isn't touched on a good result.
    ASSERT_TRUE(r) << c.output << r.error().describe();
    EXPECT_EQ(*r, c.status) << c.output;
  }
}

// Valid JSON without a true "ok" is the engine's refusal, with "internal" and an empty message
// standing in for what is absent or not a string. Output that isn't exactly one JSON document,
// such as a log line before it or a second object after it, is a protocol error.
TEST(ParseServiceAnswer, Failures) {
  struct Case {
    std::string output;
    RpcErrorKind kind;
    std::string code, message;
  } cases[] = {
      {R"({"ok":false,"error":{"code":"forbidden","message":"not yours"}})", RpcErrorKind::Engine, "forbidden", "not yours"},
      {R"({"ok":false,"error":{"code":3}})", RpcErrorKind::Engine, "internal", ""},
      {R"({"ok":"true","result":{"installed":true}})", RpcErrorKind::Engine, "internal", ""},
      {R"({"error":"x"})", RpcErrorKind::Engine, "internal", ""},
      {"", RpcErrorKind::Protocol, "", ""},
      {"starting...\n{\"ok\":true}", RpcErrorKind::Protocol, "", ""},
      {R"({"ok":true} {"ok":true})", RpcErrorKind::Protocol, "", ""},
  };
  for (auto& c : cases) {
    auto r = parse_service_answer(c.output, "/usr/bin/corvane");
    ASSERT_FALSE(r) << c.output;
    EXPECT_EQ(r.error().kind, c.kind) << c.output;
    // An engine refusal carries its details in `engine`, a protocol error in `text`, so each kind
    // is checked by its own fields.
    if (c.kind == RpcErrorKind::Engine) {
      EXPECT_EQ(r.error().engine.code, c.code);
      EXPECT_EQ(r.error().engine.message, c.message);
      EXPECT_FALSE(r.error().engine.retryable);
    } else {
      EXPECT_EQ(r.error().text, "service command returned invalid JSON");
    }
  }
}

// Compared as text because a comparison of JSON objects would not notice a changed key order. A
// missing owner is written as null rather than left out.
TEST(ServiceStatusJson, KeysInRecordOrder) {
  EXPECT_EQ(service_status_json({true, true, false, true, "Homebrew"}).dump(),
            R"({"available":true,"installed":true,"ownedByThisApp":false,"running":true,"otherOwner":"Homebrew"})");
  EXPECT_EQ(service_status_json({}).dump(),
            R"({"available":false,"installed":false,"ownedByThisApp":false,"running":false,"otherOwner":null})");
}

TEST(ServiceCommandArgs, OnlyDisableIsIfOwned) {
  // "/tmp/run" appears in none of the expected command lines.
  RpcOptions o{"work", "/tmp/state", "/tmp/run", "/tmp/skills", std::nullopt, true};
  const std::vector<std::string> tail = {"--profile-dir", "/tmp/state", "--library-home", "/tmp/skills"};
  // Takes the head by value and appends the shared tail, so "--if-owned" is expected before the
  // directories, not at the very end.
  auto expect = [&](std::vector<std::string> head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  EXPECT_EQ(service_command_args(o, "status"), expect({"service", "status", "--profile", "work", "--json"}));
  EXPECT_EQ(service_command_args(o, "enable"), expect({"service", "enable", "--profile", "work", "--json"}));
  EXPECT_EQ(service_command_args(o, "disable"),
            expect({"service", "disable", "--profile", "work", "--json", "--if-owned"}));
}

TEST(ServiceClaim, TakenOnceGivenBackTakenAgain) {
  ServiceClaim claim;
  EXPECT_TRUE(claim.try_claim());
  EXPECT_FALSE(claim.try_claim());
  claim.give_back();
  EXPECT_TRUE(claim.try_claim());
  EXPECT_TRUE(claim.taken());

  // Eight threads compete for one claim. Each adds 0 or 1 to the atomic count, and the join before
  // the check makes the sum final.
  ServiceClaim raced;
  std::atomic<int> winners{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { winners += raced.try_claim(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(winners, 1);
}

// The real engine's `service` command line, in a sandbox; a service host it starts is stopped at
// the end.
struct Service : ::testing::Test {
  // Must be declared before the fault switch, which is built from this sandbox's directory.
  test::EngineSandbox box;
  test::FaultSwitch faults{box.dir()};
  void TearDown() override {
    // The rules go first: one left over from the test, such as the hang, could otherwise catch the
    // disable below and leave the service in place. This also runs after a failed ASSERT.
    faults.set(json::array());
    (void)run_service_command(box.options, "disable");
  }
  // Replaces a single variable and passes other names on to the real environment. An empty
  // optional would hide the variable. The name is kept as a pointer, so it should be a string
  // literal.
  EnvLookup env_with(const char* name, std::optional<std::string> value) {
    return [name, value](const char* n) { return std::string(n) == name ? value : process_env()(n); };
  }
  // A rule for one call of the given action: the engine prints `out` and ends with `exit`. Later
  // calls get the real behaviour again.
  json stdout_rule(const std::string& action, const std::string& out, int exit = 0) {
    return {{"on", "service"}, {"method", action}, {"times", 1}, {"stdout", out}, {"exit", exit}};
  }
};

TEST_F(Service, EnableStatusDisableWithTheRealEngine) {
  auto before = run_service_command(box.options, "status");
  ASSERT_TRUE(before) << before.error().describe();
  EXPECT_EQ(*before, (ServiceStatus{true, false, false, false, std::nullopt}));

  auto enabled = run_service_command(box.options, "enable");
  ASSERT_TRUE(enabled) << enabled.error().describe();
  EXPECT_EQ(*enabled, (ServiceStatus{true, true, true, true, std::nullopt}));
  auto host = box.connect(false);
  ASSERT_TRUE(host);
  // A host run by the service isn't temporary, unlike one that ends with the application.
  EXPECT_FALSE(host->welcome.temporary);

  auto disabled = run_service_command(box.options, "disable");
  ASSERT_TRUE(disabled) << disabled.error().describe();
  EXPECT_EQ(*disabled, (ServiceStatus{true, false, false, false, std::nullopt}));
}

// The service's host dies: the next engine the application starts on demand is the service again,
// not a host that ends with the application while the switch reads on.
TEST_F(Service, AServiceWhoseHostDiedComesBackWithTheNextStart) {
  ASSERT_TRUE(run_service_command(box.options, "enable"));
  auto first = box.connect(false);
  ASSERT_TRUE(first);
  const pid_t died = first->welcome.host_pid;
  ::kill(died, SIGKILL);
  // kill() returns before the process is gone, so connecting at once could still meet the old
  // host. SIGKILL can't be caught, which leaves the host no chance to clean up after itself.
  ASSERT_TRUE(test::eventually([&] { return !test::process_alive(died); }));

  auto again = box.connect(true);
  ASSERT_TRUE(again) << again.error().describe();
  // A different process id shows that this is a new host and not the old one still answering.
  EXPECT_NE(again->welcome.host_pid, died);
  EXPECT_FALSE(again->welcome.temporary);
  auto status = run_service_command(box.options, "status");
  ASSERT_TRUE(status) << status.error().describe();
  EXPECT_EQ(*status, (ServiceStatus{true, true, true, true, std::nullopt}));
}

TEST_F(Service, OwnedAlsoThroughALinkAndNotDisabledByAnotherInstallation) {
  const std::string link = box.dir() / "corvane-link";
  fs::create_symlink(CORVANE_TEST_ENGINE, link);
  // Enabled through the link, yet recognised as ours, because the link leads to the same file.
  auto enabled = run_service_command(box.options, "enable", env_with("CORVANE_ENGINE_BIN", link));
  ASSERT_TRUE(enabled) << enabled.error().describe();
  EXPECT_TRUE(enabled->owned_by_this_app);
  EXPECT_EQ(enabled->other_owner, std::nullopt);

  // Seen from another copy of the engine, the service belongs to someone else and stays.
  const std::string copy = box.dir() / "other/corvane";
  fs::create_directories(box.dir() / "other");
  // The same bytes at another path: ownership goes by where the engine is, not by its contents.
  fs::copy_file(CORVANE_TEST_ENGINE, copy);
  auto other = env_with("CORVANE_ENGINE_BIN", copy);
  auto seen = run_service_command(box.options, "status", other);
  ASSERT_TRUE(seen);
  EXPECT_FALSE(seen->owned_by_this_app);
  EXPECT_EQ(seen->other_owner, "another copy of Corvane");
  // The command itself succeeds. Disabling passes "--if-owned", so a service that belongs to
  // another copy is left alone and reported as still installed.
  auto kept = run_service_command(box.options, "disable", other);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->installed);
}

TEST_F(Service, AnswerIsReadWhateverTheExitStatus) {
  // The exit status is 3, but the JSON is complete and is used. It names no channel, so the owner
  // comes from the "Cellar" in the path.
  faults.set({stdout_rule("status", R"({"ok":true,"result":{"installed":true,"running":false,"executable":"/usr/local/Cellar/corvane/bin/corvane"}})", 3)});
  auto r = run_service_command(box.options, "status");
  ASSERT_TRUE(r) << r.error().describe();
  EXPECT_EQ(r->other_owner, "Homebrew");
}

TEST_F(Service, FailuresOfTheCommandLine) {
  faults.set({stdout_rule("status", R"({"ok":false,"error":{"code":"unsupported","message":"no service here"}})")});
  auto refused = run_service_command(box.options, "status");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_engine_code("unsupported"));

  faults.set({stdout_rule("status", "not json")});
  auto garbled = run_service_command(box.options, "status");
  ASSERT_FALSE(garbled);
  EXPECT_EQ(garbled.error().text, "service command returned invalid JSON");

  // An environment in which no variable is set, so there is nothing to find the engine by.
  auto nowhere = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  auto missing = run_service_command(box.options, "status", nowhere);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, RpcErrorKind::EngineNotFound);

  // Written as a plain file without execute permission. It is found but can't be started, hence a
  // different error kind from the missing engine above.
  const std::string not_executable = box.dir() / "corvane";
  test::write_file(not_executable, "#!/bin/sh\n");
  auto unrunnable = run_service_command(box.options, "status", env_with("CORVANE_ENGINE_BIN", not_executable));
  ASSERT_FALSE(unrunnable);
  EXPECT_EQ(unrunnable.error().kind, RpcErrorKind::NotResponding);
  // Only the beginning is compared, since the rest of the text is the reason for the failed start.
  EXPECT_EQ(unrunnable.error().text.rfind("could not run service command: ", 0), 0u) << unrunnable.error().text;
}

TEST_F(Service, AStuckCommandIsKilledAtItsLimit) {
  // The rule names no action and no count, so it isn't tied to "status" or used up by one call.
  faults.set({{{"on", "service"}, {"hang", true}}});
  // The limit is measured on this clock, which spares the test thirty real seconds.
  test::FakeClock clock;
  auto r = run_service_command(box.options, "status", process_env(), clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RpcErrorKind::NotResponding);
  EXPECT_EQ(r.error().text, "could not run service command: did not finish within 30 seconds");
}

// Each step removes one reason not to enable: permission, the marker file, the environment
// variable, then a refusal by the engine. Up to the last of these the service must stay
// uninstalled, or the later steps would prove nothing.
TEST_F(Service, PolicyEnablesOnlyWhenAllowedAndNotRefused) {
  auto status_only = ensure_background_service(box.options, false);
  ASSERT_TRUE(status_only);
  EXPECT_FALSE(status_only->installed);

  // The file is empty: its presence is what counts. It is removed below so that it doesn't hide
  // the effect of the next steps.
  test::write_file(box.options.state_dir + "/desktop-background-sync-disabled", "");
  auto marker = ensure_background_service(box.options, true);
  ASSERT_TRUE(marker);
  EXPECT_FALSE(marker->installed);
  fs::remove(box.options.state_dir + "/desktop-background-sync-disabled");

  // Set to an empty string, which still counts as set.
  auto no_auto = ensure_background_service(box.options, true, env_with("CORVANE_NO_AUTO_SERVICE", ""));
  ASSERT_TRUE(no_auto);
  EXPECT_FALSE(no_auto->installed);

  faults.set({stdout_rule("enable", R"({"ok":false,"error":{"code":"forbidden","message":"no"}})")});
  // A refused enable isn't passed on as a failure; the caller gets the plain status instead.
  auto refused = ensure_background_service(box.options, true);
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, (ServiceStatus{true, false, false, false, std::nullopt}));

  faults.set(json::array());
  auto enabled = ensure_background_service(box.options, true);
  ASSERT_TRUE(enabled);
  EXPECT_TRUE(enabled->installed);
  EXPECT_TRUE(enabled->running);
  // Installed now: the policy only asks.
  faults.set({stdout_rule("enable", "not json")});
  auto again = ensure_background_service(box.options, true);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->installed);
  // The rule would have been counted down by an enable. It still stands at 1, so the service was
  // only asked for its status.
  EXPECT_EQ(faults.rules()[0]["times"], 1);
}

// With no readable status the policy can't tell whether the service is installed, so it returns
// nothing rather than a status with every flag false.
TEST_F(Service, PolicyGivesNothingWhenTheStatusFails) {
  faults.set({stdout_rule("status", "garbage")});
  EXPECT_EQ(ensure_background_service(box.options, true), std::nullopt);
}

}  // namespace
}  // namespace corvane
