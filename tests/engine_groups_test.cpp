// The stand-in engine's groups: two people on two computers sharing one service folder, over the
// real protocol, checked in the replies and on disk.
#include <gtest/gtest.h>

#include <set>

#include "engine_client.hpp"
#include "engine_in_process.hpp"
#include "engine_sign_in.hpp"
#include "fs/fsutil.hpp"
#include "rpc/request.hpp"
#include "support.hpp"
#include "text/encoding.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::Answer;
using test::EngineSandbox;

std::string b64(const std::string& s) { return engine::text::base64_encode(s); }

struct Person : test::EngineCalls {
  RpcOptions options;
  std::string home;
  std::string account;

  std::string link(const std::string& agent_dir, const std::string& install) const {
    return home + "/" + agent_dir + "/" + install;
  }
  json follow_of(const std::string& group) {
    const json follows = ok("groups.follows");
    for (const auto& g : follows["groups"])
      if (g["groupId"] == group) return g;
    return json();
  }
  json library_skill(const std::string& id) {
    const json list = ok("library.list");
    for (const auto& s : list["skills"])
      if (s["id"] == id) return s;
    return json();
  }
};

class Groups : public ::testing::Test {
 protected:
  void SetUp() override {
    start(ada, "ada");
    start(bo, "bo");
    ada.account = test::sign_in(*ada.conn, "Ada");
    bo.account = test::sign_in(*bo.conn, "Bo");
    for (Person* p : {&ada, &bo}) test::approve_grant(*p->conn, "groupEditing");
    test::approve_grant(*ada.conn, "groupManagement");
  }

  void start(Person& p, const std::string& profile) {
    p.name = profile;
    p.options = box.options;
    p.options.profile = profile;
    p.options.state_dir = box.dir() / (profile + "-state");
    p.home = box.dir() / (profile + "-home");
    p.options.library_home = p.home;
    fs::create_directories(p.home + "/.claude");
    fs::create_directories(p.home + "/.codex");
    auto conn = connect_engine(p.options, true);
    ASSERT_TRUE(conn) << conn.error().describe();
    box.pids.push_back(conn->welcome.host_pid);
    p.conn.emplace(std::move(conn).value());
  }

  // Ada's private group with one skill, and Bo in it with `role`; both computers up to date.
  void group_with_bo(const std::string& role) {
    group = ada.ok("groups.create", {{"name", "Platform"}, {"visibility", "private"}, {"follow", true}})["group"]["groupId"];
    json skill = ada.ok("groups.skill.create", {{"groupId", group}, {"name", "Deploy Guide"}, {"description", "How we ship"}});
    skill_id = skill["skillId"];
    json invite = ada.ok("groups.invites.create", {{"groupId", group}, {"role", role}});
    join(bo, invite["acceptUrl"]);
    bo.ok("sync.once");
  }

  void join(Person& p, const std::string& url) {
    auto page = test::http("GET", url);
    ASSERT_EQ(page.status, 200) << page.body;
    const std::string key = test::field_value(page.body, "key");
    const std::string post = url.substr(0, url.find('?'));
    auto joined = test::http("POST", post, "key=" + key + "&account=" + p.account + "&action=accept");
    ASSERT_EQ(joined.status, 200);
    ASSERT_NE(joined.body.find("is now in"), std::string::npos) << joined.body;
  }

  // The head and the guard values as a live ticket gives them to `p`.
  json guard_for(Person& p, const std::string& file = "SKILL.md") {
    json t = p.ok("groups.live.ticket", {{"groupId", group}, {"skillId", skill_id}, {"file", file}});
    return {{"groupId", group},
            {"skillId", skill_id},
            {"expectedVersion", t["version"]},
            {"expectedRevisionId", t["revisionId"]},
            {"membershipVersion", t["membershipVersion"]},
            {"expectedVisibility", t["visibility"]}};
  }

  std::string history_ids(Person& p) {
    std::string ids;
    const json history = p.ok("groups.skill.history", {{"groupId", group}, {"skillId", skill_id}});
    for (const auto& r : history["revisions"]) ids += r["revisionId"].get<std::string>() + ",";
    return ids;
  }

  EngineSandbox box;
  Person ada, bo;
  std::string group, skill_id;
};

TEST_F(Groups, CreatingAGroupNeedsItsPermission) {
  EXPECT_EQ(bo.refused("groups.create", {{"name", "Mine"}, {"visibility", "private"}, {"follow", true}}), "forbidden");
  EXPECT_EQ(ada.refused("groups.create", {{"name", "  "}, {"visibility", "private"}}), "invalid_params");
  EXPECT_EQ(ada.refused("groups.create", {{"name", "X"}, {"visibility", "secret"}}), "invalid_params");
  json made = ada.ok("groups.create", {{"name", " Platform "}, {"visibility", "public"}, {"follow", false}});
  EXPECT_EQ(made["group"]["name"], "Platform");
  EXPECT_EQ(made["group"]["visibility"], "public");
  EXPECT_EQ(made["followed"], false);
  EXPECT_EQ(ada.ok("groups.follows")["groups"], json::array());
  // Only owners may invite, and only with the permission.
  const std::string id = made["group"]["groupId"];
  EXPECT_EQ(bo.refused("groups.invites.create", {{"groupId", id}, {"role", "member"}}), "forbidden");
  EXPECT_EQ(ada.refused("groups.invites.create", {{"groupId", id}, {"role", "owner"}}), "invalid_params");
}

TEST_F(Groups, AnInvitedPersonFollowsAndGetsTheSkillsLinked) {
  group_with_bo("member");
  json follow = bo.follow_of(group);
  ASSERT_TRUE(follow.is_object()) << bo.ok("groups.follows").dump();
  EXPECT_EQ(follow["name"], "Platform");
  EXPECT_EQ(follow["role"], "member");
  EXPECT_EQ(follow["active"], true);
  ASSERT_EQ(follow["skills"].size(), 1u);
  EXPECT_EQ(follow["skills"][0]["installName"], "deploy-guide");
  EXPECT_EQ(follow["skills"][0]["displayName"], "Deploy Guide");
  EXPECT_EQ(follow["connection"]["notConnected"], json::array());

  // Linked into both agents that are set up; the library lists and reads it as a group skill.
  const std::string copy = follow["skills"][0]["folder"];
  EXPECT_EQ(fs::read_symlink(bo.link(".claude/skills", "deploy-guide")).string(), copy);
  EXPECT_EQ(fs::read_symlink(bo.link(".codex/skills", "deploy-guide")).string(), copy);
  json record = bo.library_skill(group + ":" + skill_id);
  ASSERT_TRUE(record.is_object());
  EXPECT_EQ(record["source"], json({{"kind", "group"}, {"groupId", group}, {"skillId", skill_id}}));
  EXPECT_EQ(record["managed"], "collection");
  EXPECT_EQ(record["statusDetail"], "Managed by Platform");
  EXPECT_EQ(record["agents"], json({"claude", "codex"}));
  json read = bo.ok("library.read", {{"id", group + ":" + skill_id}});
  EXPECT_NE(read["text"].get<std::string>().find("name: Deploy Guide"), std::string::npos) << read["text"];
  EXPECT_EQ(bo.ok("library.readFile", {{"id", group + ":" + skill_id}, {"path", "SKILL.md"}})["path"], "SKILL.md");
  EXPECT_EQ(bo.refused("library.readFile", {{"id", group + ":" + skill_id}, {"path", "../../auth/credential.json"}}),
            "invalid_path");
  EXPECT_EQ(bo.refused("library.save", {{"id", group + ":" + skill_id}, {"text", "x"}, {"expectedRevision", "r"}}),
            "read_only");

  // A member reads but may not write: the ticket says so, and so does the engine.
  json ticket = bo.ok("groups.live.ticket", {{"groupId", group}, {"skillId", skill_id}, {"file", "SKILL.md"}});
  EXPECT_EQ(ticket["canEdit"], false);
  EXPECT_EQ(ticket["live"], false);
  EXPECT_TRUE(ticket["membershipVersion"].is_null());
  EXPECT_FALSE(ticket.contains("wsPath"));
  json guard = guard_for(ada);
  guard["path"] = "SKILL.md";
  guard["contentBase64"] = b64("---\nname: Deploy Guide\n---\nBo was here\n");
  guard["membershipVersion"] = 1;
  EXPECT_EQ(bo.refused("groups.skill.editFile", guard), "forbidden");

  // Paused on this computer: the links go, the copy stays; unfollowed: both go.
  bo.ok("groups.follow.active.set", {{"groupId", group}, {"active", false}});
  EXPECT_FALSE(fs::exists(bo.link(".claude/skills", "deploy-guide")));
  EXPECT_EQ(bo.follow_of(group)["skills"][0]["status"], "inactive");
  bo.ok("groups.follow.active.set", {{"groupId", group}, {"active", true}});
  bo.ok("groups.follow.agents.set", {{"groupId", group}, {"agents", {"codex"}}});
  EXPECT_FALSE(fs::is_symlink(bo.link(".claude/skills", "deploy-guide")));
  EXPECT_TRUE(fs::is_symlink(bo.link(".codex/skills", "deploy-guide")));
  EXPECT_EQ(bo.follow_of(group)["agents"]["claude"], false);
  EXPECT_EQ(bo.refused("groups.follow.agents.set", {{"groupId", group}, {"agents", {"cursor"}}}), "invalid_params");
  bo.ok("groups.unfollow", {{"groupId", group}});
  EXPECT_FALSE(fs::is_symlink(bo.link(".codex/skills", "deploy-guide")));
  EXPECT_FALSE(fs::exists(copy));
  bo.ok("sync.once");
  EXPECT_EQ(bo.ok("groups.follows")["groups"], json::array());  // unfollowed here stays unfollowed
  bo.ok("groups.follow", {{"groupId", group}});
  EXPECT_TRUE(fs::exists(copy));
}

TEST_F(Groups, WritesAreRefusedWithNothingChangedWhenWhatTheWriterSawMovedOn) {
  group_with_bo("publisher");
  json base = guard_for(bo);
  EXPECT_EQ(base["expectedVersion"], 1);
  const std::string before = history_ids(ada);
  const std::string copy = bo.follow_of(group)["skills"][0]["folder"];
  const std::string text_before = test::read_file(copy + "/SKILL.md");

  struct Case {
    const char* what;
    json change;  // merged into the request
    const char* code;
  } cases[] = {
      {"an older version", {{"expectedVersion", 0}}, "version_conflict"},
      {"a newer version", {{"expectedVersion", 2}}, "version_conflict"},
      {"another revision", {{"expectedRevisionId", "rev-000000000000000000000000"}}, "version_conflict"},
      {"an old membership", {{"membershipVersion", 0}}, "membership_changed"},
      {"another visibility", {{"expectedVisibility", "public"}}, "visibility_changed"},
      {"a path out of the skill", {{"path", "../outside.md"}}, "invalid_path"},
      {"an absolute path", {{"path", "/etc/passwd"}}, "invalid_path"},
      {"a path through ..", {{"path", "docs/../../x"}}, "invalid_path"},
      {"a clutter name", {{"path", ".git/config"}}, "invalid_path"},
      {"content that isn't Base64", {{"contentBase64", "%%%"}}, "invalid_params"},
      {"a version that isn't whole", {{"expectedVersion", 1.5}}, "invalid_params"},
  };
  for (const auto& c : cases) {
    json req = base;
    req["path"] = "SKILL.md";
    req["contentBase64"] = b64("changed\n");
    req.update(c.change);
    EXPECT_EQ(bo.refused("groups.skill.editFile", req), c.code) << c.what;
  }
  EXPECT_EQ(history_ids(ada), before);
  EXPECT_EQ(test::read_file(copy + "/SKILL.md"), text_before);

  // SKILL.md can't go or be renamed; a file can't take its name.
  json rm = base;
  rm["path"] = "SKILL.md";
  EXPECT_EQ(bo.refused("groups.skill.removeFile", rm), "invalid_path");
  json mv = base;
  mv["path"] = "SKILL.md";
  mv["newPath"] = "README.md";
  EXPECT_EQ(bo.refused("groups.skill.renameFile", mv), "invalid_path");
  EXPECT_EQ(history_ids(ada), before);

  // With what it saw still current, the write goes through; the head it answers is the next guard.
  json add = base;
  add["path"] = "docs/notes.md";
  add["contentBase64"] = b64("# Notes\n");
  json saved = bo.ok("groups.skill.editFile", add);
  EXPECT_EQ(saved["head"]["version"], 2);
  EXPECT_EQ(saved["head"]["installName"], "deploy-guide");
  EXPECT_EQ(test::read_file(copy + "/docs/notes.md"), "# Notes\n");  // the writer's copy follows at once
  // The guard it wrote with is now stale.
  EXPECT_EQ(bo.refused("groups.skill.editFile", add), "version_conflict");
  json next = base;
  next["expectedVersion"] = saved["head"]["version"];
  next["expectedRevisionId"] = saved["head"]["currentRevisionId"];
  next["path"] = "docs/notes.md";
  next["newPath"] = "docs/guide.md";
  json renamed = bo.ok("groups.skill.renameFile", next);
  EXPECT_EQ(renamed["head"]["version"], 3);

  // Ada's computer gets the new version at its next sync, and its copy reads as current only
  // then; the writer's own copy is current at once.
  EXPECT_EQ(bo.follow_of(group)["skills"][0]["upToDate"], true);
  EXPECT_EQ(ada.follow_of(group)["skills"][0]["upToDate"], false);
  ada.ok("sync.once");
  EXPECT_EQ(ada.follow_of(group)["skills"][0]["upToDate"], true);
  const std::string ada_copy = ada.follow_of(group)["skills"][0]["folder"];
  EXPECT_EQ(test::read_file(ada_copy + "/docs/guide.md"), "# Notes\n");
  json history = ada.ok("groups.skill.history", {{"groupId", group}, {"skillId", skill_id}});
  ASSERT_EQ(history["revisions"].size(), 3u);
  EXPECT_EQ(history["revisions"][0]["current"], true);
  EXPECT_EQ(history["revisions"][0]["editor"]["displayName"], "Bo");
  EXPECT_EQ(history["revisions"][0]["summary"], "Renamed docs/notes.md to docs/guide.md");
  EXPECT_EQ(history["revisions"][2]["editor"]["displayName"], "Ada");

  // A publisher may edit, but without the room's certificate no room can run here: the ticket says
  // so and carries no address (live_room_test opens real rooms).
  EXPECT_FALSE(has_capability(bo.conn->welcome.capabilities, "groups.live"));
  json ticket = bo.ok("groups.live.ticket", {{"groupId", group}, {"skillId", skill_id}, {"file", "docs/guide.md"}});
  EXPECT_EQ(ticket["membershipVersion"], 1);
  EXPECT_EQ(ticket["canEdit"], true);
  EXPECT_EQ(ticket["live"], false);
  EXPECT_EQ(ticket["reason"], "unavailable");
  EXPECT_EQ(ticket["version"], 3);
  EXPECT_FALSE(ticket.contains("wsPath"));
  EXPECT_EQ(bo.ok("groups.live.refresh", {{"groupId", group}, {"skillId", skill_id}, {"file", "docs/guide.md"}})["file"]["version"], 3);
  EXPECT_TRUE(bo.ok("groups.live.refresh", {{"groupId", group}, {"skillId", skill_id}, {"file", "gone.md"}})["file"].is_null());
}

TEST_F(Groups, MembershipChangesMakeOldGuardsStale) {
  group_with_bo("member");
  // Bo is promoted through a publisher invitation: his membership version moves on.
  json invite = ada.ok("groups.invites.create", {{"groupId", group}, {"role", "publisher"}});
  join(bo, invite["acceptUrl"]);
  json guard = guard_for(bo);
  EXPECT_EQ(guard["membershipVersion"], 2);
  guard["path"] = "SKILL.md";
  guard["contentBase64"] = b64("---\nname: Deploy Guide\n---\nv2\n");
  json stale = guard;
  stale["membershipVersion"] = 1;
  EXPECT_EQ(bo.refused("groups.skill.editFile", stale), "membership_changed");
  EXPECT_EQ(bo.ok("groups.skill.editFile", guard)["head"]["version"], 2);
}

// The site cookie the answer to an approval page sets: "name=value", or empty.
std::string site_cookie(const test::HttpAnswer& answer) {
  const auto at = answer.head.find("Set-Cookie: ");
  if (at == std::string::npos) return "";
  const auto start = at + std::string("Set-Cookie: ").size();
  return answer.head.substr(start, answer.head.find(';', start) - start);
}

// Approves a permission for `p` the way a browser does; the site cookie that the answer sets.
std::string approve_in_browser(Person& p, const std::string& grant) {
  json begun = p.ok("auth.upgrade.begin", {{"grant", grant}});
  test::HttpAnswer done = test::answer_page(begun["authorizationUrl"], "approve");
  EXPECT_EQ(done.status, 200) << done.body;
  EXPECT_NE(done.head.find("HttpOnly; SameSite=Strict"), std::string::npos) << done.head;
  return site_cookie(done);
}

TEST_F(Groups, TheInvitationChoosesNoOneAndAJoinWithoutAChoiceJoinsNoOne) {
  group = ada.ok("groups.create", {{"name", "Platform"}, {"visibility", "private"}, {"follow", true}})["group"]["groupId"];
  const std::string url = ada.ok("groups.invites.create", {{"groupId", group}, {"role", "member"}})["acceptUrl"];
  auto page = test::http("GET", url);
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(test::offered_accounts(page.body), (std::vector<std::string>{ada.account, bo.account})) << page.body;
  EXPECT_EQ(page.body.find("checked"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("Ada <span class=\"muted\">(already in Platform)</span>"), std::string::npos) << page.body;
  auto unanswered = test::http("POST", url.substr(0, url.find('?')), "key=" + test::field_value(page.body, "key") + "&action=accept");
  EXPECT_NE(unanswered.body.find("Choose the account that joins."), std::string::npos) << unanswered.body;
  EXPECT_EQ(ada.follow_of(group)["memberCount"], 1);
}

// A link handed out before the inviter's engine ended leads to its page after it started again.
TEST_F(Groups, AnInvitationLinkOutlivesTheEngineThatMadeIt) {
  group = ada.ok("groups.create", {{"name", "Platform"}, {"visibility", "private"}, {"follow", true}})["group"]["groupId"];
  const std::string url = ada.ok("groups.invites.create", {{"groupId", group}, {"role", "member"}})["acceptUrl"];
  const std::string site = ada.ok("status.snapshot")["host"]["issuer"];
  // Bo's engine, on the same service, ends as well: nothing is left serving the old address.
  for (Person* p : {&ada, &bo}) {
    const auto pid = p->conn->welcome.host_pid;
    ASSERT_TRUE(p->ok("service.stop").value("stopping", false));
    p->conn.reset();
    ASSERT_TRUE(test::eventually([&] { return !test::process_alive(pid); }));
  }
  start(ada, "ada");
  EXPECT_EQ(ada.ok("status.snapshot")["host"]["issuer"], site);
  auto page = test::http("GET", url);
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_EQ(test::offered_accounts(page.body), (std::vector<std::string>{ada.account, bo.account})) << page.body;
}

// Where the application's links to the site lead: the signed-in person's groups, each a link to
// its page, where an owner changes roles.
TEST_F(Groups, TheLibraryPageLeadsToEachGroupOfThePersonSignedInInTheBrowser) {
  group_with_bo("member");
  const std::string site = ada.ok("status.snapshot")["host"]["issuer"];
  EXPECT_NE(test::http("GET", site + "/library").body.find("<title>Sign in to Corvane</title>"), std::string::npos);
  const std::string cookie = approve_in_browser(ada, "publishing");
  for (const char* path : {"/library", "/library/sk-0123"}) {
    auto shown = test::http("GET", site + path, {}, {{"Cookie", cookie}});
    EXPECT_EQ(shown.status, 200) << path;
    EXPECT_NE(shown.body.find("Signed in as <strong>Ada</strong>."), std::string::npos) << shown.body;
    EXPECT_NE(shown.body.find("<a href=\"/groups/" + group + "\">Platform</a> · owner"), std::string::npos) << shown.body;
  }
  EXPECT_EQ(test::http("GET", site + "/libraryx", {}, {{"Cookie", cookie}}).status, 404);
}

TEST_F(Groups, TheGroupsPageChangesRolesOnlyForItsOwnerSignedInInTheBrowser) {
  group_with_bo("member");
  const std::string page = ada.ok("status.snapshot")["host"]["issuer"].get<std::string>() + "/groups/" + group;
  const auto bo_role = [&] { return bo.follow_of(group)["role"]; };
  const auto post = [&](const std::string& cookie, const std::string& form) {
    return test::http("POST", page, form, cookie.empty() ? std::map<std::string, std::string>{}
                                                         : std::map<std::string, std::string>{{"Cookie", cookie}});
  };

  // Without the browser's proof the page shows nothing of the group, whatever the request says.
  for (const std::string& cookie : {std::string(), std::string("corvane_site_0000000000000000=1.2")}) {
    auto shown = test::http("GET", page + "?account=" + ada.account, {}, {{"Cookie", cookie.empty() ? "x=1" : cookie}});
    EXPECT_NE(shown.body.find("<title>Sign in to Corvane</title>"), std::string::npos) << shown.body;
    EXPECT_EQ(shown.body.find("Bo"), std::string::npos);
    post(cookie, "member=" + bo.account + "&role=publisher&account=" + ada.account);
    EXPECT_EQ(bo_role(), "member");
  }

  const std::string ada_cookie = approve_in_browser(ada, "publishing");
  ASSERT_FALSE(ada_cookie.empty());
  auto shown = test::http("GET", page, {}, {{"Cookie", ada_cookie}});
  ASSERT_NE(shown.body.find("<strong>Bo</strong> · member"), std::string::npos) << shown.body;
  const std::string token = test::field_value(shown.body, "form");
  ASSERT_FALSE(token.empty());
  // A cookie whose signature was altered is nobody's.
  std::string forged = ada_cookie;
  forged.back() = forged.back() == '0' ? '1' : '0';
  post(forged, "form=" + token + "&member=" + bo.account + "&role=publisher");
  EXPECT_EQ(bo_role(), "member");
  // The form's token belongs to the cookie.
  EXPECT_EQ(post(ada_cookie, "form=0&member=" + bo.account + "&role=publisher").status, 403);
  EXPECT_EQ(bo_role(), "member");
  // Owners stay owners; roles are member or publisher.
  EXPECT_NE(post(ada_cookie, "form=" + token + "&member=" + ada.account + "&role=member").body.find("Choose a member and a role."),
            std::string::npos);
  EXPECT_NE(post(ada_cookie, "form=" + token + "&member=" + bo.account + "&role=owner").body.find("Choose a member and a role."),
            std::string::npos);
  EXPECT_EQ(ada.follow_of(group)["role"], "owner");
  EXPECT_EQ(bo_role(), "member");

  auto made = post(ada_cookie, "form=" + token + "&member=" + bo.account + "&role=publisher");
  EXPECT_NE(made.body.find("Bo is now a publisher."), std::string::npos) << made.body;
  EXPECT_EQ(bo_role(), "publisher");
  EXPECT_EQ(guard_for(bo)["membershipVersion"], 2);

  // Bo, signed in to the site in his own browser, sees the group on his computer's page but
  // changes no role, not even his own.
  const std::string bo_page = bo.ok("status.snapshot")["host"]["issuer"].get<std::string>() + "/groups/" + group;
  const std::string bo_cookie = approve_in_browser(bo, "publishing");
  auto his = test::http("GET", bo_page, {}, {{"Cookie", bo_cookie}});
  EXPECT_NE(his.body.find("Only the group's owners can change roles."), std::string::npos) << his.body;
  EXPECT_EQ(his.body.find("Make "), std::string::npos) << his.body;
  // His page offers him no form, and an answer made up without one is refused.
  EXPECT_EQ(test::field_value(his.body, "form"), "");
  auto refused = test::http("POST", bo_page, "form=&member=" + bo.account + "&role=member", {{"Cookie", bo_cookie}});
  EXPECT_EQ(refused.status, 403) << refused.body;
  EXPECT_EQ(bo_role(), "publisher");
  // Ada's cookie means nothing to Bo's computer's pages.
  auto other = test::http("GET", bo_page, {}, {{"Cookie", ada_cookie}});
  EXPECT_NE(other.body.find("<title>Sign in to Corvane</title>"), std::string::npos) << other.body;

  // Once Ada's computer signs out, her browser's cookie is void.
  ada.ok("auth.logout");
  auto after = test::http("GET", page, {}, {{"Cookie", ada_cookie}});
  EXPECT_NE(after.body.find("<title>Sign in to Corvane</title>"), std::string::npos) << after.body;
}

// A computer that unfollowed a group follows it again when the person asks for it on the
// service's side: by joining through a fresh invitation, or on the group's page.
TEST_F(Groups, AnUnfollowedGroupIsFollowedAgainFromAnInvitationOrTheGroupsPage) {
  group_with_bo("member");
  const auto copies = [&] {
    json f = bo.follow_of(group);
    return f.is_null() ? std::size_t{0} : f["skills"].size();
  };
  ASSERT_EQ(copies(), 1u);
  bo.ok("groups.unfollow", {{"groupId", group}});
  bo.ok("sync.once");
  ASSERT_TRUE(bo.follow_of(group).is_null());

  join(bo, ada.ok("groups.invites.create", {{"groupId", group}, {"role", "member"}})["acceptUrl"]);
  bo.ok("sync.once");
  EXPECT_EQ(copies(), 1u);

  bo.ok("groups.unfollow", {{"groupId", group}});
  bo.ok("sync.once");
  ASSERT_TRUE(bo.follow_of(group).is_null());
  const std::string page = bo.ok("status.snapshot")["host"]["issuer"].get<std::string>() + "/groups/" + group;
  const std::string cookie = approve_in_browser(bo, "publishing");
  auto shown = test::http("GET", page, {}, {{"Cookie", cookie}});
  ASSERT_NE(shown.body.find("Follow on my computers"), std::string::npos) << shown.body;
  auto followed = test::http("POST", page, "followForm=" + test::field_value(shown.body, "followForm") + "&action=follow",
                             {{"Cookie", cookie}});
  EXPECT_NE(followed.body.find("You follow Platform."), std::string::npos) << followed.body;
  bo.ok("sync.once");
  EXPECT_EQ(copies(), 1u);
  // Unfollowing after that holds: the earlier follow does not undo it.
  bo.ok("groups.unfollow", {{"groupId", group}});
  bo.ok("sync.once");
  EXPECT_TRUE(bo.follow_of(group).is_null());
}

// The cursor of the newest event an engine logged.
std::uint64_t newest_event(test::InProcessHost& host) {
  auto c = host.connect();
  auto head = c ? engine_request(*c, "events.subscribe", json::object()) : RpcResult<json>(json());
  return head ? head->value("cursor", std::uint64_t{0}) : 0;
}

// The events an engine logged after `cursor`, as its event stream replays them.
std::vector<json> events_after(test::InProcessHost& host, std::uint64_t cursor) {
  const std::uint64_t last = newest_event(host);
  auto c = host.connect();
  if (!c || last <= cursor) return {};
  auto replay = engine_request(*c, "events.subscribe", {{"since", {{"cursor", cursor}, {"session", c->welcome.session}}}});
  std::vector<json> out;
  for (std::uint64_t i = cursor; replay && i < last; ++i)
    if (auto f = c->inbox.read(c->socket.get())) out.push_back(*f);
  return out;
}

// A role changed on the group's page reaches the member's computer as soon as a change of the
// group's skills would, long before its next scheduled pass, and says what it became.
TEST(GroupRoles, ARoleChangeIsNoticedBeforeTheNextScheduledPass) {
  EngineSandbox box;
  engine::Settings settings;
  settings.account_store = box.dir() / "service";
  std::map<std::string, std::unique_ptr<test::InProcessHost>> hosts;
  std::map<std::string, Person> people;
  for (const std::string name : {"ada", "bo"}) {
    RpcOptions o = box.options;
    o.profile = name;
    o.state_dir = box.dir() / (name + "-state");
    o.library_home = box.dir() / (name + "-home");
    hosts[name] = std::make_unique<test::InProcessHost>(o, settings);
    auto c = hosts[name]->connect();
    ASSERT_TRUE(c) << c.error().describe();
    Person& p = people[name];
    p.name = name;
    p.conn.emplace(std::move(c).value());
    p.account = test::sign_in(*p.conn, name);
    test::approve_grant(*p.conn, "groupEditing");
  }
  Person& ada = people["ada"];
  Person& bo = people["bo"];
  test::InProcessHost& bos_engine = *hosts["bo"];
  test::approve_grant(*ada.conn, "groupManagement");
  const std::string group =
      ada.ok("groups.create", {{"name", "Platform"}, {"visibility", "private"}, {"follow", true}})["group"]["groupId"];
  const std::string invite = ada.ok("groups.invites.create", {{"groupId", group}, {"role", "publisher"}})["acceptUrl"];
  auto page = test::http("GET", invite);
  test::http("POST", invite.substr(0, invite.find('?')),
             "key=" + test::field_value(page.body, "key") + "&account=" + bo.account + "&action=accept");
  bo.ok("scheduler.set", {{"enabled", true}});
  bo.ok("sync.once");
  ASSERT_EQ(bo.follow_of(group)["role"], "publisher");

  // Bo opens a file of the group for editing while he may.
  const std::string skill = ada.ok("groups.skill.create", {{"groupId", group}, {"name", "Deploy Guide"}})["skillId"];
  json ticket = bo.ok("groups.live.ticket", {{"groupId", group}, {"skillId", skill}, {"file", "SKILL.md"}});
  ASSERT_EQ(ticket["canEdit"], true);
  const json edit = {{"groupId", group},
                     {"skillId", skill},
                     {"expectedVersion", ticket["version"]},
                     {"expectedRevisionId", ticket["revisionId"]},
                     {"membershipVersion", ticket["membershipVersion"]},
                     {"expectedVisibility", ticket["visibility"]},
                     {"path", "SKILL.md"},
                     {"contentBase64", b64("---\nname: Deploy Guide\n---\nBo's edit\n")}};

  const std::string site = ada.ok("status.snapshot")["host"]["issuer"].get<std::string>() + "/groups/" + group;
  const std::string cookie = approve_in_browser(ada, "publishing");
  const std::string form = test::field_value(test::http("GET", site, {}, {{"Cookie", cookie}}).body, "form");
  // Bo's time moves a little at a time and never as far as his next scheduled pass.
  ASSERT_LT(settings.watch * 5, settings.sync_interval);
  for (const auto& [role, was] : std::vector<std::pair<std::string, std::string>>{{"member", "publisher"}, {"publisher", "member"}}) {
    const std::uint64_t before = newest_event(bos_engine);
    test::http("POST", site, "form=" + form + "&member=" + bo.account + "&role=" + role, {{"Cookie", cookie}});
    json told;
    auto moved = std::chrono::milliseconds(0);
    EXPECT_TRUE(test::eventually([&] {
      if (moved + settings.watch < settings.sync_interval) {
        bos_engine.clock.advance(settings.watch);
        moved += settings.watch;
      }
      for (const auto& e : events_after(bos_engine, before))
        if (e["event"] == "groups.role.changed") told = e["data"];
      return !told.is_null();
    })) << role;
    EXPECT_EQ(told, json({{"groupId", group}, {"role", role}, {"previousRole", was}}));
    if (role == "member") {
      // His edit, made with what he saw as a publisher, is refused for what happened.
      Answer refused = bo.call("groups.skill.editFile", edit);
      EXPECT_EQ(refused.code, "membership_changed");
      EXPECT_EQ(refused.message, "Your role in Platform changed to member: you can read its skills but no longer edit them.");
    }
  }
}

// The service out of reach for a while signs nobody out and hides nothing; the computer says it
// cannot reach the service, and tells the windows when it can again.
TEST(ServiceOutage, ReadsAsOutOfReachAndPassesByItself) {
  EngineSandbox box;
  engine::Settings settings;
  const fs::path service = box.dir() / "service";
  settings.account_store = service;
  RpcOptions o = box.options;
  o.library_home = box.dir() / "home";
  fs::create_directories(box.dir() / "home/.claude");
  test::InProcessHost host(o, settings);
  auto c = host.connect();
  ASSERT_TRUE(c) << c.error().describe();
  Person ada;
  ada.conn.emplace(std::move(c).value());
  ada.account = test::sign_in(*ada.conn, "Ada");
  test::approve_grant(*ada.conn, "groupEditing");
  test::approve_grant(*ada.conn, "groupManagement");
  const std::string group =
      ada.ok("groups.create", {{"name", "Platform"}, {"visibility", "private"}, {"follow", true}})["group"]["groupId"];
  const std::string group_skill = ada.ok("groups.skill.create", {{"groupId", group}, {"name", "Deploy Guide"}})["skillId"];
  const std::string mine = ada.ok("library.create", {{"name", "lint-rules"}, {"agents", {"claude"}}})["id"];
  json review = ada.ok("review.enroll", {{"localId", mine}});
  const std::string cloud = ada.ok("operation.apply", {{"reviewToken", review["reviewToken"]}})["skillId"];
  ada.ok("sync.once");
  const auto synced = [&] {
    std::set<std::string> ids;
    const json status = ada.ok("status.snapshot");
    for (const auto& e : status["sync"]["skills"]) ids.insert(e["skillId"].get<std::string>());
    return ids;
  };

  // Out of reach: the folder that plays the service is not there to be used.
  fs::rename(service, box.dir() / "service.away");
  test::write_file(service.string(), "");
  const std::uint64_t before = newest_event(host);
  json status = ada.ok("status.snapshot");
  EXPECT_EQ(status["account"]["signedIn"], true);
  EXPECT_EQ(status["account"]["signInRequired"], false);
  EXPECT_EQ(status["offline"], true);
  EXPECT_EQ(synced(), std::set<std::string>{cloud});
  EXPECT_EQ(ada.refused("sync.once"), "unavailable");
  EXPECT_TRUE(ada.library_skill(group + ":" + group_skill).is_object());
  EXPECT_EQ(ada.follow_of(group)["role"], "owner");

  // Back: the computer says so once, and everything reads as before.
  fs::remove(service);
  fs::rename(box.dir() / "service.away", service);
  status = ada.ok("status.snapshot");
  EXPECT_EQ(status["offline"], false);
  EXPECT_EQ(status["account"]["signedIn"], true);
  std::vector<std::string> told;
  for (const auto& e : events_after(host, before)) told.push_back(e["event"]);
  EXPECT_EQ(std::count(told.begin(), told.end(), "service.unreachable"), 1) << json(told);
  EXPECT_EQ(std::count(told.begin(), told.end(), "service.reachable"), 1) << json(told);
  EXPECT_EQ(std::count(told.begin(), told.end(), "auth.lost"), 0) << json(told);
  ada.ok("sync.once");
  EXPECT_TRUE(ada.library_skill(group + ":" + group_skill).is_object());
  EXPECT_EQ(synced(), std::set<std::string>{cloud});
}

TEST_F(Groups, HistoryComparesRestoresAndRemovesVersions) {
  group_with_bo("publisher");
  json g = guard_for(ada);
  g["path"] = "SKILL.md";
  g["contentBase64"] = b64("---\nname: Deploy Guide\n---\nSecond\n");
  json second = ada.ok("groups.skill.editFile", g);
  json revisions = ada.ok("groups.skill.history", {{"groupId", group}, {"skillId", skill_id}})["revisions"];
  ASSERT_EQ(revisions.size(), 2u);
  const std::string first = revisions[1]["revisionId"], current = revisions[0]["revisionId"];

  json manifest = ada.ok("groups.skill.revision.read", {{"groupId", group}, {"skillId", skill_id}, {"revisionId", first}});
  EXPECT_EQ(manifest["files"][0]["path"], "SKILL.md");
  json file = ada.ok("groups.skill.revision.read",
                     {{"groupId", group}, {"skillId", skill_id}, {"revisionId", first}, {"path", "SKILL.md"}});
  EXPECT_NE(file["text"].get<std::string>().find("How we ship"), std::string::npos);
  EXPECT_EQ(ada.refused("groups.skill.revision.read",
                        {{"groupId", group}, {"skillId", skill_id}, {"revisionId", first}, {"path", ""}}),
            "not_found");
  json compared = ada.ok("groups.skill.compare", {{"groupId", group}, {"skillId", skill_id}, {"from", first}, {"to", "local"}});
  ASSERT_EQ(compared["changes"].size(), 1u);
  EXPECT_EQ(compared["changes"][0]["path"], "SKILL.md");
  EXPECT_EQ(compared["changes"][0]["change"], "changed");

  // A restore carries what its caller saw; a stale one changes nothing.
  json stale = {{"groupId", group}, {"skillId", skill_id}, {"revisionId", first}, {"affectsGroup", true},
                {"expectedRevisionId", first}};
  EXPECT_EQ(bo.refused("groups.skill.restore", stale), "version_conflict");
  EXPECT_EQ(bo.refused("groups.skill.restore", {{"groupId", group}, {"skillId", skill_id}, {"revisionId", first},
                                                {"affectsGroup", true}, {"expectedVisibility", "public"}}),
            "visibility_changed");
  EXPECT_EQ(bo.refused("groups.skill.restore", {{"groupId", group}, {"skillId", skill_id}, {"revisionId", first},
                                                {"affectsGroup", false}}),
            "unsupported");
  json restored = bo.ok("groups.skill.restore", {{"groupId", group}, {"skillId", skill_id}, {"revisionId", first},
                                                 {"affectsGroup", true}, {"expectedRevisionId", current},
                                                 {"expectedVisibility", "private"}});
  EXPECT_EQ(restored["version"], 3);
  revisions = ada.ok("groups.skill.history", {{"groupId", group}, {"skillId", skill_id}})["revisions"];
  ASSERT_EQ(revisions.size(), 3u);
  EXPECT_EQ(revisions[0]["summary"].get<std::string>().rfind("Restored the version of ", 0), 0u);

  // The current version can't be deleted; an earlier one can, for good.
  EXPECT_EQ(ada.refused("groups.skill.revision.remove",
                        {{"groupId", group}, {"skillId", skill_id}, {"revisionId", revisions[0]["revisionId"]}, {"permanent", true}}),
            "invalid_request");
  ada.ok("groups.skill.revision.remove", {{"groupId", group}, {"skillId", skill_id}, {"revisionId", current}, {"permanent", true}});
  EXPECT_EQ(ada.ok("groups.skill.history", {{"groupId", group}, {"skillId", skill_id}})["revisions"].size(), 2u);
  EXPECT_EQ(bo.refused("groups.skill.revision.remove",
                       {{"groupId", group}, {"skillId", skill_id}, {"revisionId", first}, {"permanent", false}}),
            "unsupported");
  (void)second;
}

TEST_F(Groups, AFolderNameTakenByAPersonalSkillIsNotConnectedUntilSwitched) {
  // Bo's own skill already holds the group skill's folder name in Claude.
  json mine = bo.ok("library.create", {{"name", "deploy-guide"}, {"agents", {"claude"}}});
  group_with_bo("member");
  json follow = bo.follow_of(group);
  EXPECT_EQ(follow["connection"]["notConnected"],
            json({"deploy-guide: Claude's skills folder already has another entry named deploy-guide."}));
  EXPECT_EQ(follow["skills"][0]["status"], "notConnected");
  EXPECT_TRUE(fs::is_symlink(bo.link(".codex/skills", "deploy-guide")));  // Codex had room for it

  // Turning the group version on is refused while the personal skill holds the name.
  EXPECT_EQ(bo.refused("groups.skill.active.set", {{"groupId", group}, {"skillId", skill_id}, {"active", true}}), "name_taken");
  // The switch: the personal skill off, then the group version on.
  bo.ok("library.active.set", {{"id", mine["id"]}, {"active", false}});
  bo.ok("groups.skill.active.set", {{"groupId", group}, {"skillId", skill_id}, {"active", true}});
  EXPECT_EQ(fs::read_symlink(bo.link(".claude/skills", "deploy-guide")).string(),
            bo.follow_of(group)["skills"][0]["folder"].get<std::string>());
  EXPECT_EQ(bo.follow_of(group)["connection"]["notConnected"], json::array());

  // Per-skill agents override the group's.
  bo.ok("groups.skill.agents.set", {{"groupId", group}, {"skillId", skill_id}, {"agents", json::array()}});
  EXPECT_FALSE(fs::is_symlink(bo.link(".claude/skills", "deploy-guide")));
  EXPECT_EQ(bo.library_skill(group + ":" + skill_id)["agents"], json::array());
}

TEST_F(Groups, APersonalSkillMovesIntoAGroup) {
  group_with_bo("publisher");
  json mine = bo.ok("library.create", {{"name", "lint-rules"}, {"agents", {"claude"}}});
  json review = bo.ok("review.enroll", {{"localId", mine["id"]}});
  const std::string cloud = bo.ok("operation.apply", {{"reviewToken", review["reviewToken"]}})["skillId"];

  EXPECT_EQ(bo.refused("groups.skill.move", {{"groupId", group}, {"skillId", cloud}, {"installName", "deploy-guide"}}),
            "name_taken");
  json moved = bo.ok("groups.skill.move", {{"groupId", group}, {"skillId", cloud}, {"installName", "lint-rules"}});
  EXPECT_EQ(moved["moved"], true);
  EXPECT_EQ(bo.ok("recovery.list")["operations"], json::array());  // every step was done
  // Gone from the person's own skills and from this computer's library, here as the group's.
  EXPECT_EQ(bo.refused("sync.history", {{"skillId", cloud}}), "not_found");
  EXPECT_TRUE(bo.library_skill(mine["id"]).is_null());
  json record = bo.library_skill(group + ":" + moved["skillId"].get<std::string>());
  ASSERT_TRUE(record.is_object());
  EXPECT_EQ(record["agents"], json({"claude", "codex"}));
  EXPECT_EQ(fs::read_symlink(bo.link(".claude/skills", "lint-rules")).string(), record["folder"]);
}

TEST_F(Groups, AMoveTakesWhatIsOnThisComputerAndTheAccountsOtherComputerLearnsOfIt) {
  group = ada.ok("groups.create", {{"name", "Platform"}, {"visibility", "private"}, {"follow", true}})["group"]["groupId"];
  // Ada's second computer, on her account.
  Person desk;
  start(desk, "ada-desk");
  test::sign_in(*desk.conn, "Ada", ada.account);
  auto save = [](Person& p, const std::string& id, const std::string& body) {
    const std::string revision = p.ok("library.read", {{"id", id}})["revision"];
    p.ok("library.save", {{"id", id}, {"text", "---\nname: " + body + "\ndescription: d\n---\n\n" + body + "\n"},
                          {"expectedRevision", revision}});
  };
  auto local_id = [](Person& p, const std::string& folder) -> std::string {
    const json list = p.ok("library.list");
    for (const auto& s : list["skills"])
      if (s["installName"] == folder && s["managed"] == "none") return s["id"];
    return "";
  };
  std::map<std::string, std::string> cloud;
  for (const std::string name : {"lint-rules", "style-notes", "two-sided"}) {
    json made = ada.ok("library.create", {{"name", name}, {"agents", {"claude"}}});
    json review = ada.ok("review.enroll", {{"localId", made["id"]}});
    cloud[name] = ada.ok("operation.apply", {{"reviewToken", review["reviewToken"]}})["skillId"];
  }
  desk.ok("sync.once");
  ASSERT_FALSE(local_id(desk, "lint-rules").empty());

  // Saved on both computers, sent from neither: the move sends Ada's edit first and the group has it.
  save(ada, local_id(ada, "lint-rules"), "ada-unsent");
  save(desk, local_id(desk, "lint-rules"), "desk-unsent");
  const std::string desk_lint = local_id(desk, "lint-rules");
  json moved = ada.ok("groups.skill.move", {{"groupId", group}, {"skillId", cloud["lint-rules"]}, {"installName", "lint-rules"}});
  const std::string in_group = group + ":" + moved["skillId"].get<std::string>();
  EXPECT_NE(ada.ok("library.read", {{"id", in_group}})["text"].get<std::string>().find("ada-unsent"), std::string::npos);
  EXPECT_TRUE(local_id(ada, "lint-rules").empty());

  // The desk keeps its own unsent edit as a skill of its own, and says that the skill moved.
  desk.ok("sync.once");
  EXPECT_NE(desk.ok("library.read", {{"id", desk_lint}})["text"].get<std::string>().find("desk-unsent"), std::string::npos);
  json entry;
  const json status = desk.ok("status.snapshot");
  for (const auto& e : status["sync"]["skills"])
    if (e["skillId"] == cloud["lint-rules"]) entry = e;
  EXPECT_EQ(entry["status"], "failed");
  EXPECT_EQ(entry["failureCode"], "moved_to_group");
  EXPECT_EQ(entry["local"]["localId"], desk_lint);
  EXPECT_NE(entry["failureDetail"].get<std::string>().find("moved to Platform"), std::string::npos);
  EXPECT_TRUE(desk.library_skill(desk_lint)["cloudSkillId"].is_null());

  // With nothing unsent on the desk, its folder makes way for the group's copy.
  json notes = ada.ok("groups.skill.move", {{"groupId", group}, {"skillId", cloud["style-notes"]}, {"installName", "style-notes"}});
  desk.ok("sync.once");
  EXPECT_TRUE(local_id(desk, "style-notes").empty());
  EXPECT_TRUE(desk.library_skill(group + ":" + notes["skillId"].get<std::string>()).is_object());

  // Changed differently on both computers: nothing moves until the person has chosen.
  save(desk, local_id(desk, "two-sided"), "desk-sent");
  desk.ok("sync.once");
  save(ada, local_id(ada, "two-sided"), "ada-kept");
  EXPECT_EQ(ada.refused("groups.skill.move", {{"groupId", group}, {"skillId", cloud["two-sided"]}, {"installName", "two-sided"}}),
            "conflict");
  EXPECT_FALSE(local_id(ada, "two-sided").empty());
  EXPECT_EQ(ada.ok("sync.history", {{"skillId", cloud["two-sided"]}})["revisions"].size(), 2u);
}

TEST_F(Groups, PossibleSecretsLeaveThisComputerOnlyWithConsent) {
  group_with_bo("publisher");
  // A key that the secret check finds, in a personal skill and in a folder to import.
  const std::string key = "STRIPE_KEY=sk_live_0123456789abcdef\n";
  json mine = bo.ok("library.create", {{"name", "keys"}, {"agents", json::array()}});
  test::write_file(bo.library_skill(mine["id"])["folder"].get<std::string>() + "/config.env", key);
  const std::string outside = box.dir() / "outside-keys";
  fs::create_directories(outside);
  test::write_file(outside + "/SKILL.md", "---\nname: outside-keys\ndescription: Keys\n---\n# Keys\n");
  test::write_file(outside + "/config.env", key);

  json enroll = bo.ok("review.enroll", {{"localId", mine["id"]}});
  ASSERT_EQ(enroll["sensitive"]["findings"].size(), 1u);
  const json applied = {{"reviewToken", enroll["reviewToken"]}};
  json import = bo.ok("review.importFolder", {{"path", outside}, {"agents", json::array()}});
  const json imported = {{"groupId", group}, {"reviewToken", import["reviewToken"]}, {"name", "outside-keys"}};
  std::string cloud;
  // Each way up, refused without the person's word and taken with it, in order: the account's
  // copy that the enrolment makes is the one that is then copied and moved into the group.
  struct Case {
    std::string method;
    std::function<json()> params;
  } cases[] = {
      {"operation.apply", [&] { return applied; }},
      {"groups.skill.create", [&] { return imported; }},
      {"groups.skill.copy", [&] { return json{{"groupId", group}, {"skillId", cloud}, {"installName", "keys-copy"}}; }},
      {"groups.skill.move", [&] { return json{{"groupId", group}, {"skillId", cloud}, {"installName", "keys"}}; }},
  };
  for (auto& c : cases) {
    EXPECT_EQ(bo.refused(c.method, c.params()), "sensitive_consent_required") << c.method;
    json consented = c.params();
    consented["sensitiveConsent"] = true;
    json done = bo.ok(c.method, consented);
    if (c.method == "operation.apply") cloud = done["skillId"];
  }
  EXPECT_EQ(bo.follow_of(group)["skills"].size(), 4u);  // the group's own and the three that came

  // Into this computer's own library an import goes on without asking.
  json local = bo.ok("review.importFolder", {{"path", outside}, {"agents", json::array()}});
  EXPECT_TRUE(bo.call("operation.apply", {{"reviewToken", local["reviewToken"]}, {"name", "kept-here"}}).ok);
}

TEST_F(Groups, PublicGroupsAskForConsentAndForgetTheOldAccount) {
  const std::string pub =
      ada.ok("groups.create", {{"name", "Open"}, {"visibility", "public"}, {"follow", true}})["group"]["groupId"];
  EXPECT_EQ(ada.refused("groups.skill.create", {{"groupId", pub}, {"name", "Hello"}}), "public_consent_required");
  EXPECT_EQ(ada.refused("groups.skill.create", {{"groupId", pub}, {"name", "Hello"}, {"publicConsent", true},
                                                {"expectedVisibility", "private"}}),
            "visibility_changed");
  ada.ok("groups.skill.create", {{"groupId", pub}, {"name", "Hello"}, {"publicConsent", true}, {"expectedVisibility", "public"}});
  // Anyone may follow a public group; only members write to it.
  bo.ok("groups.follow", {{"groupId", pub}});
  EXPECT_EQ(bo.follow_of(pub)["skills"].size(), 1u);
  EXPECT_FALSE(bo.follow_of(pub).contains("role"));
  // Signing out lets go of the groups' copies and links on this computer.
  const std::string copy = bo.follow_of(pub)["skills"][0]["folder"];
  bo.ok("auth.logout");
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(fs::is_symlink(bo.link(".claude/skills", "hello")));
  EXPECT_EQ(bo.ok("groups.follows")["groups"], json::array());
}

}  // namespace
}  // namespace corvane
