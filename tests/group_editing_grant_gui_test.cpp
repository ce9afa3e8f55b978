// Approving group editing from an open group skill, end to end: the application in the real host on
// a display, with the real front end and the stand-in engine of its profile. Ada is a publisher of
// a group that Bo (another profile on the same service folder) made, but her computer has not
// approved group editing yet, so the group skill opens read-only and offers the approval. She
// approves it in the browser; without opening the skill again, its room joins and she can type.
#include <gtest/gtest.h>

#include <fstream>

#include "engine_sign_in.hpp"
#include "group_members.hpp"
#include "loopback_http.hpp"
#include "rpc/request.hpp"
#include "workspace_gui.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::approve_grant;
using test::ask;
using test::sign_in;

class GroupEditingGrantGuiTest : public test::WorkspaceGui<GroupEditingGrantGuiTest> {
 public:
  // The room's certificate, and the opener standing in for the browser: it notes each address it
  // is asked to open, one a line.
  static test::EnvList extra_env() {
    const std::string script = sandbox_->dir() / "opener.sh";
    test::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + opened_file() + "\"\n", fs::perms::owner_all);
    return {{"CORVANE_LIVE_TLS_DIR", std::string(CORVANE_TEST_LIVE_TLS)},
            {"CORVANE_LIVE_POLL_MS", "50"},
            {"CORVANE_LIVE_IDLE_MS", "60000"},
            {"CORVANE_OPENER", script}};
  }
  static std::string opened_file() { return sandbox_->dir() / "opened.txt"; }
  static std::vector<std::string> opened() {
    std::vector<std::string> lines;
    std::ifstream in(opened_file());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static std::string page_helpers() {
    return R"js(
const editable = () => document.querySelector(".cm-content")?.getAttribute("contenteditable") === "true";
const skillButton = (text) => [...document.querySelectorAll(".ws-nav-btn")].find((b) => b.textContent.includes(text));
const readOnlyPill = () => document.querySelector(".ws-doc-pill--muted")?.textContent ?? null;
const notices = () => [...document.querySelectorAll(".ws-notice-bar")].map((bar) => bar.textContent);
)js";
  }

  static void SetUpTestSuite() {
    WorkspaceGui::SetUpTestSuite();
    if (::testing::Test::HasFatalFailure()) return;
    // Bo, on another profile, makes the group with a skill and invites Ada as a publisher.
    bo_ = test::connect_profile(*sandbox_, "bo");
    ASSERT_NE(bo_, nullptr);
    ASSERT_FALSE(sign_in(*bo_, "Bo").empty());
    approve_grant(*bo_, "groupEditing");
    approve_grant(*bo_, "groupManagement");
    group_ = ask(*bo_, "groups.create", {{"name", "Handbook"}, {"visibility", "private"}, {"follow", true}})["group"]["groupId"];
    ask(*bo_, "groups.skill.create", {{"groupId", group_}, {"name", "Style Guide"}, {"description", "How we write"}});
    const std::string invite = ask(*bo_, "groups.invites.create", {{"groupId", group_}, {"role", "publisher"}})["acceptUrl"];

    // Ada (this application's profile) signs in with no permission approved, joins and follows.
    auto ada = sandbox_->connect();
    ASSERT_TRUE(ada) << ada.error().describe();
    ada_ = new EngineConnection(std::move(ada).value());
    const std::string ada_account = sign_in(*ada_, "Ada");
    ASSERT_FALSE(ada_account.empty());
    test::accept_invite(invite, ada_account);
    if (::testing::Test::HasFatalFailure()) return;
    ask(*ada_, "groups.follow", {{"groupId", group_}});
  }
  static void TearDownTestSuite() {
    delete ada_;
    delete bo_;
    WorkspaceGui::TearDownTestSuite();
  }

  static std::string shown_doc() {
    return page("return `editable: ${editable()}\\npill: ${readOnlyPill()}\\nnotices: ${notices().join(' | ')}\\n"
                "page: ${document.body.innerText}`;")
        .dump();
  }

  static inline EngineConnection* ada_ = nullptr;
  static inline EngineConnection* bo_ = nullptr;
  static inline std::string group_;
};

TEST_F(GroupEditingGrantGuiTest, ApprovingGroupEditingMakesTheOpenGroupSkillEditable) {
  // The group skill comes in; open, it is read-only and offers the approval.
  ASSERT_TRUE(page_until("skillButton('Style')")) << shown();
  ASSERT_EQ(page("skillButton('Style').click(); return true;"), json(true));
  ASSERT_TRUE(page_until("readOnlyPill() === 'Read-only' && buttons('Allow in browser…').length === 1")) << shown_doc();
  EXPECT_TRUE(page_until("notices().some((text) => text.includes('Approve group editing in your browser once to edit "
                         "this file with your group.'))"))
      << shown_doc();
  EXPECT_EQ(page("return editable();"), json(false));

  // She approves it in the browser the application opened.
  const std::size_t asked = opened().size();
  click_button("Allow in browser…");
  ASSERT_TRUE(page_until("buttons('Waiting for approval…').length === 1")) << shown_doc();
  ASSERT_TRUE(wait_for([&] { return opened().size() > asked; })) << "the browser was never opened; " << shown_doc();
  const std::string url = opened().back();
  ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
  test::HttpAnswer approved = test::answer_page(url, "approve", "Ada");
  ASSERT_EQ(approved.status, 200) << approved.body;

  // Without opening it again, the same file joins its room and takes her typing.
  ASSERT_TRUE(page_until("editable() && readOnlyPill() === null")) << shown_doc();
  EXPECT_EQ(page("return buttons('Allow in browser…').length + buttons('Waiting for approval…').length;"), json(0));
  ASSERT_EQ(page("typeAtEnd('Ada can edit now.\\n'); return true;"), json(true));
  EXPECT_TRUE(page_until("editorText()?.includes('Ada can edit now.')")) << shown_doc();
  EXPECT_TRUE(page_until("[...document.querySelectorAll('button')].some((b) => b.textContent === 'Save')")) << shown_doc();
}

}  // namespace
}  // namespace corvane
