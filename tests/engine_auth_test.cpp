// The stand-in engine's sign-in, computers, GitHub token, hub pairing, recovery, fresh start and
// setup health, over the real protocol and through the approval page as a browser would use it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <iterator>
#include <map>

#include "engine_client.hpp"
#include "rpc/error_message.hpp"
#include "engine_sign_in.hpp"
#include "support.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::Answer;
using test::call;
using test::EngineSandbox;

// One profile of the sandbox: its own state directory and library home.
struct Computer {
  RpcOptions options;
  std::optional<EngineConnection> conn;
  Answer operator()(const std::string& method, json params = json::object()) { return call(*conn, method, std::move(params)); }
  std::string state(const std::string& name) const { return options.state_dir + "/" + name; }
};

Computer computer(EngineSandbox& box, const std::string& profile) {
  Computer c;
  c.options = box.options;
  c.options.profile = profile;
  c.options.state_dir = box.dir() / (profile + "-state");
  c.options.library_home = box.dir() / (profile + "-home");
  fs::create_directories(*c.options.library_home + "/.claude");
  auto conn = connect_engine(c.options, true);
  EXPECT_TRUE(conn) << conn.error().describe();
  if (conn) {
    box.pids.push_back(conn->welcome.host_pid);
    test::limit_receiving(conn->socket.get());
    c.conn.emplace(std::move(conn).value());
  }
  return c;
}

// The cursor of the newest event of that computer's engine, read on a connection of its own.
std::uint64_t event_head(const Computer& c) {
  auto stream = connect_engine(c.options, false);
  EXPECT_TRUE(stream) << stream.error().describe();
  if (!stream) return 0;
  auto answer = engine_request(*stream, "events.subscribe", json::object());
  EXPECT_TRUE(answer) << answer.error().describe();
  return answer ? answer->value("cursor", std::uint64_t{0}) : 0;
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(EngineSignIn, ThroughTheApprovalPage) {
  EngineSandbox box;
  Computer laptop = computer(box, "laptop");
  Answer status = laptop("status.snapshot");
  EXPECT_EQ(status.result["account"]["signedIn"], false);

  Answer begun = laptop("auth.login.begin", {{"deviceName", "  Ada's laptop  "}, {"mode", "browser"}, {"returnToApp", false}});
  ASSERT_TRUE(begun.ok) << begun.message;
  const std::string url = begun.result["authorizationUrl"];
  ASSERT_TRUE(test::parse_loopback(url)) << url;
  const std::string id = begun.result["attemptId"];

  // Only a request addressed to the page by its own name, with the page's own form token, counts.
  auto page = test::http("GET", url);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Ada&#39;s laptop"), std::string::npos) << page.body;
  const std::string form = test::field_value(page.body, "form");
  ASSERT_FALSE(form.empty());
  EXPECT_EQ(test::http("GET", url, "", {{"Host", "attacker.example:80"}}).status, 400);
  EXPECT_EQ(test::http("POST", url, "form=" + form + "&action=approve&account=new&name=Eve",
                       {{"Origin", "https://attacker.example"}}).status,
            403);
  EXPECT_EQ(test::http("POST", url, "form=wrong&action=approve&account=new&name=Eve").status, 403);
  EXPECT_EQ(test::http("GET", url.substr(0, url.rfind('/') + 1) + "0000").status, 404);

  // Still open: a wait holds on for its time-out, then says so.
  const auto before = std::chrono::steady_clock::now();
  Answer pending = laptop("auth.login.wait", {{"attemptId", id}, {"timeoutSeconds", 0.3}});
  EXPECT_EQ(pending.result["state"], "pending");
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(250));
  EXPECT_EQ(laptop("status.snapshot").result["account"]["signedIn"], false);

  auto done = test::http("POST", url, "form=" + form + "&action=approve&account=new&name=Ada");
  EXPECT_EQ(done.status, 200);
  EXPECT_NE(done.body.find("signed in to Corvane as Ada"), std::string::npos) << done.body;
  Answer complete = laptop("auth.login.wait", {{"attemptId", id}, {"timeoutSeconds", 5}});
  EXPECT_EQ(complete.result["state"], "complete");

  status = laptop("status.snapshot");
  EXPECT_EQ(status.result["account"]["signedIn"], true);
  EXPECT_EQ(status.result["account"]["account"]["displayName"], "Ada");
  EXPECT_EQ(status.result["account"]["scopes"], json({"skills:read", "skills:write"}));
  EXPECT_EQ(mode_of(laptop.state("auth/credential.json")), 0600u);
  EXPECT_EQ(mode_of(laptop.state("auth")), 0700u);

  // A permission is approved the same way and shows in the scopes.
  test::approve_grant(*laptop.conn, "groupManagement");
  EXPECT_EQ(laptop("status.snapshot").result["account"]["scopes"], json({"skills:read", "skills:write", "groups:manage"}));
  EXPECT_EQ(laptop("auth.upgrade.begin", {{"grant", "GroupEditing"}}).code, "invalid_params");

  Answer out = laptop("auth.logout");
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(laptop("status.snapshot").result["account"]["signedIn"], false);
  EXPECT_FALSE(fs::exists(laptop.state("auth/credential.json")));
}

// Where an answer to the page says it comes from, as browsers and other clients send it: only the
// page itself may answer, whichever way the browser names it.
TEST(EngineSignIn, AnswersOnlyFromThePageItself) {
  EngineSandbox box;
  Computer laptop = computer(box, "laptop");
  Answer begun = laptop("auth.login.begin", {{"deviceName", "Laptop"}, {"mode", "browser"}, {"returnToApp", false}});
  ASSERT_TRUE(begun.ok) << begun.message;
  const std::string url = begun.result["authorizationUrl"];
  const auto at = test::parse_loopback(url);
  ASSERT_TRUE(at);
  const std::string self = "http://127.0.0.1:" + std::to_string(at->port);
  const std::string other_port = "http://127.0.0.1:" + std::to_string(at->port == 65535 ? 1 : at->port + 1);

  auto page = test::http("GET", url);
  ASSERT_EQ(page.status, 200);
  // Same-origin keeps the origin on the page's own posts; the frame headers stay.
  EXPECT_NE(page.head.find("Referrer-Policy: same-origin"), std::string::npos) << page.head;
  EXPECT_NE(page.head.find("X-Frame-Options: DENY"), std::string::npos) << page.head;
  EXPECT_NE(page.head.find("frame-ancestors 'none'"), std::string::npos) << page.head;
  const std::string form = test::field_value(page.body, "form");

  struct Case {
    const char* what;
    std::string method;
    std::map<std::string, std::string> headers;
    int status;
  };
  const Case cases[] = {
      {"its own origin", "POST", {{"Origin", self}}, 200},
      {"its own origin by the name localhost", "POST", {{"Origin", "http://localhost:" + std::to_string(at->port)}}, 200},
      {"its own origin and page", "POST", {{"Origin", self}, {"Referer", url}, {"Sec-Fetch-Site", "same-origin"}}, 200},
      {"null with same-origin fetch metadata", "POST", {{"Origin", "null"}, {"Sec-Fetch-Site", "same-origin"}}, 200},
      {"a client that names no origin", "POST", {}, 200},
      {"null alone", "POST", {{"Origin", "null"}}, 403},
      {"null from another site", "POST", {{"Origin", "null"}, {"Sec-Fetch-Site", "cross-site"}}, 403},
      {"null with metadata of a user's own step", "POST", {{"Origin", "null"}, {"Sec-Fetch-Site", "none"}}, 403},
      {"a foreign origin", "POST", {{"Origin", "https://attacker.example"}}, 403},
      {"another port of this computer", "POST", {{"Origin", other_port}}, 403},
      {"a foreign Referer without Origin", "POST", {{"Referer", "https://attacker.example/form"}}, 403},
      {"a Referer of another port", "POST", {{"Referer", self + "0/sign-in/x"}}, 403},
      {"a Referer that only begins like this page", "POST", {{"Referer", self + ".attacker.example/"}}, 403},
      {"its own origin with a foreign Referer", "POST", {{"Origin", self}, {"Referer", "https://attacker.example/"}}, 403},
      {"cross-site fetch metadata", "POST", {{"Sec-Fetch-Site", "cross-site"}}, 403},
      {"same-site fetch metadata", "POST", {{"Sec-Fetch-Site", "same-site"}}, 403},
      {"another host name", "POST", {{"Host", "attacker.example:" + std::to_string(at->port)}, {"Origin", self}}, 400},
      // Opening the page is no answer: a link to it may be followed from anywhere.
      {"a link followed from another site", "GET", {{"Referer", "https://mail.example/"}, {"Sec-Fetch-Site", "cross-site"}}, 200},
      {"a script of another site", "GET", {{"Origin", "https://attacker.example"}}, 403},
  };
  for (const Case& c : cases) {
    // A post of the right form without a choice: taken, it asks for one and leaves the attempt open.
    auto answer = test::http(c.method, url, c.method == "POST" ? "form=" + form : "", c.headers);
    EXPECT_EQ(answer.status, c.status) << c.what << "\n" << answer.body;
    if (c.method == "POST" && c.status == 200) {
      EXPECT_NE(answer.body.find("Choose Approve or Cancel."), std::string::npos) << c.what;
    }
  }
  EXPECT_EQ(laptop("auth.login.wait", {{"attemptId", begun.result["attemptId"]}, {"timeoutSeconds", 0}}).result["state"],
            "pending");
}

// An answer the page refuses leaves the attempt open and frees what it held: the page, the waits
// and every other profile on the same service answer right after it.
TEST(EngineSignIn, ThePageIsServedWhileSlowClientsHoldEveryPlace) {
  EngineSandbox box;
  Computer laptop = computer(box, "laptop");
  Answer begun = laptop("auth.login.begin", {{"deviceName", "Laptop"}, {"mode", "browser"}, {"returnToApp", false}});
  ASSERT_TRUE(begun.ok) << begun.message;
  const std::string url = begun.result["authorizationUrl"];
  const auto at = test::parse_loopback(url);
  ASSERT_TRUE(at);
  // Twenty clients that start a request and never finish it: more than the page server serves at
  // once (sixteen).
  std::vector<UniqueFd> slow;
  for (int i = 0; i < 20; ++i) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(at->port));
    ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::send(fd.get(), "GET / HT", 8, MSG_NOSIGNAL), 8);
    slow.push_back(std::move(fd));
  }
  EXPECT_EQ(test::http("GET", url).status, 200);
  // Each newcomer took the place of the one that had been sending longest: the first five are
  // hung up on, the rest still wait (where every place was held until its deadline, the page
  // came only once the first sixteen had been dropped).
  auto hung_up = [&](std::size_t i) {
    char byte;
    return ::recv(slow[i].get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  };
  EXPECT_TRUE(test::eventually([&] { return hung_up(4); }));
  for (std::size_t i = 0; i < slow.size(); ++i) EXPECT_EQ(hung_up(i), i < 5) << "slow client " << i;
}

TEST(EngineSignIn, RefusedAnswersHoldNothing) {
  EngineSandbox box;
  Computer laptop = computer(box, "laptop"), desk = computer(box, "desk");
  test::sign_in(*desk.conn, "Ada");
  // An account whose computer list the service can't keep.
  const std::string bob = "acct-00000000000000b0";
  const fs::path bob_dir = fs::path(box.dir() / "service/accounts") / bob;
  fs::create_directories(bob_dir / "devices.json");
  test::write_file((bob_dir / "account.json").string(), json{{"accountId", bob}, {"displayName", "Bob"}, {"createdAt", 1}}.dump());

  struct Case {
    const char* what;
    std::string fields;
    std::string sentence;
  };
  const Case cases[] = {
      {"a new account without a name", "account=new&name=+%20+", "Enter a name for the new account."},
      {"an account the page never offered", "account=acct-0123456789abcdef", "Choose the account to sign in to."},
      {"a service that can't keep the sign-in", "account=" + bob, "The Corvane service couldn&#39;t be reached. Try again."},
  };
  for (const Case& c : cases) {
    Answer begun = laptop("auth.login.begin", {{"deviceName", "Laptop"}, {"mode", "browser"}, {"returnToApp", false}});
    ASSERT_TRUE(begun.ok) << c.what << ": " << begun.message;
    const std::string url = begun.result["authorizationUrl"];
    auto page = test::http("GET", url);
    auto refused = test::http("POST", url, "form=" + test::field_value(page.body, "form") + "&action=approve&" + c.fields);
    EXPECT_EQ(refused.status, 200) << c.what;
    EXPECT_NE(refused.body.find(c.sentence), std::string::npos) << c.what << "\n" << refused.body;

    auto again = test::http("GET", url);
    EXPECT_EQ(again.status, 200) << c.what;
    EXPECT_FALSE(test::offered_accounts(again.body).empty()) << c.what << "\n" << again.body;
    Answer waited = laptop("auth.login.wait", {{"attemptId", begun.result["attemptId"]}, {"timeoutSeconds", 0}});
    EXPECT_EQ(waited.result["state"], "pending") << c.what;
    EXPECT_EQ(laptop("status.snapshot").result["account"]["signedIn"], false) << c.what;
    EXPECT_EQ(desk("status.snapshot").result["account"]["signedIn"], true) << c.what;
    EXPECT_TRUE(desk("library.list").ok) << c.what;

    // The same attempt still signs in once it is answered properly.
    if (&c == &cases[std::size(cases) - 1]) {
      auto done = test::http("POST", url, "form=" + test::field_value(again.body, "form") + "&action=approve&account=new&name=Lin");
      EXPECT_NE(done.body.find("signed in to Corvane as Lin"), std::string::npos) << done.body;
      EXPECT_EQ(laptop("auth.login.wait", {{"attemptId", begun.result["attemptId"]}, {"timeoutSeconds", 5}}).result["state"],
                "complete");
    }
  }
}

// A click in the new account's name field leaves the chosen account where it was: a name typed
// there is asked about again, never signed in as the account still chosen.
TEST(EngineSignIn, ANameTypedForANewAccountIsAskedAboutNotDropped) {
  EngineSandbox box;
  Computer laptop = computer(box, "laptop"), desk = computer(box, "desk");
  const std::string ada = test::sign_in(*desk.conn, "Ada");
  Answer begun = laptop("auth.login.begin", {{"deviceName", "Laptop"}, {"mode", "browser"}, {"returnToApp", false}});
  ASSERT_TRUE(begun.ok) << begun.message;
  const std::string url = begun.result["authorizationUrl"];
  // A browser that signed in as Ada before, so her account is the one chosen.
  auto page = test::http("GET", url, {}, {{"Cookie", "corvane_account=" + ada}});
  ASSERT_NE(page.body.find("value=\"" + ada + "\" checked"), std::string::npos) << page.body;

  auto asked = test::http("POST", url, "form=" + test::field_value(page.body, "form") + "&action=approve&account=" + ada + "&name=Bo");
  EXPECT_NE(asked.body.find("The name you typed is for a new account, which is chosen now."), std::string::npos) << asked.body;
  EXPECT_NE(asked.body.find("value=\"new\" checked"), std::string::npos) << asked.body;
  EXPECT_EQ(asked.body.find("value=\"" + ada + "\" checked"), std::string::npos) << asked.body;
  EXPECT_EQ(test::field_value(asked.body, "name"), "Bo") << asked.body;
  EXPECT_EQ(laptop("auth.login.wait", {{"attemptId", begun.result["attemptId"]}, {"timeoutSeconds", 0}}).result["state"], "pending");

  // Approved again as the page now stands: the new account.
  auto done = test::http("POST", url, "form=" + test::field_value(asked.body, "form") + "&action=approve&account=new&name=Bo");
  EXPECT_NE(done.body.find("signed in to Corvane as Bo"), std::string::npos) << done.body;
  EXPECT_NE(laptop("status.snapshot").result["account"]["account"].value("accountId", ""), ada);
}

TEST(EngineSignIn, CancelledExpiredAndUnknownAttempts) {
  EngineSandbox box;
  Computer laptop = computer(box, "laptop");
  Answer begun = laptop("auth.login.begin", {{"deviceName", "Laptop"}, {"mode", "browser"}, {"returnToApp", false}});
  const std::string id = begun.result["attemptId"];
  EXPECT_EQ(laptop("auth.login.cancel", {{"attemptId", id}}).result, json({{"cancelled", true}}));
  EXPECT_EQ(laptop("auth.login.cancel", {{"attemptId", id}}).result, json({{"cancelled", false}}));
  Answer ended = laptop("auth.login.wait", {{"attemptId", id}, {"timeoutSeconds", 5}});
  EXPECT_EQ(ended.result["code"], "cancelled");
  // The page of a cancelled attempt approves nothing any more.
  EXPECT_EQ(test::answer_page(begun.result["authorizationUrl"], "approve").status, 200);
  EXPECT_EQ(laptop("status.snapshot").result["account"]["signedIn"], false);

  Answer unknown = laptop("auth.login.wait", {{"attemptId", "auth-000000000000000000000000"}, {"timeoutSeconds", 1}});
  EXPECT_EQ(unknown.result["state"], "expired");
  EXPECT_EQ(unknown.result["code"], "expired");
  EXPECT_EQ(laptop("auth.login.begin", {{"mode", "device"}}).code, "unsupported");
  EXPECT_EQ(laptop("auth.upgrade.begin", {{"grant", "groupEditing"}}).code, "sign_in_required");
}

TEST(EngineDevices, ARevokedComputerIsSignedOut) {
  EngineSandbox box;
  Computer laptop = computer(box, "laptop"), desk = computer(box, "desk");
  const std::string account = test::sign_in(*laptop.conn, "Ada");
  ASSERT_EQ(test::sign_in(*desk.conn, "Ada", account), account);  // the same person, a second computer

  Answer list = laptop("devices.list");
  ASSERT_TRUE(list.ok);
  ASSERT_EQ(list.result["items"].size(), 2u);
  EXPECT_EQ(list.result["items"][0]["isCurrent"], true);
  EXPECT_EQ(list.result["items"][0]["name"], "Ada's computer");
  const std::string desk_id = list.result["items"][1]["deviceId"];
  EXPECT_EQ(list.result["items"][1]["status"], "active");

  Answer revoked = laptop("devices.revoke", {{"deviceId", desk_id}});
  EXPECT_EQ(revoked.result["signedOut"], false);
  Answer status = desk("status.snapshot");
  EXPECT_EQ(status.result["account"]["signedIn"], false);
  EXPECT_EQ(status.result["account"]["signInRequired"], true);
  // The first sync that finds the sign-in gone tells the event stream, so that the computer's
  // windows load again and show it signed out; a second one adds nothing.
  const std::uint64_t before = event_head(desk);
  EXPECT_EQ(desk("sync.once").code, "sign_in_required");
  const std::uint64_t told = event_head(desk);
  EXPECT_EQ(told, before + 1);
  EXPECT_EQ(desk("sync.once").code, "sign_in_required");
  EXPECT_EQ(event_head(desk), told);
  EXPECT_EQ(desk("devices.list").code, "sign_in_required");
  EXPECT_EQ(laptop("devices.list").result["items"][1]["status"], "revoked");
  EXPECT_EQ(laptop("status.snapshot").result["account"]["signedIn"], true);

  EXPECT_EQ(laptop("devices.revoke", {{"deviceId", "dev-0000"}}).code, "not_found");
  EXPECT_EQ(laptop("devices.list", {{"cursor", "nonsense"}}).code, "invalid_params");
  // Revoking itself signs this computer out at once.
  const std::string own = laptop("devices.list").result["items"][0]["deviceId"];
  EXPECT_EQ(laptop("devices.revoke", {{"deviceId", own}}).result["signedOut"], true);
  EXPECT_EQ(laptop("status.snapshot").result["account"]["signedIn"], false);
}

// Signing out, or signing this profile in again, takes the computer off the account's list: each
// one left a disconnected row behind that no one could remove.
TEST(EngineDevices, ASignOutLeavesNoRowBehind) {
  EngineSandbox box;
  Computer laptop = computer(box, "laptop"), desk = computer(box, "desk");
  const std::string account = test::sign_in(*laptop.conn, "Ada");
  ASSERT_EQ(test::sign_in(*desk.conn, "Ada", account), account);
  auto rows = [&] {
    std::vector<std::string> out;
    const Answer list = laptop("devices.list");
    for (const auto& d : list.result["items"]) out.push_back(d["status"].get<std::string>());
    return out;
  };
  ASSERT_EQ(rows(), (std::vector<std::string>{"active", "active"}));
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(desk("auth.logout").ok);
    EXPECT_EQ(rows(), std::vector<std::string>{"active"}) << round;
    ASSERT_EQ(test::sign_in(*desk.conn, "Ada", account), account);
    EXPECT_EQ(rows(), (std::vector<std::string>{"active", "active"})) << round;
  }
  // Signed in again without signing out first: the earlier sign-in goes, not into a row.
  ASSERT_EQ(test::sign_in(*desk.conn, "Ada", account), account);
  EXPECT_EQ(rows(), (std::vector<std::string>{"active", "active"}));
}

TEST(EngineGitHubToken, KeptPrivatelyAndNeverAnswered) {
  EngineSandbox box;
  Computer laptop = computer(box, "laptop");
  EXPECT_EQ(laptop("github.token.status").result, json({{"stored", false}, {"login", nullptr}, {"store", "file"}}));
  const std::string token = "ghp_abcdefghijklmnop1234567890";
  Answer set = laptop("github.token.set", {{"token", token + "\n"}});
  ASSERT_TRUE(set.ok) << set.message;
  EXPECT_EQ(set.result["stored"], true);
  EXPECT_EQ(set.result["login"], nullptr);  // no GitHub to ask
  EXPECT_EQ(set.result["store"], "file");  // no keyring here
  EXPECT_EQ(set.result.dump().find("ghp_"), std::string::npos);
  EXPECT_EQ(mode_of(laptop.state("auth/github-token.json")), 0600u);
  EXPECT_EQ(json::parse(test::read_file(laptop.state("auth/github-token.json")))["token"], token);
  EXPECT_EQ(laptop("github.token.set", {{"token", "  \n"}}).code, "invalid_params");
  EXPECT_EQ(laptop("github.token.set", {{"token", "two words"}}).code, "invalid_token");
  EXPECT_EQ(laptop("github.token.status").result["stored"], true);  // a refused token changes nothing
  EXPECT_EQ(laptop("github.token.clear").result["stored"], false);
  EXPECT_FALSE(fs::exists(laptop.state("auth/github-token.json")));
}

TEST(EngineGitHubToken, TheLoginIsGitHubsAnswerForTheToken) {
  EngineSandbox box;
  fs::create_directories(box.dir() / "github");
  test::write_file(box.dir() / "github/tokens.json", json{{"github_pat_fixture_1", "octo-fixture"}}.dump());
  test::ScopedEnv fixtures("CORVANE_GITHUB_FIXTURES", box.dir() / "github");
  Computer laptop = computer(box, "laptop");

  // A token GitHub doesn't know is refused and nothing is kept.
  Answer refused = laptop("github.token.set", {{"token", "github_pat_unknown"}});
  EXPECT_EQ(refused.code, "invalid_token");
  EXPECT_EQ(refused.message.find("github_pat"), std::string::npos);
  EXPECT_FALSE(fs::exists(laptop.state("auth/github-token.json")));

  Answer set = laptop("github.token.set", {{"token", " github_pat_fixture_1 "}});
  ASSERT_TRUE(set.ok) << set.message;
  EXPECT_EQ(set.result, json({{"stored", true}, {"login", "octo-fixture"}, {"store", "file"}}));
  // The login stays known to a later engine; the token never leaves it.
  EXPECT_EQ(laptop("github.token.status").result, json({{"stored", true}, {"login", "octo-fixture"}, {"store", "file"}}));
  EXPECT_EQ(mode_of(laptop.state("auth/github-token.json")), 0600u);
  EXPECT_EQ(laptop("github.token.clear").result, json({{"stored", false}, {"login", nullptr}, {"store", "file"}}));
}

TEST(EngineHub, PairsOnlyWithTheFingerprintThatWasShown) {
  EngineSandbox box;
  fs::create_directories(box.dir() / "hubs/hub.example.com");
  test::write_file(box.dir() / "hubs/hub.example.com/hub.json",
                   json{{"hubName", "Team Hub"}, {"instance", "inst-1"}, {"publicKey", "ssh-ed25519 AAAAC3Nza team"}}.dump());
  test::ScopedEnv hubs("CORVANE_HUB_FIXTURES", box.dir() / "hubs");
  Computer laptop = computer(box, "laptop");

  // A hub that does not answer is not the account service being out of reach: the person reads
  // the engine's own sentence about the hub.
  for (const char* destination : {"ada@nowhere.example", "ada@localhost"}) {
    Answer unreachable = laptop("hub.pairing.inspect", {{"destination", destination}});
    EXPECT_EQ(unreachable.code, "hub_unreachable") << destination;
    EXPECT_EQ(engine_error_message(unreachable.code, unreachable.message),
              "Corvane couldn't reach that hub over SSH. Check the destination and that the hub is running.")
        << destination;
  }
  EXPECT_EQ(laptop("hub.pairing.inspect", {{"destination", "ada@bad/name"}}).code, "invalid_params");
  Answer seen = laptop("hub.pairing.inspect", {{"destination", "ada@hub.example.com:22"}});
  ASSERT_TRUE(seen.ok) << seen.message;
  EXPECT_EQ(seen.result["hubName"], "Team Hub");
  const std::string fingerprint = seen.result["fingerprint"];
  EXPECT_EQ(fingerprint.rfind("SHA256:", 0), 0u);
  const std::string token = seen.result["reviewToken"];

  for (const std::string& other : {fingerprint + "x", std::string("SHA256:other"), std::string("")}) {
    Answer refused = laptop("hub.pairing.confirm", {{"reviewToken", token}, {"confirmedFingerprint", other}, {"deviceName", "Laptop"}});
    EXPECT_EQ(refused.code, "fingerprint_mismatch") << other;
  }
  EXPECT_FALSE(fs::exists(laptop.state("hub/pairing.json")));
  EXPECT_FALSE(fs::exists(box.dir() / "hubs/hub.example.com/devices.json"));

  Answer paired = laptop("hub.pairing.confirm", {{"reviewToken", token}, {"confirmedFingerprint", fingerprint}, {"deviceName", "Laptop"}});
  ASSERT_TRUE(paired.ok) << paired.message;
  EXPECT_EQ(paired.result["hub"], json({{"name", "Team Hub"}, {"fingerprint", fingerprint}}));
  EXPECT_TRUE(fs::exists(laptop.state("hub/pairing.json")));
  // A check is used once.
  EXPECT_EQ(laptop("hub.pairing.confirm", {{"reviewToken", token}, {"confirmedFingerprint", fingerprint}, {"deviceName", "L"}}).code,
            "expired");

  // The hub's key changed after it was checked: no pairing with what was shown.
  Answer again = laptop("hub.pairing.inspect", {{"destination", "hub.example.com"}});
  test::write_file(box.dir() / "hubs/hub.example.com/hub.json",
                   json{{"hubName", "Team Hub"}, {"publicKey", "ssh-ed25519 AAAAnew other"}}.dump());
  EXPECT_EQ(laptop("hub.pairing.confirm", {{"reviewToken", again.result["reviewToken"]},
                                           {"confirmedFingerprint", again.result["fingerprint"]},
                                           {"deviceName", "Laptop"}})
                .code,
            "fingerprint_changed");
}

TEST(EngineFreshStart, NeedsThePhraseAndTheStateThatWasShown) {
  EngineSandbox box;
  Computer laptop = computer(box, "laptop");
  test::sign_in(*laptop.conn, "Ada");
  Answer made = laptop("library.create", {{"name", "lint"}, {"agents", {"claude"}}});
  ASSERT_TRUE(made.ok);
  Answer review = laptop("review.enroll", {{"localId", made.result["id"]}});
  ASSERT_TRUE(laptop("operation.apply", {{"reviewToken", review.result["reviewToken"]}}).ok);

  Answer look = laptop("installation.freshReview");
  ASSERT_TRUE(look.ok);
  const std::string fingerprint = look.result["fingerprint"];
  EXPECT_TRUE(look.result["keptAt"].is_string());

  for (const std::string& phrase : {std::string("reset-local-state "), std::string("RESET-LOCAL-STATE"), std::string("")}) {
    Answer refused = laptop("installation.freshStart", {{"confirm", phrase}, {"fingerprint", fingerprint}});
    EXPECT_EQ(refused.code, "confirmation_required") << phrase;
  }
  EXPECT_EQ(laptop("installation.freshStart", {{"confirm", "reset-local-state"}, {"fingerprint", "0000"}}).code, "state_changed");
  EXPECT_EQ(laptop("status.snapshot").result["account"]["signedIn"], true);  // nothing was changed

  // A sync pass in between moves nothing the look described.
  ASSERT_TRUE(laptop("sync.once").ok);
  Answer started = laptop("installation.freshStart", {{"confirm", "reset-local-state"}, {"fingerprint", fingerprint}});
  ASSERT_TRUE(started.ok) << started.code << " " << started.message;
  EXPECT_EQ(laptop("status.snapshot").result["account"]["signedIn"], false);
  EXPECT_TRUE(fs::exists(started.result["keptAt"].get<std::string>() + "/sync/state.json"));
  EXPECT_TRUE(fs::exists(*laptop.options.library_home + "/.agents/skills/lint/SKILL.md"));  // the skill stays
  EXPECT_TRUE(laptop("installation.freshReview").result["keptAt"].is_null());
}

TEST(EngineRecovery, FinishesWhatAnInterruptedWriteLeft) {
  EngineSandbox box;
  Computer laptop = computer(box, "laptop");
  ASSERT_TRUE(laptop("library.create", {{"name", "lint"}, {"agents", json::array()}}).ok);
  const std::string skills = *laptop.options.library_home + "/.agents/skills";
  fs::create_directories(skills + "/.new-0a1b2c");
  test::write_file(skills + "/lint/.SKILL.md.abcdef.tmp", "half");
  test::write_file(skills + "/lint/.notes.md.123456.tmp", "a write going on right now");
  EXPECT_EQ(laptop("recovery.list").result["libraryJournals"], json::array());  // too fresh to be interrupted
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  fs::last_write_time(skills + "/.new-0a1b2c", long_ago);
  fs::last_write_time(skills + "/lint/.SKILL.md.abcdef.tmp", long_ago);
  Answer list = laptop("recovery.list");
  ASSERT_TRUE(list.ok);
  EXPECT_EQ(list.result["operations"], json::array());
  EXPECT_EQ(list.result["libraryJournals"].size(), 2u) << list.result.dump();
  ASSERT_TRUE(laptop("recovery.run").ok);
  EXPECT_FALSE(fs::exists(skills + "/.new-0a1b2c"));
  EXPECT_FALSE(fs::exists(skills + "/lint/.SKILL.md.abcdef.tmp"));
  EXPECT_TRUE(fs::exists(skills + "/lint/SKILL.md"));
  EXPECT_TRUE(fs::exists(skills + "/lint/.notes.md.123456.tmp"));
  EXPECT_EQ(laptop("recovery.list").result["libraryJournals"], json::array());
}

TEST(EngineSetupHealth, FindsLinksThatLeadNowhere) {
  EngineSandbox box;
  Computer laptop = computer(box, "laptop");
  Answer healthy = laptop("library.setupHealth");
  ASSERT_TRUE(healthy.ok);
  EXPECT_EQ(healthy.result["healthy"], true);
  EXPECT_EQ(healthy.result["locations"][0]["name"], "Shared skills folder");
  fs::create_directories(*laptop.options.library_home + "/.claude/skills");
  fs::create_symlink("/nonexistent/skill", *laptop.options.library_home + "/.claude/skills/gone");
  Answer broken = laptop("library.setupHealth");
  EXPECT_EQ(broken.result["healthy"], false);
  EXPECT_EQ(broken.result["locations"][1]["name"], "Claude skills folder");
  EXPECT_EQ(broken.result["locations"][1]["detail"], "1 broken link");
  EXPECT_EQ(broken.result["findings"].size(), 1u);
}

}  // namespace
}  // namespace corvane
