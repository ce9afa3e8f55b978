// A first run in the real host against the stand-in engine: the welcome walkthrough opens by
// itself, "Sign in to sync your skills" opens the engine's approval page in the "browser" (a script
// standing in for the opener, which records the address), the test approves it as a person would,
// and the walkthrough goes on to the choose stage and syncs the ticked skills; the skill with a key
// in it stops the run and opens the enrolment review instead.
#include <gtest/gtest.h>

#include <fstream>

#include "loopback_http.hpp"
#include "workspace_gui.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// A cloud key the engine's secret scan knows by its shape; it belongs to no one.
constexpr const char* kFakeKey = "AKIAABCDEFGHIJKLMNOP";

class WelcomeGuiTest : public test::WorkspaceGui<WelcomeGuiTest> {
 public:
  // The walkthrough is what this suite is about.
  static bool keeps_welcome() { return true; }

  static void lay_out(const std::string& home) {
    const std::string skills = home + "/.agents/skills/";
    for (const char* name : {"alpha-notes", "beta-keys", "gamma-guide"}) fs::create_directories(skills + name);
    test::write_file(skills + "alpha-notes/SKILL.md", test::skill_md("alpha-notes", "Notes"));
    test::write_file(skills + "beta-keys/SKILL.md",
                     test::skill_md("beta-keys", "Deploy keys", std::string("\naws_access_key_id = ") + kFakeKey + "\n"));
    test::write_file(skills + "gamma-guide/SKILL.md", test::skill_md("gamma-guide", "Guide"));
  }

  // The opener: appends each address it is asked to open to a file, one a line.
  static test::EnvList extra_env() {
    const std::string script = sandbox_->dir() / "opener.sh";
    test::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + opened_file() + "\"\n",
                     fs::perms::owner_all);
    return {{"CORVANE_OPENER", script}};
  }

  static std::string page_helpers() {
    return R"js(
const welcome = () => document.querySelector('[role="dialog"][aria-label="Welcome to Corvane"]');
const welcomeText = () => welcome()?.textContent ?? "";
const ticks = () => [...(welcome()?.querySelectorAll('input[type="checkbox"]') ?? [])].map((box) => box.checked);
const dialogNamed = (name) => document.querySelector(`[role="dialog"][aria-label="${name}"]`);
)js";
  }

  static std::string opened_file() { return sandbox_->dir() / "opened.txt"; }

  static std::vector<std::string> opened() {
    std::vector<std::string> lines;
    std::ifstream in(opened_file());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The library as the application's snapshot shows it: each skill's name and whether it is in the account.
  static json in_account() {
    return page(
        "const s = await __CORVANE__.invoke('load_snapshot', { includeService: false });"
        "return Object.fromEntries(s.library.skills.map((k) => [k.name, typeof k.cloudSkillId === 'string']));");
  }
};

TEST_F(WelcomeGuiTest, FirstRunSignsInThroughTheApprovalPageAndSyncsTheChosenSkills) {
  // A first run: the walkthrough opens by itself at its story.
  ASSERT_TRUE(page_until("welcomeText().includes('The same skills on every computer.')")) << shown();
  click_button("Continue");
  click_button("Continue");
  click_button("Get started");
  ASSERT_TRUE(page_until("welcomeText().includes('Found 3 skills on this computer.')")) << shown();

  click_button("Sign in to sync your skills");
  ASSERT_TRUE(page_until("welcomeText().includes('Waiting for sign-in…')")) << shown();
  ASSERT_TRUE(wait_for([] { return !opened().empty(); })) << "the approval page was never opened";
  const std::string url = opened().back();
  EXPECT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
  picture("welcome-waiting.png");

  // The person approves in the browser; the walkthrough moves on by itself, every skill ticked.
  test::HttpAnswer approved = test::answer_page(url, "approve", "Ada");
  ASSERT_EQ(approved.status, 200) << approved.body;
  ASSERT_TRUE(page_until("welcomeText().includes('Choose skills to keep in sync.')")) << shown();
  EXPECT_EQ(page("return ticks();"), json({true, true, true}));
  picture("welcome-choose.png");

  // alpha goes in; beta's key stops the run there and its review opens; gamma is not touched.
  click_button("Sync 3 skills");
  ASSERT_TRUE(page_until("!welcome() && dialogNamed('Sync beta-keys to your account')")) << shown();
  EXPECT_TRUE(page_until("dialogNamed('Sync beta-keys to your account').textContent.includes('Possible sensitive content found')"))
      << shown();
  EXPECT_EQ(page("return activeSkill();"), json("beta-keys"));
  EXPECT_EQ(page("return localStorage.getItem('corvane-desktop-welcome-seen');"), json("1"));
  picture("welcome-enrol-review.png");
  EXPECT_EQ(in_account(), json({{"alpha-notes", true}, {"beta-keys", false}, {"gamma-guide", false}}));
  EXPECT_EQ(opened().size(), 1u);
}

}  // namespace
}  // namespace corvane
