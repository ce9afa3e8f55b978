// The account commands through the dispatcher against the stand-in engine: browser sign-in with
// its waiter and attempt slot, permission approval, and the one-request commands; then groups used
// the way the workspace uses them, all through the commands.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "command_support.hpp"
#include "commands/account.hpp"
#include "fault_switch.hpp"
#include "loopback_http.hpp"
#include "rpc/error_message.hpp"
#include "wire/fresh_start.hpp"

namespace corvane::commands {
namespace {

using test::CommandBench;

// Time that moves only when told: while `ticking`, every look moves it 100 seconds on, so that
// each poll of a waiter takes that long.
class TestClock final : public Clock {
 public:
  time_point now() override {
    std::lock_guard lock(mu_);
    if (ticking) now_ += std::chrono::seconds(100);
    return now_;
  }
  void sleep_for(duration d) override {
    std::lock_guard lock(mu_);
    now_ += d;
  }
  std::atomic<bool> ticking{false};

 private:
  std::mutex mu_;
  time_point now_{};
};

// The waiters a test started, finished before the test's state goes.
struct Waiters {
  std::mutex mu;
  std::vector<std::thread> threads;
  void start(std::function<void()> work) {
    std::lock_guard lock(mu);
    threads.emplace_back(std::move(work));
  }
  ~Waiters() {
    for (auto& t : threads) t.join();
  }
};

class AccountCommands : public ::testing::Test {
 protected:
  AccountServices services() {
    AccountServices s;
    s.browser = [this](const std::string& address) {
      std::lock_guard lock(mu_);
      opened_.push_back(address);
      return browser_works_;
    };
    s.clock = &clock_;
    s.start_waiter = [this](std::function<void()> work) { waiters_.start(std::move(work)); };
    s.device_name = [] { return std::string("Test Box"); };
    return s;
  }
  CommandTable table() {
    CommandTable t;
    register_account_commands(t, services());
    register_groups_commands(t);
    return t;
  }

  std::vector<std::string> opened() {
    std::lock_guard lock(mu_);
    return opened_;
  }
  // Waits for the sign-in-finished event of `attempt`; its payload.
  json finished(const std::string& attempt) {
    json found;
    EXPECT_TRUE(test::eventually([&] {
      for (const auto& line : bench.shell.log()) {
        const std::string prefix = "event corvane://sign-in-finished ";
        if (line.rfind(prefix, 0) != 0) continue;
        json payload = json::parse(line.substr(prefix.size()));
        if (payload["attemptId"] == attempt) {
          found = payload;
          return true;
        }
      }
      return false;
    })) << attempt;
    return found;
  }
  // The events that followed the answers, in order.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& line : bench.shell.log())
      if (line.rfind("event ", 0) == 0) out.push_back(line);
    return out;
  }
  std::string sign_in() {
    auto started = bench.call("sign_in_start");
    EXPECT_TRUE(started && started->ok) << (started ? started->text : "");
    const std::string id = started->value()["attemptId"];
    EXPECT_EQ(test::answer_page(started->value()["authorizationUrl"], "approve", "Ada").status, 200);
    EXPECT_EQ(finished(id)["state"], "complete");
    return id;
  }
  void grant(const std::string& name) {
    auto started = bench.call("auth_upgrade_start", {{"grant", name}});
    ASSERT_TRUE(started->ok) << started->text;
    const std::string id = started->value()["attemptId"];
    EXPECT_EQ(test::answer_page(started->value()["authorizationUrl"], "approve").status, 200);
    EXPECT_EQ(finished(id), json({{"attemptId", id}, {"state", "complete"}, {"message", nullptr}}));
  }

  void TearDown() override { (void)sandbox.connect(/*autostart=*/false); }

  test::EngineSandbox sandbox;
  test::FaultSwitch faults{sandbox.dir()};
  TestClock clock_;
  std::mutex mu_;
  std::vector<std::string> opened_;
  bool browser_works_ = true;
  CommandBench bench{table(), test::with_own_library(sandbox)};
  Waiters waiters_;  // last: the waiters end before what they use
};

TEST_F(AccountCommands, SignInIsApprovedInTheBrowser) {
  auto started = bench.call("sign_in_start");
  ASSERT_TRUE(started && started->ok) << started->text;
  const json reply = started->value();
  const std::string id = reply["attemptId"];
  EXPECT_EQ(opened(), std::vector<std::string>{reply["authorizationUrl"]});
  EXPECT_EQ(bench.state.pending_auth_attempt.get(), id);
  EXPECT_EQ(bench.shell.log(), std::vector<std::string>{"answer ok"});  // nothing announced yet

  auto page = test::http("GET", reply["authorizationUrl"]);
  EXPECT_NE(page.body.find("Corvane on Test Box asks to sign in"), std::string::npos) << page.body;
  ASSERT_EQ(test::answer_page(reply["authorizationUrl"], "approve", "Ada").status, 200);
  EXPECT_EQ(finished(id), json({{"attemptId", id}, {"state", "complete"}, {"message", nullptr}}));
  ASSERT_TRUE(test::eventually([&] { return events().size() == 2; }));
  EXPECT_EQ(events()[1], R"(event corvane://updated {"reason":"auth.login"})");
  EXPECT_FALSE(bench.state.pending_auth_attempt.get());

  // The grants: any other name is refused before the engine hears of it.
  for (const char* wrong : {" groupEditing", "GroupEditing", "", "groups:manage"}) {
    auto refused = bench.call("auth_upgrade_start", {{"grant", wrong}});
    EXPECT_EQ(refused->text, "Unsupported permission request.") << wrong;
  }
  grant("groupManagement");
  EXPECT_EQ(bench.call("sign_in_cancel")->text, "false");  // nothing left to cancel
}

TEST_F(AccountCommands, CancellingEndsTheAttemptAsCancelled) {
  auto started = bench.call("sign_in_start");
  const std::string id = started->value()["attemptId"];
  auto cancelled = bench.call("sign_in_cancel");
  ASSERT_TRUE(cancelled->ok);
  EXPECT_EQ(cancelled->text, "true");
  EXPECT_FALSE(bench.state.pending_auth_attempt.get());
  EXPECT_EQ(finished(id), json({{"attemptId", id}, {"state", "cancelled"}, {"message", nullptr}}));
  EXPECT_EQ(bench.call("sign_in_cancel")->text, "false");
}

TEST_F(AccountCommands, HowTheEngineEndsAnAttemptIsWorded) {
  struct Case {
    json wait;  // the wait reply's result, or an error answer
    std::string state;
    json message;
  } cases[] = {
      {{{"result", {{"state", "failed"}, {"code", "cancelled"}}}}, "cancelled", nullptr},
      {{{"result", {{"state", "cancelled"}}}}, "failed", "Sign-in didn't finish. Try again."},
      {{{"result", {{"state", "expired"}, {"code", "rate_limited"}}}}, "failed", engine_error_message("rate_limited", "")},
      {{{"result", {{"state", "failed"}, {"code", "denied"}, {"message", " Access denied "}}}}, "failed", "Access denied."},
      {{{"result", {{"state", "failed"}, {"code", ""}}}}, "failed", "Sign-in didn't finish. Try again."},
      {{{"error", {{"code", "busy"}, {"message", "x"}}}}, "failed", "Corvane is finishing another step. Try again in a moment."},
  };
  for (const auto& c : cases) {
    json frame = c.wait;
    frame["id"] = "$id";
    faults.set(json::array({{{"method", "auth.login.wait"}, {"frames", {frame}}}}));
    auto started = bench.call("sign_in_start");
    ASSERT_TRUE(started->ok) << started->text;
    const std::string id = started->value()["attemptId"];
    EXPECT_EQ(finished(id), json({{"attemptId", id}, {"state", c.state}, {"message", c.message}})) << c.wait.dump();
  }
}

TEST_F(AccountCommands, AnAttemptThatNeverEndsTimesOut) {
  faults.set(json::array({{{"method", "auth.login.wait"}, {"frames", {{{"id", "$id"}, {"result", {{"state", "pending"}}}}}}}}));
  clock_.ticking = true;
  auto started = bench.call("sign_in_start");
  ASSERT_TRUE(started->ok) << started->text;
  const std::string id = started->value()["attemptId"];
  EXPECT_EQ(finished(id), json({{"attemptId", id}, {"state", "failed"}, {"message", "Sign-in timed out. Try again."}}));
  ASSERT_TRUE(test::eventually([&] { return events().size() == 2; }));
  EXPECT_EQ(events()[1], R"(event corvane://updated {"reason":"auth.login"})");
  EXPECT_FALSE(bench.state.pending_auth_attempt.get());
}

TEST_F(AccountCommands, AnEngineOutOfReachEndsTheWaitAsTimedOut) {
  test::ScopedEnv no_engine("CORVANE_ENGINE_BIN", sandbox.dir() / "no-such-engine");
  test::ScopedEnv no_path("PATH", sandbox.dir().path());
  RpcOptions elsewhere = sandbox.options;
  elsewhere.profile = "nobody";
  elsewhere.state_dir = sandbox.dir() / "nobody";
  const WaitOutcome outcome = wait_for_auth_attempt(elsewhere, "auth-1", kApprovalTexts, clock_);
  EXPECT_EQ(outcome.state, "failed");
  EXPECT_EQ(outcome.message, "Permission approval timed out. Try again.");
}

TEST_F(AccountCommands, ANewerAttemptKeepsTheSlot) {
  const std::string first = bench.call("sign_in_start")->value()["attemptId"];
  const std::string second = bench.call("sign_in_start")->value()["attemptId"];
  EXPECT_EQ(bench.state.pending_auth_attempt.get(), second);
  // The first attempt ends on its own (its page was cancelled): its end leaves the newer one.
  ASSERT_TRUE(engine_call(sandbox.options, "auth.login.cancel", {{"attemptId", first}}));
  EXPECT_EQ(finished(first)["state"], "cancelled");
  EXPECT_EQ(bench.state.pending_auth_attempt.get(), second);
  EXPECT_EQ(bench.call("sign_in_cancel")->text, "true");
  EXPECT_EQ(finished(second)["state"], "cancelled");
  EXPECT_FALSE(bench.state.pending_auth_attempt.get());
}

TEST_F(AccountCommands, BeginRepliesThatCannotBeUsed) {
  struct Case {
    json begun;
    bool browser_works;
    std::string text;  // the failure, or empty for success
  } cases[] = {
      {json::object(), true, "Corvane couldn't start sign-in. Try again."},
      {{{"attemptId", 5}}, true, "Corvane couldn't start sign-in. Try again."},
      {{{"attemptId", "a1"}, {"authorizationUrl", "http://example.com/sign-in"}}, true,
       "Only web addresses starting with https:// can be opened."},
      {{{"attemptId", "a1"}, {"authorizationUrl", "https://corvane.app/sign-in"}}, false, "Corvane couldn't open your browser."},
  };
  for (const auto& c : cases) {
    faults.set(json::array({{{"method", "auth.login.begin"}, {"frames", {{{"id", "$id"}, {"result", c.begun}}}}}}));
    browser_works_ = c.browser_works;
    bench.shell.clear();
    auto answer = bench.call("sign_in_start");
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->text, c.text) << c.begun.dump();
    EXPECT_FALSE(bench.state.pending_auth_attempt.get());  // nothing kept, no waiter
  }
  // Without an address: no browser, a null address, and the attempt is waited for all the same.
  browser_works_ = true;
  const std::size_t opened_before = opened().size();
  faults.set(json::array({{{"method", "auth.login.begin"}, {"times", 1}, {"frames", {{{"id", "$id"}, {"result", {{"attemptId", ""}}}}}}}}));
  auto answer = bench.call("sign_in_start");
  ASSERT_TRUE(answer->ok) << answer->text;
  EXPECT_EQ(answer->value(), json({{"attemptId", ""}, {"authorizationUrl", nullptr}}));
  EXPECT_EQ(opened().size(), opened_before);
  EXPECT_EQ(finished("")["state"], "failed");  // the engine knows no such attempt
  EXPECT_TRUE(waiters_.threads.size() == 1u);
}

TEST(DefaultDeviceName, ComesFromTheEnvironmentThenTheSystem) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string system;
    std::string name;
  } cases[] = {
      {{{"COMPUTERNAME", " Desk "}, {"HOSTNAME", "other"}}, "sys", "Desk"},
      {{{"COMPUTERNAME", "  "}, {"HOSTNAME", "\tlaptop\n"}}, "sys", "laptop"},
      {{{"HOSTNAME", "   "}}, "", "My computer"},
      {{{"COMPUTERNAME", "\xff\xfe"}}, "box", "box"},  // not valid text
      {{}, "  build-box  ", "build-box"},
      {{{"COMPUTERNAME", std::string(150, 'a')}}, "", std::string(100, 'a')},
      {{{"COMPUTERNAME", "  " + std::string(120, 'b')}}, "", std::string(100, 'b')},
      {{{"COMPUTERNAME", std::string(99, 'c') + "\xc3\xa9\xc3\xa9"}}, "", std::string(99, 'c') + "\xc3\xa9"},
  };
  for (const auto& c : cases) {
    auto env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_EQ(default_device_name(env, [&] { return c.system; }), c.name);
  }
}

TEST(WebAddresses, OnlySecureOrLoopbackAddressesOpen) {
  struct Case {
    std::string address;
    std::string result;  // the address opened, or the sentence
  } cases[] = {
      {"  https://corvane.app/sign-in  ", "https://corvane.app/sign-in"},
      {"http://127.0.0.1:4321/sign-in/abc", "http://127.0.0.1:4321/sign-in/abc"},
      {"http://localhost", "http://localhost"},
      {"http://localhost?x=1", "http://localhost?x=1"},
      {"http://localhost.evil.example/", "Only web addresses starting with https:// can be opened."},
      {"http://127.0.0.10/", "Only web addresses starting with https:// can be opened."},
      {"http://example.com", "Only web addresses starting with https:// can be opened."},
      {"file:///etc/passwd", "Only web addresses starting with https:// can be opened."},
      {"HTTPS://corvane.app", "Only web addresses starting with https:// can be opened."},
      {"", "That web address isn't valid."},
      {" \t ", "That web address isn't valid."},
      {"https://corvane.app/\nx", "That web address isn't valid."},
      {"https://corvane.app/\xc2\x85x", "That web address isn't valid."},
      {"https://" + std::string(2041, 'a'), "That web address isn't valid."},
      {"https://" + std::string(2040, 'a'), "https://" + std::string(2040, 'a')},
      {"https://", "https://"},
      {"http://127.0.0.1", "http://127.0.0.1"},
      {"http://localhost:8080", "http://localhost:8080"},
      {"http://localhost:8080/a?b#c", "http://localhost:8080/a?b#c"},
      {"http://127.0.0.1:4321#top", "http://127.0.0.1:4321#top"},
      {"http://localhost/@elsewhere.example", "http://localhost/@elsewhere.example"},
      {"http://localhost.", "Only web addresses starting with https:// can be opened."},
      {"HTTP://localhost", "Only web addresses starting with https:// can be opened."},
      {"https://corvane.app/\tx", "That web address isn't valid."},
      // A user name in front of another host, or a port that is not one.
      {"http://localhost:80@elsewhere.example", "Only web addresses starting with https:// can be opened."},
      {"http://localhost:80@elsewhere.example/", "Only web addresses starting with https:// can be opened."},
      {"http://127.0.0.1:@x", "Only web addresses starting with https:// can be opened."},
      {"http://localhost:x", "Only web addresses starting with https:// can be opened."},
      {"http://localhost:", "Only web addresses starting with https:// can be opened."},
      {"http://localhost:80:81", "Only web addresses starting with https:// can be opened."},
      {"http://localhost:80\\@elsewhere.example", "Only web addresses starting with https:// can be opened."},
  };
  for (const auto& c : cases) {
    std::string launched;
    auto opened = open_web_url(c.address, [&](const std::string& a) {
      launched = a;
      return true;
    });
    EXPECT_EQ(opened ? launched : opened.error(), c.result) << c.address;
  }
  EXPECT_EQ(open_web_url("https://corvane.app", [](const std::string&) { return false; }).error(),
            "Corvane couldn't open your browser.");
}

TEST_F(AccountCommands, OneRequestCommandsSendTheirParams) {
  faults.set(json::array({{{"echo", true}}}));
  const std::string phrase(kFreshStartPhrase);
  struct Case {
    const char* command;
    json args;
    const char* method;
    json params;
    bool announces;
  } cases[] = {
      {"sign_out", json::object(), "auth.logout", json::object(), true},
      {"github_token_set", {{"token", "ghp_x\n"}}, "github.token.set", {{"token", "ghp_x\n"}}, false},
      {"github_token_clear", json::object(), "github.token.clear", json::object(), false},
      {"github_token_status", json::object(), "github.token.status", json::object(), false},
      {"list_devices", {{"cursor", nullptr}}, "devices.list", json::object(), false},
      {"list_devices", {{"cursor", ""}}, "devices.list", {{"cursor", ""}}, false},
      {"revoke_device", {{"deviceId", ""}}, "devices.revoke", {{"deviceId", ""}}, true},
      {"inspect_hub_pairing", {{"destination", " ada@hub "}}, "hub.pairing.inspect", {{"destination", " ada@hub "}}, false},
      {"confirm_hub_pairing", {{"request", {{"reviewToken", "t"}, {"confirmedFingerprint", "SHA256:x"}, {"deviceName", " Desk "}}}},
       "hub.pairing.confirm", {{"reviewToken", "t"}, {"confirmedFingerprint", "SHA256:x"}, {"deviceName", " Desk "}}, true},
      {"confirm_hub_pairing", {{"request", {{"reviewToken", "t"}, {"confirmedFingerprint", "f"}, {"deviceName", " \t"}}}},
       "hub.pairing.confirm", {{"reviewToken", "t"}, {"confirmedFingerprint", "f"}, {"deviceName", "Test Box"}}, true},
      {"confirm_hub_pairing", {{"request", {"t", "f", nullptr}}}, "hub.pairing.confirm",
       {{"reviewToken", "t"}, {"confirmedFingerprint", "f"}, {"deviceName", "Test Box"}}, true},
      {"list_recovery", json::object(), "recovery.list", json::object(), false},
      {"run_recovery", json::object(), "recovery.run", json::object(), true},
      {"review_fresh_start", json::object(), "installation.freshReview", json::object(), false},
      {"confirm_fresh_start", {{"fingerprint", " fp "}, {"confirm", "something else"}}, "installation.freshStart",
       {{"confirm", phrase}, {"fingerprint", " fp "}}, true},
      {"check_setup_health", json::object(), "library.setupHealth", json::object(), false},
  };
  for (const auto& c : cases) {
    bench.shell.clear();
    auto answer = bench.call(c.command, c.args);
    ASSERT_TRUE(answer->ok) << c.command << ": " << answer->text;
    EXPECT_EQ(answer->value(), json({{"method", c.method}, {"params", c.params}})) << c.command;
    std::vector<std::string> log = {"answer ok"};
    if (c.announces) log.insert(log.begin(), std::string("event corvane://updated ") + json{{"reason", c.method}}.dump());
    EXPECT_EQ(bench.shell.log(), log) << c.command;
  }
  auto missing = bench.call("confirm_hub_pairing", {{"request", {{"reviewToken", "t"}}}});
  EXPECT_EQ(missing->text, "invalid args `request` for command `confirm_hub_pairing`: missing field `confirmedFingerprint`");
  auto wrong = bench.call("confirm_hub_pairing", {{"request", 3}});
  EXPECT_EQ(wrong->text,
            "invalid args `request` for command `confirm_hub_pairing`: invalid type: integer `3`, expected struct "
            "ConfirmHubPairingRequest");
}

// The workspace's way through groups, all through the commands: sign in, approve, create and
// follow a group, add a skill, edit it under the guards of a live ticket, restore, disconnect.
TEST_F(AccountCommands, AGroupFromSignInToARestoredVersion) {
  sign_in();
  grant("groupManagement");
  grant("groupEditing");
  bench.shell.clear();

  auto call_ok = [&](const char* command, json args) {
    auto a = bench.call(command, std::move(args));
    EXPECT_TRUE(a && a->ok) << command << ": " << (a ? a->text : "");
    return a && a->ok ? a->value() : json();
  };
  json made = call_ok("create_group", {{"request", {{"name", "Platform"}, {"visibility", "private"}}}});
  EXPECT_EQ(made["followed"], true);
  const std::string group = made["group"]["groupId"];
  json skill = call_ok("create_group_skill", {{"request", {{"groupId", group}, {"name", "Deploy"}, {"expectedVisibility", "private"}}}});
  const std::string skill_id = skill["skillId"];
  const std::string invite = call_ok("create_group_invite", {{"groupId", group}, {"role", "member"}})["acceptUrl"];
  EXPECT_TRUE(test::parse_loopback(invite)) << invite;

  json ticket = call_ok("groups_live_ticket", {{"groupId", group}, {"skillId", skill_id}, {"file", "SKILL.md"}});
  json request = {{"groupId", group}, {"skillId", skill_id}, {"path", "SKILL.md"},
                  {"contentBase64", "LS0tCm5hbWU6IERlcGxveQotLS0KU2hpcCBpdC4K"},
                  {"expectedVersion", ticket["version"]}, {"expectedRevisionId", ticket["revisionId"]},
                  {"membershipVersion", ticket["membershipVersion"]}, {"expectedVisibility", ticket["visibility"]}};
  json saved = call_ok("groups_edit_skill_file", {{"request", request}});
  EXPECT_EQ(saved["head"]["version"], 2);
  // The same write again is based on what is no longer current: refused, in words that say so.
  bench.shell.clear();
  auto stale = bench.call("groups_edit_skill_file", {{"request", request}});
  EXPECT_FALSE(stale->ok);
  EXPECT_NE(stale->text.find("version"), std::string::npos) << stale->text;
  EXPECT_EQ(bench.shell.log(), std::vector<std::string>{"answer error"});

  json history = call_ok("list_group_skill_history", {{"groupId", group}, {"skillId", skill_id}});
  ASSERT_EQ(history["revisions"].size(), 2u);
  json restored = call_ok("restore_group_skill_revision",
                          {{"request", {{"groupId", group}, {"skillId", skill_id}, {"revisionId", history["revisions"][1]["revisionId"]},
                                        {"expectedRevisionId", saved["head"]["currentRevisionId"]}, {"expectedVisibility", "private"}}}});
  EXPECT_EQ(restored["version"], 3);
  json manifest = call_ok("read_group_skill_revision",
                          {{"groupId", group}, {"skillId", skill_id}, {"revisionId", history["revisions"][0]["revisionId"]}, {"path", nullptr}});
  EXPECT_EQ(manifest["files"][0]["path"], "SKILL.md");

  // Disconnecting this computer signs it out.
  json devices = call_ok("list_devices", json::object());
  ASSERT_EQ(devices["items"].size(), 1u);
  call_ok("revoke_device", {{"deviceId", devices["items"][0]["deviceId"]}});
  auto after = bench.call("list_devices");
  EXPECT_EQ(after->text, "Sign in to keep syncing on this computer.");
}

}  // namespace
}  // namespace corvane::commands
