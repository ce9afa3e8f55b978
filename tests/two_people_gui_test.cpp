// Two people on one group file, end to end: two applications in the real host on one display, each
// with the real front end and the stand-in engine of its own profile on one shared service folder,
// signed in to two different accounts. Ada owns a group with a skill and invites Bo; Bo answers the
// invitation in Debian's Chromium; Ada opens the group's page on the service's site from where the
// application sends her for the group and makes Bo a publisher there, in the browser that she
// approved a permission in. Then both open the same file: each types, each sees the other's text
// and name, and Ada's save lands for the group while Bo's window says who saved it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine_sign_in.hpp"
#include "page_person.hpp"
#include "workspace_gui.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::approve_grant;
using test::ask;
using test::sign_in;

class TwoPeopleGuiTest : public test::WorkspaceGui<TwoPeopleGuiTest> {
 public:
  // The room's certificate and a room that follows the store quickly; addresses the application
  // opens in the browser are written down instead, one a line.
  static test::EnvList extra_env() {
    const std::string opener = sandbox_->dir() / "opener.sh";
    test::write_file(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened_file() + "'\n");
    ::chmod(opener.c_str(), 0755);
    return {{"CORVANE_LIVE_TLS_DIR", std::string(CORVANE_TEST_LIVE_TLS)},
            {"CORVANE_LIVE_POLL_MS", "50"},
            {"CORVANE_LIVE_IDLE_MS", "60000"},
            {"CORVANE_OPENER", opener},
            // Two applications in one process would share one session bus connection, on which
            // only one tray icon can be; without a bus each runs without its icon, as on a bare X
            // server.
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (sandbox_->dir() / "no-bus")}};
  }
  static std::string opened_file() { return sandbox_->dir() / "opened.txt"; }
  static std::string page_helpers() {
    return R"js(
const editable = () => document.querySelector(".cm-content")?.getAttribute("contenteditable") === "true";
const skillButton = (text) => [...document.querySelectorAll(".ws-nav-btn")].find((b) => b.textContent.includes(text));
const presence = () => document.querySelector(".live-presence")?.getAttribute("title") ?? null;
)js";
  }

  static void SetUpTestSuite() {
    WorkspaceGui::SetUpTestSuite();
    if (HasFatalFailure()) return;
    // Ada, this application's profile: signed in, and in her browser she approves group management,
    // which signs that browser in to the service's site as her.
    auto ada = sandbox_->connect();
    ASSERT_TRUE(ada) << ada.error().describe();
    ada_ = new EngineConnection(std::move(ada).value());
    ASSERT_FALSE(sign_in(*ada_, "Ada").empty());
    approve_grant(*ada_, "groupEditing");
    const json begun = ask(*ada_, "auth.upgrade.begin", {{"grant", "groupManagement"}});
    ASSERT_TRUE(begun.is_object());
    const test::BrowserOutcome approved = test::in_browser(
        {{"url", begun["authorizationUrl"]}, {"profile", ada_browser()}, {"steps", {{{"click", "button[value=approve]"}}}}});
    ASSERT_TRUE(approved.ok) << approved.error;
    ASSERT_EQ(approved.title, "Permission approved");
    ASSERT_EQ(ask(*ada_, "auth.login.wait", {{"attemptId", begun["attemptId"]}, {"timeoutSeconds", 5}})["state"], "complete");
    group_ = ask(*ada_, "groups.create", {{"name", "Platform"}, {"visibility", "private"}, {"follow", true}})["group"]["groupId"];
    skill_ = ask(*ada_, "groups.skill.create", {{"groupId", group_}, {"name", "Deploy Guide"}, {"description", "How we ship"}})["skillId"];
    // The application asks for member invitations only.
    invite_ = ask(*ada_, "groups.invites.create", {{"groupId", group_}, {"role", "member"}})["acceptUrl"];

    // Bo: a second application on another profile of the same service folder, as on another computer.
    RpcOptions bo_options = sandbox_->options;
    bo_options.profile = "bo";
    bo_options.state_dir = sandbox_->dir() / "bo-state";
    bo_options.library_home = sandbox_->dir() / "bo-home";
    fs::create_directories(*bo_options.library_home);
    platform::HostOptions host_options;
    host_options.live_tls_dir = CORVANE_TEST_LIVE_TLS;
    auto built = App::build(bo_options, config::built_in_config(), std::move(host_options));
    ASSERT_TRUE(built) << built.error();
    bo_app_ = std::move(built).value().release();
    ASSERT_TRUE(wait_for([] {
      return bo_page("return typeof window.__CORVANE__ === 'object' && document.readyState === 'complete';") == json(true);
    }));
    auto ready = bo_app_->setup(Launch{/*at_login=*/false});
    ASSERT_TRUE(ready) << ready.error();
    auto bo = connect_engine(bo_options, true);
    ASSERT_TRUE(bo) << bo.error().describe();
    sandbox_->pids.push_back(bo->welcome.host_pid);
    bo_ = new EngineConnection(std::move(bo).value());
    bo_account_ = sign_in(*bo_, "Bo");
    ASSERT_FALSE(bo_account_.empty());
    approve_grant(*bo_, "groupEditing");
    // Bo's window leaves its first-run walkthrough, as Bo would.
    const std::string welcome = "document.querySelector('[role=\"dialog\"][aria-label=\"Welcome to Corvane\"]')";
    ASSERT_TRUE(bo_until(welcome + " || localStorage.getItem('corvane-desktop-welcome-seen') === '1'"));
    if (bo_page("return Boolean(" + welcome + ");") == json(true)) {
      ASSERT_EQ(bo_page("return clickButton('Skip');"), json(true));
    }
    ASSERT_TRUE(bo_until("!" + welcome));
  }
  static void TearDownTestSuite() {
    delete bo_app_;
    bo_app_ = nullptr;
    delete ada_;
    delete bo_;
    WorkspaceGui::TearDownTestSuite();
  }

  static std::string ada_browser() { return sandbox_->dir() / "ada-browser"; }

  // A script in Bo's workspace page, as `page` runs one in Ada's.
  static json bo_page(const std::string& body) {
    std::optional<platform::testing::ScriptResult> result;
    platform::testing::evaluate(bo_app_->host(), "workspace", test::kPageHelpers + page_helpers() + body,
                                [&result](platform::testing::ScriptResult r) { result = r; });
    if (!wait_for([&] { return result.has_value(); })) return "timed out";
    if (!result->ok) return "script failed: " + result->value;
    return json::parse(result->value, nullptr, false);
  }
  static bool bo_until(const std::string& condition) {
    auto next = std::chrono::steady_clock::now();
    bool held = false;
    return wait_for([&] {
      if (held || std::chrono::steady_clock::now() < next) return held;
      next = std::chrono::steady_clock::now() + std::chrono::milliseconds(25);
      return held = bo_page("return Boolean(" + condition + ");") == json(true);
    });
  }
  static std::string shown_by(bool bo) {
    const std::string script =
        "return `presence: ${presence()}\\neditable: ${editable()}\\n${editorText()}\\npage: ${document.body.innerText}`;";
    return (bo ? bo_page(script) : page(script)).dump();
  }

  static inline App* bo_app_ = nullptr;
  static inline EngineConnection* ada_ = nullptr;
  static inline EngineConnection* bo_ = nullptr;
  static inline std::string group_, skill_, invite_, bo_account_;
};

TEST_F(TwoPeopleGuiTest, BoJoinsBecomesAPublisherAndBothEditOneFile) {
  // Bo answers the invitation in his browser; it had chosen no one for him.
  const test::BrowserOutcome joined = test::in_browser(
      {{"url", invite_},
       {"steps", {{{"check", "input[name=account][value=" + bo_account_ + "]"}}, {{"click", "button[value=accept]"}}}}});
  ASSERT_TRUE(joined.ok) << joined.error;
  ASSERT_EQ(joined.title, "You joined Platform") << joined.text;
  ASSERT_EQ(ask(*bo_, "sync.once").is_object(), true);

  // Ada goes to the service's site for the group from the tray's popover: the group skill's
  // "Corvane website".
  ASSERT_TRUE(page_until_in("main", "[...document.querySelectorAll('.skill-row-header')].some((b) => b.textContent.includes('Deploy'))"))
      << page_in("main", "return document.body.innerText;").dump();
  ASSERT_EQ(page_in("main",
                    "[...document.querySelectorAll('.skill-row-header')].find((b) => b.textContent.includes('Deploy')).click();"
                    "return true;"),
            json(true));
  ASSERT_TRUE(page_until_in("main", "buttons('Corvane website').length === 1"));
  ASSERT_EQ(page_in("main", "return clickButton('Corvane website');"), json(true));
  ASSERT_TRUE(wait_for([] { return fs::exists(opened_file()) && !test::read_file(opened_file()).empty(); }));
  const std::string opened = test::read_file(opened_file());
  const std::string group_page = opened.substr(0, opened.find('\n'));
  EXPECT_EQ(group_page, ask(*ada_, "status.snapshot")["host"]["issuer"].get<std::string>() + "/groups/" + group_);

  // There, in her browser, she makes Bo a publisher.
  const test::BrowserOutcome promoted = test::in_browser(
      {{"url", group_page},
       {"profile", ada_browser()},
       {"steps",
        {{{"expectText", "Bo · member"}},
         {{"click", "button[aria-label=\"Make Bo a publisher\"]"}},
         {{"expectText", "Bo is now a publisher."}}}}});
  ASSERT_TRUE(promoted.ok) << promoted.error;

  // Both open the group skill's SKILL.md; each window is live and sees the other.
  ASSERT_TRUE(page_until("skillButton('Deploy')")) << shown_by(false);
  ASSERT_EQ(page("skillButton('Deploy').click(); return true;"), json(true));
  ASSERT_TRUE(page_until("editable() && presence() === 'Live group editing connected'")) << shown_by(false);
  ASSERT_TRUE(bo_until("skillButton('Deploy')")) << shown_by(true);
  ASSERT_EQ(bo_page("skillButton('Deploy').click(); return true;"), json(true));
  ASSERT_TRUE(bo_until("editable() && presence() === 'Live · Ada also editing'")) << shown_by(true);
  ASSERT_TRUE(page_until("presence() === 'Live · Bo also editing'")) << shown_by(false);

  // Each types; each sees the other's text.
  ASSERT_EQ(page("typeAtEnd('Ada was here.\\n'); return true;"), json(true));
  ASSERT_TRUE(bo_until("editorText()?.endsWith('Ada was here.\\n')")) << shown_by(true);
  ASSERT_EQ(bo_page("typeAtEnd('Bo too.\\n'); return true;"), json(true));
  ASSERT_TRUE(page_until("editorText()?.endsWith('Ada was here.\\nBo too.\\n')")) << shown_by(false);
  const json merged = page("return editorText();");
  ASSERT_TRUE(merged.is_string());
  if (const char* folder = g_getenv("CORVANE_TEST_PICTURES")) picture(std::string(folder) + "/two-people.png");

  // Ada saves: the merged text is stored for the group, and Bo's window names who saved it.
  ASSERT_EQ(page("pressCtrl('s'); return true;"), json(true));
  ASSERT_TRUE(page_until("toastText() === 'Saved to group'")) << shown_by(false);
  ASSERT_TRUE(bo_until("toastText() === 'Ada saved a newer version'")) << shown_by(true);
  const json ticket = ask(*bo_, "groups.live.ticket", {{"groupId", group_}, {"skillId", skill_}, {"file", "SKILL.md"}});
  const json stored = ask(*bo_, "groups.skill.revision.read",
                          {{"groupId", group_}, {"skillId", skill_}, {"revisionId", ticket["revisionId"]}, {"path", "SKILL.md"}});
  EXPECT_EQ(stored.is_object() ? stored.value("text", "") : "", merged.get<std::string>());
}

}  // namespace
}  // namespace corvane
