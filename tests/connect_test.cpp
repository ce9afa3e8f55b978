/*
 * Checks the opening handshake with the engine at two levels. The hello encoding and check_welcome
 * are tested on JSON alone, with welcome_with supplying a valid answer that a case then damages.
 * The connect tests go through EngineSandbox, either to an engine that gets started or to an
 * AnsweringPeer that sends a scripted reply. Where retries matter, a FakeClock records the waits,
 * so a test can tell an immediate failure from a repeated attempt without spending the time.
 */
#include "rpc/connect.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::EngineSandbox;

// Applies `change` to the inner object before wrapping it, so a case edits fields directly and
// gets back the whole frame. The base is valid for profile "work"; a test that connects under
// another profile has to set that field too.
json welcome_with(std::function<void(json&)> change) {
  json w = {{"protocol", 1}, {"hostPid", 42}, {"capabilities", {"events"}}, {"session", "s1"}, {"profile", "work"}};
  change(w);
  return {{"welcome", w}};
}

TEST(Hello, IsCompactWithSortedKeys) {
  // Keys come out sorted, but the "supports" array keeps its own order: "reply.parts" stays ahead
  // of "library.changes".
  EXPECT_EQ(encode_body(hello_frame("work")).value(),
            R"({"hello":{"client":"desktop-tray","clientVersion":"0.1.4","profile":"work","protocol":1,)"
            R"("supports":["reply.parts","library.changes","library.active","sync.receive","groups.follow",)"
            R"("groups.follow.active","groups.skill.agents"]}})");
}

// Each case has one defect, so the expected text shows which check fired. Types are strict: 1.0 is
// a floating-point JSON number and is refused as a missing protocol, though it equals 1. Profile
// names are compared with case, so "Work" is not "work".
TEST(CheckWelcome, RefusesBrokenWelcomes) {
  struct Case {
    json answer;
    std::string text;
  } cases[] = {
      {json::array(), "welcome frame is missing"},
      {{{"welcome", 1}}, "welcome frame is missing"},
      {welcome_with([](json& w) { w.erase("protocol"); }), "welcome missing protocol"},
      {welcome_with([](json& w) { w["protocol"] = 1.0; }), "welcome missing protocol"},
      {welcome_with([](json& w) { w["protocol"] = 2; }), "unsupported protocol version 2"},
      {welcome_with([](json& w) { w["hostPid"] = -1; }), "welcome missing hostPid"},
      {welcome_with([](json& w) { w["capabilities"] = "events"; }), "welcome missing capabilities"},
      {welcome_with([](json& w) { w["capabilities"] = {"events", 3}; }), "welcome capabilities must be strings"},
      {welcome_with([](json& w) { w.erase("session"); }), "welcome missing session"},
      {welcome_with([](json& w) { w["profile"] = nullptr; }), "welcome missing profile"},
      {welcome_with([](json& w) { w["profile"] = "Work"; }), "wrong profile: expected work, got Work"},
  };
  for (auto& c : cases) {
    auto r = check_welcome(c.answer, "work");
    ASSERT_FALSE(r) << c.answer;
    EXPECT_EQ(r.error().kind, RpcErrorKind::Protocol) << c.answer;
    EXPECT_EQ(r.error().text, c.text) << c.answer;
  }
}

TEST(CheckWelcome, AnErrorObjectWinsAndDefaultsItsCode) {
  // The welcome beside the error is valid, so the failure can come from the error object alone.
  // Indexing with ["welcome"] takes off the wrapper that welcome_with added, which would otherwise
  // be nested twice. The error carries no code, which brings out the default.
  auto r = check_welcome({{"error", {{"message", "busy"}}}, {"welcome", welcome_with([](json&) {})["welcome"]}}, "work");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RpcErrorKind::Engine);
  EXPECT_EQ(r.error().engine.code, "protocol_violation");
  EXPECT_EQ(r.error().engine.message, "busy");
  EXPECT_FALSE(r.error().engine.retryable);
}

TEST(CheckWelcome, FillsDefaultsAndKeepsCapabilityOrder) {
  // "b" before "a" would show up any sorting of the list.
  auto r = check_welcome(welcome_with([](json& w) { w["capabilities"] = {"b", "a"}; }), "work");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->host_version, "unknown");
  EXPECT_EQ(r->library_home, std::nullopt);
  EXPECT_FALSE(r->temporary);
  EXPECT_EQ(r->event_cursor, 0u);
  EXPECT_EQ(r->capabilities, (std::vector<std::string>{"b", "a"}));
  // An empty capability list is accepted; the field has to be present but may hold nothing.
  EXPECT_TRUE(check_welcome(welcome_with([](json& w) { w["capabilities"] = json::array(); }), "work"));
}

TEST(Connect, ShakesHandsWithTheEngineItStarts) {
  EngineSandbox box;
  box.options.library_home = box.dir() / "skills";
  auto c = box.connect();
  ASSERT_TRUE(c) << c.error().describe();
  EXPECT_EQ(c->welcome.profile, "default");
  EXPECT_TRUE(c->welcome.temporary);
  EXPECT_EQ(c->welcome.host_version, "0.1.4");
  EXPECT_EQ(c->welcome.library_home, box.options.library_home);
  EXPECT_EQ(c->welcome.event_cursor, 0u);
  // The handshake uses up no request id: the first call on this connection still gets 1.
  EXPECT_EQ(c->next_id, 1u);
  EXPECT_TRUE(test::process_alive(c->welcome.host_pid));
  // A second connection reaches the same host; one without autostart too.
  auto again = box.connect(false);
  ASSERT_TRUE(again) << again.error().describe();
  EXPECT_EQ(again->welcome.session, c->welcome.session);
  EXPECT_EQ(again->welcome.host_pid, c->welcome.host_pid);
}

// XDG_RUNTIME_DIR names a folder that does not exist yet: the application settles on the fallback
// folder at start, and a library of its own process may create the named one before the engine
// starts. The engine it starts must listen where the application looks.
TEST(Connect, ReachesTheEngineItStartsWhenTheNamedRuntimeFolderAppearsAfterStart) {
  EngineSandbox box;
  const std::string later = box.dir() / "later";
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", later);
  forget_unusable_runtime_env();  // as the application does first thing at start
  // Read after the variable was dropped and before the folder is created below. Asked in another
  // order, the named folder could be chosen and the case would not arise.
  box.options.runtime_dir = engine_runtime_dir();
  EXPECT_EQ(box.options.runtime_dir, "/tmp/corvane-" + std::to_string(::geteuid()));
  ASSERT_TRUE(std::filesystem::create_directory(later));
  // Private to the owner, so the named folder could not be passed over merely for its permissions.
  std::filesystem::permissions(later, std::filesystem::perms::owner_all);

  auto c = box.connect();
  ASSERT_TRUE(c) << c.error().describe();
  EXPECT_TRUE(std::filesystem::exists(box.socket_path()));
  EXPECT_FALSE(std::filesystem::exists(later + "/corvane"));
}

TEST(Connect, WithoutAutostartOneAttemptAndNoStart) {
  EngineSandbox box;
  test::FakeClock clock;
  auto r = connect_engine(box.options, false, clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RpcErrorKind::NotResponding);
  EXPECT_TRUE(clock.sleeps.empty());
  // No lock file in the state folder shows that no engine was started.
  EXPECT_FALSE(std::filesystem::exists(box.options.state_dir + "/host.lock"));
}

TEST(Connect, NoEngineAnywhereFailsAtOnce) {
  EngineSandbox box;
  test::ScopedEnv bin("CORVANE_ENGINE_BIN", std::nullopt);
  // The "empty" folder is not created here, so a search of PATH finds nothing either.
  test::ScopedEnv path("PATH", box.dir() / "empty");
  test::FakeClock clock;
  auto r = connect_engine(box.options, true, clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RpcErrorKind::EngineNotFound);
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST(Connect, GivesUpAfterTenSecondsAndStartsOnce) {
  EngineSandbox box;
  const std::string marker = box.dir() / "starts";
  // Stands in for an engine that starts but does not listen: it appends one line per start and
  // exits, so the marker's length counts the starts.
  test::write_file(box.dir() / "dud", "#!/bin/sh\necho x >> " + marker + "\n", std::filesystem::perms::owner_all);
  test::ScopedEnv bin("CORVANE_ENGINE_BIN", box.dir() / "dud");
  test::FakeClock clock;
  auto r = connect_engine(box.options, true, clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RpcErrorKind::Timeout);
  EXPECT_EQ(r.error().text, "timed out waiting for the local engine");
  ASSERT_GE(clock.sleeps.size(), 6u);
  // The wait doubles from 20ms, and what would be 320ms is held at 250ms.
  EXPECT_EQ(std::vector(clock.sleeps.begin(), clock.sleeps.begin() + 6),
            (std::vector<std::chrono::milliseconds>{20ms, 40ms, 80ms, 160ms, 250ms, 250ms}));
  std::chrono::milliseconds total{};
  for (auto s : clock.sleeps) total += s;
  EXPECT_GE(total, 10s);
  // The last wait may run past the limit by less than one step. The first four waits make 300ms;
  // with 250ms steps after that, 39 more bring the total to 10050ms.
  EXPECT_LT(total, 10s + 250ms);
  // The shell makes the file before it writes the line: wait for the line, not the file.
  ASSERT_TRUE(test::eventually([&] { return !test::read_file(marker).empty(); }));
  EXPECT_EQ(test::read_file(marker), "x\n");
}

TEST(Connect, PermissionFailuresEndAtOnceEvenWithAutostart) {
  EngineSandbox box;
  std::filesystem::create_directories(box.options.runtime_dir);
  // Group read alone is enough for the folder to be refused as not private.
  std::filesystem::permissions(box.options.runtime_dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_read);
  test::FakeClock clock;
  auto r = connect_engine(box.options, true, clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RpcErrorKind::PermissionDenied);
  EXPECT_EQ(r.error().text, "runtime directory is not private to this user");
  EXPECT_TRUE(clock.sleeps.empty());
}

// A peer that answers the hello with `answer`, for the handshake's own failures.
struct AnsweringPeer {
  // Declared before the peer, so it is destroyed after it: the peer's socket lies in this
  // sandbox's runtime folder.
  EngineSandbox box;
  std::unique_ptr<test::ScriptedPeer> peer;
  explicit AnsweringPeer(json answer) {
    std::filesystem::create_directories(box.options.runtime_dir);
    // Without owner-only permissions connect_engine would refuse the folder before reaching the
    // peer.
    std::filesystem::permissions(box.options.runtime_dir, std::filesystem::perms::owner_all);
    // The answer is captured by copy because the handler runs after the constructor's parameter is
    // gone.
    peer = std::make_unique<test::ScriptedPeer>(box.socket_path(), [answer](int fd) {
      auto hello = read_frame(fd);
      // A null answer means the hello is read and nothing is sent back.
      if (hello && !answer.is_null()) (void)write_frame(fd, answer);
    });
  }
};

TEST(Connect, HandshakeFailuresThatAreNotRetried) {
  // The sandbox connects as "default" while welcome_with says "work"; setting the profile leaves
  // the protocol version as the one defect.
  auto welcome = [](json& w) { w["profile"] = "default"; };
  struct Case {
    std::function<void(json&)> change;
    std::string text;
  } cases[] = {
      {[&](json& w) { welcome(w); w["protocol"] = 2; }, "unsupported protocol version 2"},
      {[](json& w) { w["profile"] = "Default"; }, "wrong profile: expected default, got Default"},
  };
  for (auto& c : cases) {
    AnsweringPeer p(welcome_with(c.change));
    test::FakeClock clock;
    auto r = connect_engine(p.box.options, true, clock);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, RpcErrorKind::Protocol);
    EXPECT_EQ(r.error().text, c.text);
    EXPECT_TRUE(clock.sleeps.empty());
    // One accepted connection and no waits: a wrong answer is final even with autostart on.
    EXPECT_EQ(p.peer->accepted, 1);
  }
  AnsweringPeer refusing(json{{"error", {{"code", "not_ready"}, {"message", "later"}}}});
  auto r = connect_engine(refusing.box.options, true);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_engine_code("not_ready"));
}

TEST(Connect, AHostThatHangsUpIsRetriedWithAutostartOnly) {
  AnsweringPeer p(nullptr);  // reads the hello, closes without answering
  auto once = connect_engine(p.box.options, false);
  ASSERT_FALSE(once);
  EXPECT_EQ(once.error().kind, RpcErrorKind::Transport);

  // A program that exits at once, so autostart has something to run while the peer keeps the
  // socket.
  test::ScopedEnv bin("CORVANE_ENGINE_BIN", std::string("/bin/true"));
  test::FakeClock clock;
  auto retried = connect_engine(p.box.options, true, clock);
  ASSERT_FALSE(retried);
  // The reported error is the last hang-up, not the Timeout given when no host ever answers the
  // socket.
  EXPECT_EQ(retried.error().kind, RpcErrorKind::Transport);
  // The attempt without autostart accounts for one connection, so more than two means that the
  // second call connected at least twice.
  EXPECT_GT(p.peer->accepted, 2);
  EXPECT_FALSE(clock.sleeps.empty());
}

}  // namespace
}  // namespace corvane
