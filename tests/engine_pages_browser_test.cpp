// The pages the stand-in engine opens in the browser, answered in a real browser (Debian's
// Chromium through playwright-core, frontend/tests/page-person.mjs) the way a person answers
// them: signing in, cancelling, approving or refusing a permission, joining a group and, on the
// group's page, its owner making a member a publisher, also while other clients hold connections to
// the page server open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine_client.hpp"
#include "page_person.hpp"
#include "engine_sign_in.hpp"
#include "support.hpp"

extern char** environ;

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::Answer;
using test::EngineSandbox;
using test::BrowserOutcome;
using test::in_browser;

struct Profile {
  RpcOptions options;
  std::optional<EngineConnection> conn;
  Answer operator()(const std::string& method, json params = json::object()) { return test::call(*conn, method, std::move(params)); }
};

// A client that sends the start of a request a byte at a time and never finishes it; it notes
// when the page server lets it go.
class SlowClient {
 public:
  explicit SlowClient(int port) : thread_([this, port] { run(port); }) {}
  ~SlowClient() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Waits until the server let the client go, or the client gave up after a minute of trying.
  bool cut_off() {
    if (thread_.joinable()) thread_.join();
    return cut_off_;
  }

 private:
  void run(int port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    const std::string start = "GET /sign-in/slow HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Slow: ";
    for (std::size_t i = 0; i < 600 && !stop_; ++i) {
      const char byte = i < start.size() ? start[i] : 'a';
      pollfd p{fd.get(), POLLIN, 0};
      // Let go: the send fails, or the server answered or closed the connection.
      if (::send(fd.get(), &byte, 1, MSG_NOSIGNAL) != 1 || ::poll(&p, 1, 100) > 0) {
        cut_off_ = true;
        return;
      }
    }
  }

  std::atomic<bool> stop_{false};
  bool cut_off_ = false;
  std::thread thread_;
};

// Connections that send nothing at all.
std::vector<UniqueFd> idle_connections(int port, int count) {
  std::vector<UniqueFd> out;
  for (int i = 0; i < count; ++i) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    (void)::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    out.push_back(std::move(fd));
  }
  return out;
}

int port_of(const std::string& url) { return test::parse_loopback(url).value().port; }

class PagesInABrowser : public ::testing::Test {
 protected:
  Profile start(const std::string& name) {
    Profile p;
    p.options = box.options;
    p.options.profile = name;
    p.options.state_dir = box.dir() / (name + "-state");
    p.options.library_home = box.dir() / (name + "-home");
    fs::create_directories(*p.options.library_home + "/.claude");
    auto conn = connect_engine(p.options, true);
    EXPECT_TRUE(conn) << conn.error().describe();
    if (conn) {
      box.pids.push_back(conn->welcome.host_pid);
      test::limit_receiving(conn->socket.get());
      p.conn.emplace(std::move(conn).value());
    }
    return p;
  }

  static json begin_sign_in(Profile& p) {
    Answer begun = p("auth.login.begin", {{"deviceName", "Laptop"}, {"mode", "browser"}, {"returnToApp", false}});
    EXPECT_TRUE(begun.ok) << begun.message;
    return begun.result;
  }

  static std::string wait_state(Profile& p, const json& begun) {
    return p("auth.login.wait", {{"attemptId", begun["attemptId"]}, {"timeoutSeconds", 5}}).result.value("state", "");
  }

  EngineSandbox box;
};

TEST_F(PagesInABrowser, SignsInWithANewAccountAfterARefusedAnswer) {
  Profile laptop = start("laptop"), desk = start("desk");
  test::sign_in(*desk.conn, "Bo");
  const json begun = begin_sign_in(laptop);
  const std::string url = begun["authorizationUrl"];
  // Someone else's client trickles a request in all the while.
  SlowClient slow(port_of(url));

  BrowserOutcome shown = in_browser(
      {{"url", url},
       {"steps",
        {{{"check", "input[name=account][value=new]"}},
         {{"click", "button[value=approve]"}},
         {{"expectText", "Enter a name for the new account."}},
         {{"check", "input[name=account][value=new]"}},
         {{"fill", "input[name=name]"}, {"value", "Ada"}},
         {{"click", "button[value=approve]"}}}}});
  ASSERT_TRUE(shown.ok) << shown.error;
  EXPECT_EQ(shown.title, "You're signed in");
  EXPECT_NE(shown.text.find("signed in to Corvane as Ada"), std::string::npos) << shown.text;
  // The browser's own answers, as it sent them.
  ASSERT_EQ(shown.posts.size(), 2u) << shown.posts.dump();
  for (const auto& post : shown.posts) EXPECT_EQ(post["secFetchSite"], "same-origin") << post.dump();

  EXPECT_EQ(wait_state(laptop, begun), "complete");
  const json account = laptop("status.snapshot").result["account"];
  EXPECT_EQ(account["signedIn"], true);
  EXPECT_EQ(account["account"]["displayName"], "Ada");
  EXPECT_EQ(desk("status.snapshot").result["account"]["signedIn"], true);
  EXPECT_TRUE(slow.cut_off());
}

// As a person answers it: a name typed into the new account's field, the account above still
// chosen, since a click in the field does not choose its line.
TEST_F(PagesInABrowser, ANameTypedWithAnotherAccountChosenMakesTheNewAccountOnceAskedAgain) {
  Profile laptop = start("laptop"), desk = start("desk");
  const std::string bo = test::sign_in(*desk.conn, "Bo");
  const json begun = begin_sign_in(laptop);
  BrowserOutcome shown = in_browser(
      {{"url", begun["authorizationUrl"]},
       {"steps",
        {{{"check", "input[name=account][value=" + bo + "]"}},
         {{"fill", "input[name=name]"}, {"value", "Ada"}},
         {{"click", "button[value=approve]"}},
         {{"expectText", "The name you typed is for a new account, which is chosen now."}},
         {{"click", "button[value=approve]"}}}}});
  ASSERT_TRUE(shown.ok) << shown.error;
  EXPECT_NE(shown.text.find("signed in to Corvane as Ada"), std::string::npos) << shown.text;
  ASSERT_EQ(shown.posts.size(), 2u) << shown.posts.dump();
  EXPECT_EQ(wait_state(laptop, begun), "complete");
  const json account = laptop("status.snapshot").result["account"]["account"];
  EXPECT_EQ(account["displayName"], "Ada");
  EXPECT_NE(account["accountId"], bo);
}

// The sign-in page chooses an account only in a browser that signed in as it before: in another
// person's browser one click on Approve must not sign a computer in to someone else's account.
TEST_F(PagesInABrowser, OnlyABrowserKnownToBeTheirsFindsAnAccountChosen) {
  Profile laptop = start("laptop"), desk = start("desk"), spare = start("spare");
  const std::string ada_browser = box.dir() / "ada-browser";
  const json first = begin_sign_in(laptop);
  BrowserOutcome signed_in = in_browser({{"url", first["authorizationUrl"]}, {"profile", ada_browser},
                                         {"steps",
                                          {{{"check", "input[name=account][value=new]"}},
                                           {{"fill", "input[name=name]"}, {"value", "Ada"}},
                                           {{"click", "button[value=approve]"}}}}});
  ASSERT_TRUE(signed_in.ok) << signed_in.error;
  ASSERT_EQ(wait_state(laptop, first), "complete");
  const std::string ada = laptop("status.snapshot").result["account"]["account"]["accountId"];

  // Someone else's browser: Approve alone signs in to no one.
  const json other = begin_sign_in(desk);
  BrowserOutcome stranger = in_browser({{"url", other["authorizationUrl"]},
                                        {"steps",
                                         {{{"click", "button[value=approve]"}},
                                          {{"expectText", "Choose the account to sign in to."}}}}});
  ASSERT_TRUE(stranger.ok) << stranger.error;
  EXPECT_EQ(stranger.text.find("signed in to Corvane as"), std::string::npos) << stranger.text;
  EXPECT_EQ(desk("status.snapshot").result["account"]["signedIn"], false);

  // Ada's own browser, on her next computer: her account is chosen.
  const json hers = begin_sign_in(spare);
  BrowserOutcome known = in_browser({{"url", hers["authorizationUrl"]}, {"profile", ada_browser},
                                     {"steps", {{{"click", "button[value=approve]"}}}}});
  ASSERT_TRUE(known.ok) << known.error;
  EXPECT_NE(known.text.find("signed in to Corvane as Ada"), std::string::npos) << known.text;
  EXPECT_EQ(wait_state(spare, hers), "complete");
  EXPECT_EQ(spare("status.snapshot").result["account"]["account"]["accountId"], ada);
}

TEST_F(PagesInABrowser, CancelLeavesTheComputerSignedOut) {
  Profile laptop = start("laptop");
  const json begun = begin_sign_in(laptop);
  BrowserOutcome shown = in_browser({{"url", begun["authorizationUrl"]}, {"steps", {{{"click", "button[value=cancel]"}}}}});
  ASSERT_TRUE(shown.ok) << shown.error;
  EXPECT_EQ(shown.title, "Not signed in");
  EXPECT_NE(shown.text.find("Sign-in was cancelled."), std::string::npos) << shown.text;
  const json ended = laptop("auth.login.wait", {{"attemptId", begun["attemptId"]}, {"timeoutSeconds", 5}}).result;
  EXPECT_EQ(ended["code"], "cancelled") << ended.dump();
  EXPECT_EQ(laptop("status.snapshot").result["account"]["signedIn"], false);
}

TEST_F(PagesInABrowser, ApprovesAPermissionPastAFullHouseOfIdleConnections) {
  Profile laptop = start("laptop");
  test::sign_in(*laptop.conn, "Ada");
  Answer begun = laptop("auth.upgrade.begin", {{"grant", "groupManagement"}});
  ASSERT_TRUE(begun.ok) << begun.message;
  const std::string url = begun.result["authorizationUrl"];
  // More connections than the server takes at once, none of which ever says anything.
  const auto idle = idle_connections(port_of(url), 24);

  BrowserOutcome shown = in_browser({{"url", url}, {"steps", {{{"click", "button[value=approve]"}}}}});
  ASSERT_TRUE(shown.ok) << shown.error;
  EXPECT_EQ(shown.title, "Permission approved");
  EXPECT_EQ(wait_state(laptop, begun.result), "complete");
  const json scopes = laptop("status.snapshot").result["account"]["scopes"];
  EXPECT_NE(std::find(scopes.begin(), scopes.end(), "groups:manage"), scopes.end()) << scopes.dump();
}

TEST_F(PagesInABrowser, CancelOnAPermissionPageGrantsNothing) {
  Profile laptop = start("laptop");
  test::sign_in(*laptop.conn, "Ada");
  Answer begun = laptop("auth.upgrade.begin", {{"grant", "groupEditing"}});
  ASSERT_TRUE(begun.ok) << begun.message;

  BrowserOutcome shown = in_browser({{"url", begun.result["authorizationUrl"]}, {"steps", {{{"click", "button[value=cancel]"}}}}});
  ASSERT_TRUE(shown.ok) << shown.error;
  EXPECT_EQ(shown.title, "Permission not approved");
  EXPECT_NE(shown.text.find("Permission approval was cancelled."), std::string::npos) << shown.text;
  const json ended = laptop("auth.login.wait", {{"attemptId", begun.result["attemptId"]}, {"timeoutSeconds", 5}}).result;
  EXPECT_EQ(ended["state"], "cancelled") << ended.dump();
  const json account = laptop("status.snapshot").result["account"];
  EXPECT_EQ(account["signedIn"], true);
  const json scopes = account["scopes"];
  EXPECT_EQ(std::find(scopes.begin(), scopes.end(), "groups:publish"), scopes.end()) << scopes.dump();
}

TEST_F(PagesInABrowser, JoinsAGroupFromItsInvitation) {
  Profile ada = start("ada"), bo = start("bo");
  test::sign_in(*ada.conn, "Ada");
  const std::string bo_account = test::sign_in(*bo.conn, "Bo");
  test::approve_grant(*ada.conn, "groupManagement");
  Answer made = ada("groups.create", {{"name", "Platform"}, {"visibility", "private"}, {"follow", true}});
  ASSERT_TRUE(made.ok) << made.message;
  const std::string group = made.result["group"]["groupId"];
  Answer invite = ada("groups.invites.create", {{"groupId", group}, {"role", "member"}});
  ASSERT_TRUE(invite.ok) << invite.message;

  BrowserOutcome shown = in_browser({{"url", invite.result["acceptUrl"]},
                                     {"steps",
                                      {{{"check", "input[name=account][value=" + bo_account + "]"}},
                                       {{"click", "button[value=accept]"}}}}});
  ASSERT_TRUE(shown.ok) << shown.error;
  EXPECT_EQ(shown.title, "You joined Platform");
  EXPECT_NE(shown.text.find("Bo is now in Platform"), std::string::npos) << shown.text;

  ASSERT_TRUE(bo("sync.once").ok);
  const json follows = bo("groups.follows").result["groups"];
  ASSERT_EQ(follows.size(), 1u) << follows.dump();
  EXPECT_EQ(follows[0]["groupId"], group);
}

// Someone invited who has no account yet makes one on the invitation page, instead of finding
// only the accounts of people already there.
TEST_F(PagesInABrowser, AnInvitedPersonWithoutAnAccountMakesOneAndJoins) {
  Profile ada = start("ada"), cy = start("cy");
  const std::string ada_account = test::sign_in(*ada.conn, "Ada");
  test::approve_grant(*ada.conn, "groupManagement");
  Answer made = ada("groups.create", {{"name", "Platform"}, {"visibility", "private"}, {"follow", true}});
  ASSERT_TRUE(made.ok) << made.message;
  const std::string group = made.result["group"]["groupId"];
  Answer invite = ada("groups.invites.create", {{"groupId", group}, {"role", "member"}});
  ASSERT_TRUE(invite.ok) << invite.message;

  BrowserOutcome joined = in_browser({{"url", invite.result["acceptUrl"]},
                                      {"steps",
                                       {{{"check", "input[name=account][value=new]"}},
                                        {{"click", "button[value=accept]"}},
                                        {{"expectText", "Enter a name for the new account."}},
                                        {{"fill", "input[name=name]"}, {"value", "Cy"}},
                                        {{"click", "button[value=accept]"}}}}});
  ASSERT_TRUE(joined.ok) << joined.error;
  EXPECT_EQ(joined.title, "You joined Platform");
  EXPECT_NE(joined.text.find("Cy is now in Platform. Sign in to Corvane as Cy on your computer"), std::string::npos)
      << joined.text;

  // Cy's computer signs in to the account made there, and follows the group.
  const auto offered = test::offered_accounts(test::http("GET", invite.result["acceptUrl"]).body);
  ASSERT_EQ(offered.size(), 2u);
  const std::string cy_account = offered[0] == ada_account ? offered[1] : offered[0];
  EXPECT_EQ(test::sign_in(*cy.conn, "", cy_account), cy_account);
  ASSERT_TRUE(cy("sync.once").ok);
  const json follows = cy("groups.follows").result["groups"];
  ASSERT_EQ(follows.size(), 1u) << follows.dump();
  EXPECT_EQ(follows[0]["groupId"], group);
}

TEST_F(PagesInABrowser, TheOwnerMakesAMemberAPublisherOnTheGroupsPage) {
  Profile ada = start("ada"), bo = start("bo");
  test::sign_in(*ada.conn, "Ada");
  const std::string bo_account = test::sign_in(*bo.conn, "Bo");
  test::approve_grant(*bo.conn, "groupEditing");
  test::approve_grant(*ada.conn, "groupEditing");
  // Ada approves a permission in her browser: from then on that browser is her on the service's site.
  const std::string ada_browser = box.dir() / "ada-browser";
  Answer begun = ada("auth.upgrade.begin", {{"grant", "groupManagement"}});
  ASSERT_TRUE(begun.ok) << begun.message;
  BrowserOutcome approved = in_browser({{"url", begun.result["authorizationUrl"]}, {"profile", ada_browser},
                                        {"steps", {{{"click", "button[value=approve]"}}}}});
  ASSERT_TRUE(approved.ok) << approved.error;
  ASSERT_EQ(wait_state(ada, begun.result), "complete");
  Answer made = ada("groups.create", {{"name", "Platform"}, {"visibility", "private"}, {"follow", true}});
  ASSERT_TRUE(made.ok) << made.message;
  const std::string group = made.result["group"]["groupId"];
  Answer skill = ada("groups.skill.create", {{"groupId", group}, {"name", "Deploy Guide"}, {"description", "How we ship"}});
  ASSERT_TRUE(skill.ok) << skill.message;
  Answer invite = ada("groups.invites.create", {{"groupId", group}, {"role", "member"}});
  ASSERT_TRUE(invite.ok) << invite.message;

  // Bo joins as a member; the invitation chose no one for him.
  BrowserOutcome joined = in_browser({{"url", invite.result["acceptUrl"]},
                                      {"steps",
                                       {{{"check", "input[name=account][value=" + bo_account + "]"}},
                                        {{"click", "button[value=accept]"}}}}});
  ASSERT_TRUE(joined.ok) << joined.error;
  EXPECT_EQ(joined.title, "You joined Platform");
  const auto bo_ticket = [&] {
    return bo("groups.live.ticket", {{"groupId", group}, {"skillId", skill.result["skillId"]}, {"file", "SKILL.md"}}).result;
  };
  EXPECT_EQ(bo_ticket()["canEdit"], false);

  // The group's page on the service's site, where the application sends Ada for the group.
  const std::string issuer = ada("status.snapshot").result["host"]["issuer"];
  const std::string group_page = issuer + "/groups/" + group;
  // A browser that approved nothing here is nobody to the site.
  BrowserOutcome stranger = in_browser({{"url", group_page}, {"steps", json::array()}});
  ASSERT_TRUE(stranger.ok) << stranger.error;
  EXPECT_EQ(stranger.title, "Sign in to Corvane") << stranger.text;
  EXPECT_EQ(stranger.text.find("Bo"), std::string::npos) << stranger.text;

  BrowserOutcome shown = in_browser({{"url", group_page}, {"profile", ada_browser},
                                     {"steps",
                                      {{{"expectText", "Bo · member"}},
                                       {{"click", "button[aria-label=\"Make Bo a publisher\"]"}},
                                       {{"expectText", "Bo is now a publisher."}}}}});
  ASSERT_TRUE(shown.ok) << shown.error;
  EXPECT_EQ(shown.title, "Platform");
  EXPECT_NE(shown.text.find("Bo · publisher"), std::string::npos) << shown.text;
  ASSERT_EQ(shown.posts.size(), 1u) << shown.posts.dump();
  EXPECT_EQ(shown.posts[0]["secFetchSite"], "same-origin");
  // The answer led the browser to the page again: reloading it reads the page, sending nothing.
  BrowserOutcome reloaded = in_browser({{"url", group_page}, {"profile", ada_browser},
                                        {"steps",
                                         {{{"click", "button[aria-label=\"Make Bo a member\"]"}},
                                          {{"expectText", "Bo is now a member."}},
                                          {{"reload", true}},
                                          {{"expectText", "Bo is now a member."}}}}});
  ASSERT_TRUE(reloaded.ok) << reloaded.error;
  EXPECT_EQ(reloaded.posts.size(), 1u) << reloaded.posts.dump();
  BrowserOutcome again = in_browser({{"url", group_page}, {"profile", ada_browser},
                                     {"steps",
                                      {{{"click", "button[aria-label=\"Make Bo a publisher\"]"}},
                                       {{"expectText", "Bo is now a publisher."}}}}});
  ASSERT_TRUE(again.ok) << again.error;

  // Bo may now edit the group's skill; his computer sees the new role.
  EXPECT_EQ(bo_ticket()["canEdit"], true) << bo_ticket().dump();
  ASSERT_TRUE(bo("sync.once").ok);
  const json follows = bo("groups.follows").result["groups"];
  ASSERT_EQ(follows.size(), 1u) << follows.dump();
  EXPECT_EQ(follows[0]["role"], "publisher");

  // And back: a member again, whose edit tickets no longer open the room.
  BrowserOutcome back = in_browser({{"url", group_page}, {"profile", ada_browser},
                                    {"steps",
                                     {{{"click", "button[aria-label=\"Make Bo a member\"]"}},
                                      {{"expectText", "Bo is now a member."}}}}});
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_EQ(bo_ticket()["canEdit"], false);
}

}  // namespace
}  // namespace corvane
