// The stand-in engine host, driven over the real protocol.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <regex>
#include <set>

#include "engine_in_process.hpp"
#include "core/params.hpp"
#include "rpc/engine_start.hpp"
#include "rpc/request.hpp"
#include "wire/socket.hpp"
#include "support.hpp"

extern char** environ;

namespace corvane {
namespace {

using test::EngineSandbox;

// A key is whatever bytes the request's JSON gave it, a NUL among them: the reader looks up and
// names the whole key, never a shorter one that happens to be present too.
TEST(EngineParams, KeysAreReadWholeEvenWithANul) {
  const std::string with_nul("name\0x", 6);
  const json params = {{with_nul, "whole"}, {"name", 5}};
  engine::Params read(params);
  EXPECT_EQ(read.text(with_nul), "whole");
  EXPECT_EQ(read.optional_text(with_nul), "whole");
  EXPECT_FALSE(read.error());

  const std::string absent("flag\0", 5);
  json flags = json::object();
  flags["flag"] = true;
  engine::Params refused(flags);
  EXPECT_FALSE(refused.flag(absent)) << "the shorter key is another key";
  ASSERT_TRUE(refused.error());
  EXPECT_EQ(refused.error()->message, "The request needs " + absent + " as true or false.");
  json lists = json::object();
  lists[std::string("list\0", 5)] = json::array({1});
  lists["list"] = json::array({"a"});
  engine::Params list(lists);
  EXPECT_FALSE(list.optional_texts(std::string("list\0", 5)));
  ASSERT_TRUE(list.error());
  EXPECT_EQ(list.error()->message, "The request needs " + std::string("list\0", 5) + " as a list of strings.");
}

json request(EngineConnection& c, json frame) {
  EXPECT_TRUE(write_frame(c.socket.get(), frame));
  auto reply = c.inbox.read(c.socket.get());
  EXPECT_TRUE(reply);
  return reply ? *reply : json();
}

int run_engine(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(CORVANE_TEST_ENGINE)};
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (::posix_spawn(&pid, CORVANE_TEST_ENGINE, nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Engine, AnswersRequestsThroughItsMethodTable) {
  EngineSandbox box;
  auto c = box.connect();
  ASSERT_TRUE(c) << c.error().describe();
  EXPECT_EQ(request(*c, {{"id", 1}, {"method", "library.nothing"}, {"params", json::object()}}),
            (json{{"id", 1},
                  {"error", {{"code", "unknown_method"}, {"message", "unknown method: library.nothing"}, {"retryable", false}}}}));
  EXPECT_EQ(request(*c, {{"id", 2}, {"method", "x"}, {"params", 3}})["error"]["code"], "invalid_request");
  // The connection stays usable after error answers.
  EXPECT_EQ(request(*c, {{"id", 3}, {"method", "y"}})["id"], 3);
}

TEST(Engine, RefusesHellosItCannotServe) {
  EngineSandbox box;
  ASSERT_TRUE(box.connect());
  struct Case {
    json hello;
    std::string code;
  } cases[] = {
      {{{"hello", {{"profile", "default"}, {"protocol", 2}}}}, "unsupported_protocol"},
      {{{"hello", {{"profile", "other"}, {"protocol", 1}}}}, "wrong_profile"},
      {{{"request", 1}}, "protocol_violation"},
  };
  for (auto& c : cases) {
    auto fd = open_engine_socket(box.socket_path());
    ASSERT_TRUE(fd);
    ASSERT_TRUE(write_frame(fd->get(), c.hello));
    auto answer = read_frame(fd->get());
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["error"]["code"], c.code);
    EXPECT_FALSE(read_frame(fd->get()));  // and hangs up
  }
}

TEST(Engine, ASecondHostOfTheProfileEndsQuietly) {
  EngineSandbox box;
  auto c = box.connect();
  ASSERT_TRUE(c);
  std::vector<std::string> args = {"serve", "--temporary"};
  for (auto& a : engine_command_tail(box.options)) args.push_back(a);
  EXPECT_EQ(run_engine(args), 0);
  auto again = box.connect(false);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->welcome.session, c->welcome.session);
}

TEST(Engine, ATemporaryHostEndsAfterAStretchWithoutClients) {
  EngineSandbox box;
  engine::Settings settings;
  test::InProcessHost host(box.options, settings, true);
  {
    auto c = host.connect();
    ASSERT_TRUE(c);
  }
  ASSERT_TRUE(test::eventually([&] {
    host.clock.advance(settings.idle);
    return host.ended();
  }));
  EXPECT_FALSE(std::filesystem::exists(box.socket_path()));
  // A new host takes over with a new session.
  auto next = box.connect();
  ASSERT_TRUE(next) << next.error().describe();
  EXPECT_NE(next->welcome.host_pid, static_cast<std::uint64_t>(::getpid()));
}

// The threads of this process that serve engine clients, by id.
std::set<std::string> client_threads() {
  std::set<std::string> ids;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    if (test::read_file(task.path() / "comm") == "corvane-client\n") ids.insert(task.path().filename());
  return ids;
}

TEST(Engine, KeepsItsThreadsWhileClientsKeepComing) {
  EngineSandbox box;
  test::InProcessHost host(box.options, engine::Settings{});
  const json ping = {{"id", 1}, {"method", "status.ping"}, {"params", json::object()}};
  // Two clients at a time, again and again: the host needs a thread for each and one spare.
  auto pair = [&] {
    std::vector<EngineConnection> two;
    for (int i = 0; i < 2; ++i) {
      auto c = host.connect();
      ASSERT_TRUE(c) << c.error().describe();
      two.push_back(std::move(c).value());
    }
    for (auto& c : two) {
      ASSERT_TRUE(write_frame(c.socket.get(), ping));
      ASSERT_TRUE(c.inbox.read(c.socket.get()));
    }
  };
  pair();
  const auto steady = client_threads();
  std::set<std::string> made;
  for (int i = 0; i < 20; ++i) {
    pair();
    for (auto& id : client_threads())
      if (!steady.count(id)) made.insert(id);
  }
  // A few more where clients leave while the next pair comes (more on a busy machine), never one
  // for each pair.
  EXPECT_LT(made.size(), 10u);

  // Many at once get a thread each; once the host has been quiet a while, the extra ones leave.
  std::vector<EngineConnection> together;
  for (int i = 0; i < 8; ++i) {
    auto c = host.connect();
    ASSERT_TRUE(c);
    together.push_back(std::move(c).value());
  }
  EXPECT_GT(client_threads().size(), 8u);
  together.clear();
  host.clock.advance(std::chrono::minutes(1));
  EXPECT_TRUE(test::eventually([&] { return client_threads().size() <= steady.size(); }))
      << client_threads().size() << " threads stayed";
}

TEST(Engine, ReplacesTheSocketOfAHostThatDied) {
  EngineSandbox box;
  auto first = box.connect();
  ASSERT_TRUE(first);
  ::kill(static_cast<pid_t>(first->welcome.host_pid), SIGKILL);
  ASSERT_TRUE(test::eventually([&] { return !test::process_alive(first->welcome.host_pid); }));
  ASSERT_TRUE(std::filesystem::exists(box.socket_path()));  // left behind
  auto next = box.connect();
  ASSERT_TRUE(next) << next.error().describe();
  EXPECT_NE(next->welcome.session, first->welcome.session);
}

// The far end of `fd` has hung up: all that is left to read is the end of the stream.
bool hung_up(int fd) {
  char byte;
  return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

TEST(Engine, RefusesAFrameNestedTooDeepAndGoesOn) {
  EngineSandbox box;
  auto first = box.connect();
  ASSERT_TRUE(first) << first.error().describe();
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string bodies[] = {
      R"({"id":)" + deep + R"(,"method":"status.ping","params":{}})",
      R"({"id":1,"method":"events.subscribe","params":{"since":{"cursor":)" + deep + R"(,"session":"s"}}})",
  };
  for (const auto& body : bodies) {
    auto c = box.connect(false);
    ASSERT_TRUE(c) << c.error().describe();
    std::string frame(kFrameHeader, '\0');
    put_frame_header(frame.data(), static_cast<std::uint32_t>(body.size()));
    frame += body;
    ASSERT_EQ(::send(c->socket.get(), frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    EXPECT_FALSE(c->inbox.read(c->socket.get())) << "the frame is refused and the connection ends";
    // The same host serves the next client.
    auto next = box.connect(false);
    ASSERT_TRUE(next) << next.error().describe();
    EXPECT_EQ(next->welcome.host_pid, first->welcome.host_pid);
  }
}

TEST(Engine, ANewClientIsServedWhileHundredsSitSilent) {
  EngineSandbox box;
  // The application's stream of events, and a connection of its that has asked nothing since.
  auto stream = box.connect();
  ASSERT_TRUE(stream) << stream.error().describe();
  EXPECT_TRUE(request(*stream, {{"id", 1}, {"method", "events.subscribe"}, {"params", json::object()}}).contains("result"));
  auto idle = box.connect(false);
  ASSERT_TRUE(idle);
  // Connections that never say hello, more than the host holds at once (256).
  std::vector<UniqueFd> silent;
  for (int i = 0; i < 300; ++i) {
    auto fd = open_engine_socket(box.socket_path());
    ASSERT_TRUE(fd) << fd.error().text;
    silent.push_back(std::move(fd).value());
  }
  auto late = box.connect(false);
  ASSERT_TRUE(late) << late.error().describe();
  // Any answer will do.
  const json ping = {{"id", 1}, {"method", "status.ping"}, {"params", json::object()}};
  EXPECT_EQ(request(*late, ping)["id"], 1);
  // Room was made from the connections silent longest, the idle one first; the stream and the
  // newcomer are kept.
  EXPECT_TRUE(test::eventually([&] { return hung_up(idle->socket.get()); }));
  auto still_open = [&] {
    return std::count_if(silent.begin(), silent.end(), [](const UniqueFd& fd) { return !hung_up(fd.get()); });
  };
  EXPECT_TRUE(test::eventually([&] { return still_open() == 256 - 2; })) << still_open();
  EXPECT_FALSE(hung_up(stream->socket.get()));
  EXPECT_EQ(request(*late, ping)["id"], 1);
}

// Every capability the front end looks for in the snapshot, read from its sources (tests and the
// preview's samples aside), so that a newly read one cannot go unnoticed.
std::set<std::string> capabilities_the_front_end_reads() {
  namespace fs = std::filesystem;
  const std::regex read(R"re(capabilities\??\.(?:includes|has)\(\s*"([a-z][a-z0-9.]*)"\s*\))re");
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(CORVANE_FRONTEND_SRC)) {
    const std::string path = entry.path().string();
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".ts" && ext != ".tsx")) continue;
    if (path.find(".test.") != std::string::npos || path.find("/preview/") != std::string::npos) continue;
    const std::string text = test::read_file(path);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), read); it != std::sregex_iterator(); ++it)
      names.insert((*it)[1].str());
  }
  return names;
}

TEST(Engine, WelcomesWithEveryCapabilityTheFrontEndReads) {
  // Live editing is offered where the room's certificate is at hand, as in an installed copy.
  test::ScopedEnv tls("CORVANE_LIVE_TLS_DIR", std::string(CORVANE_TEST_LIVE_TLS));
  EngineSandbox box;
  auto c = box.connect();
  ASSERT_TRUE(c) << c.error().describe();
  const auto read = capabilities_the_front_end_reads();
  ASSERT_TRUE(read.count("groups.manage")) << "the front end's capability checks were not found";
  for (const auto& name : read) EXPECT_TRUE(has_capability(c->welcome.capabilities, name)) << name;
}

TEST(Engine, RejectsAnUnknownCommandLine) {
  EXPECT_EQ(run_engine({"launch"}), 2);
  EXPECT_EQ(run_engine({"serve", "--colour", "x"}), 2);
}

}  // namespace
}  // namespace corvane
