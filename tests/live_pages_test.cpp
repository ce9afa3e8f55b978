// Two people edit one group file in two pages of the built front end in Chromium, each page's
// commands going to the real dispatcher of its own profile (live_page_relay) and its engine; the
// two profiles share one service folder, as two computers share the service. The test signs both
// in, makes the group with its skill and the invitation, then runs frontend/tests/live-pages.mjs,
// whose checks type in both pages, look for each other's text, presence and caret, and save.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "engine_sign_in.hpp"
#include "loopback_http.hpp"
#include "rpc/request.hpp"
#include "support.hpp"
#include "wire/profile.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

using test::approve_grant;
using test::ask;
using test::sign_in;

struct Person {
  std::string name;
  json env;  // what the relay of this person's profile is started with
  RpcOptions options;
  std::optional<EngineConnection> engine;
};

class LivePages : public ::testing::Test {
 protected:
  void start(Person& p, const std::string& profile) {
    const std::string state = box.dir() / (profile + "-state");
    const std::string home = box.dir() / (profile + "-home");
    fs::create_directories(home);
    p.env = {{"CORVANE_PROFILE", profile},
             {"CORVANE_PROFILE_DIR", state},
             {"CORVANE_LIBRARY_HOME", home},
             {"CORVANE_NO_AUTO_SERVICE", "1"},
             {"CORVANE_NO_AUTO_RUNTIME", "1"}};
    // The options the relay will read from that environment.
    std::vector<test::ScopedEnv> scoped;
    scoped.reserve(p.env.size());
    for (const auto& [key, value] : p.env.items()) scoped.emplace_back(key.c_str(), value.get<std::string>());
    p.options = derive_options(process_env());
    auto conn = connect_engine(p.options, true);
    ASSERT_TRUE(conn) << conn.error().describe();
    box.pids.push_back(conn->welcome.host_pid);
    p.engine.emplace(std::move(conn).value());
  }

  test::ScopedEnv tls_{"CORVANE_LIVE_TLS_DIR", std::string(CORVANE_TEST_LIVE_TLS)};
  test::ScopedEnv poll_{"CORVANE_LIVE_POLL_MS", std::string("50")};
  test::ScopedEnv idle_{"CORVANE_LIVE_IDLE_MS", std::string("60000")};
  test::EngineSandbox box;
  Person ada{"Ada"}, bo{"Bo"};
};

TEST_F(LivePages, TwoPeopleEditOneGroupFileInTwoPages) {
  start(ada, "ada");
  start(bo, "bo");
  ASSERT_FALSE(sign_in(*ada.engine, "Ada").empty());
  const std::string bo_account = sign_in(*bo.engine, "Bo");
  for (Person* p : {&ada, &bo}) approve_grant(*p->engine, "groupEditing");
  approve_grant(*ada.engine, "groupManagement");
  const std::string group = ask(*ada.engine, "groups.create", {{"name", "Platform"}, {"visibility", "private"}, {"follow", true}})["group"]["groupId"];
  ask(*ada.engine, "groups.skill.create", {{"groupId", group}, {"name", "Deploy Guide"}, {"description", "How we ship"}});
  const std::string invite = ask(*ada.engine, "groups.invites.create", {{"groupId", group}, {"role", "publisher"}})["acceptUrl"];
  auto page = test::http("GET", invite);
  ASSERT_EQ(page.status, 200) << page.body;
  auto joined = test::http("POST", invite.substr(0, invite.find('?')),
                           "key=" + test::field_value(page.body, "key") + "&account=" + bo_account + "&action=accept");
  ASSERT_NE(joined.body.find("is now in"), std::string::npos) << joined.body;
  // Bo follows the group he joined, so that its skill is in his library too.
  ask(*bo.engine, "groups.follow", {{"groupId", group}});

  const json task = {{"relay", CORVANE_TEST_LIVE_RELAY_TOOL},
                     {"tls", CORVANE_TEST_LIVE_TLS},
                     {"skill", "Deploy Guide"},
                     {"people", json::array({{{"name", ada.name}, {"env", ada.env}}, {{"name", bo.name}, {"env", bo.env}}})}};
  const std::string task_file = box.dir() / "task.json";
  test::write_file(task_file, task.dump());
  const std::string command = std::string("node ") + CORVANE_TEST_LIVE_PAGES + " \"$(cat " + task_file + ")\" 2>&1";
  FILE* run = ::popen(command.c_str(), "r");
  ASSERT_NE(run, nullptr);
  std::string output;
  char chunk[4096];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, run)) output.append(chunk, n);
  const int status = ::pclose(run);
  std::cout << output;
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;
}

}  // namespace
}  // namespace corvane
