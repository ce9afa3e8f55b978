// The discovery lists in the real host against the stand-in engine: a GitHub repository of eight
// skills (a fixture folder the engine reads in place of GitHub) is listed, three skills are checked
// and imported with the agents a person chose, and the library and the agents' folders on disk
// then hold them.
#include <filesystem>
#include <string>
#include <vector>

#include "workspace_gui.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kSkills = {"api-client", "changelog", "db-migrate", "deploy-check",
                                          "flaky-tests", "incident-notes", "review-pr", "write-adr"};

class ImportListsGui : public test::WorkspaceGui<ImportListsGui> {
 public:
  static std::string fixtures() { return fs::path(home_).parent_path() / "github"; }

  static void lay_out(const std::string& home) {
    // Claude, Codex and Pi are set up on this computer: their folders exist.
    for (const char* root : {".claude", ".codex", ".pi"}) fs::create_directories(fs::path(home) / root);
    const fs::path repo = fs::path(home).parent_path() / "github" / "acme" / "skills";
    for (const auto& name : kSkills) {
      fs::create_directories(repo / "skills" / name);
      test::write_file((repo / "skills" / name / "SKILL.md").string(),
                       test::skill_md(name, "What " + name + " is for", "\nWork through the steps.\n"));
    }
    fs::create_directories(repo / "skills" / "deploy-check" / "scripts");
    test::write_file((repo / "skills" / "deploy-check" / "scripts" / "check.sh").string(), "#!/bin/sh\necho checking\n");
  }

  static test::EnvList extra_env() { return {{"CORVANE_GITHUB_FIXTURES", fixtures()}}; }

  static std::string page_helpers() {
    return R"js(
const sidebarButton = (text) => [...document.querySelectorAll("button")].find((b) => b.querySelector("span")?.textContent === text);
const labelledInput = (text) =>
  [...document.querySelectorAll("label")].find((l) => l.querySelector("span")?.textContent === text)?.querySelector("input");
const skillBox = (name) => document.querySelector(`input[aria-label="Select ${name}"]`);
const listed = () => [...document.querySelectorAll(".il-skill-name")].map((e) => e.textContent);
const confirmButton = () => document.querySelector(".il-footer-buttons .ws-button--primary");
const agentToggle = (name) => [...document.querySelectorAll(".il-agent")].find((b) => b.textContent.trim() === name);
)js";
  }

  static bool linked(const std::string& agent_dir, const std::string& name) {
    std::error_code ec;
    return fs::is_symlink(fs::path(home_) / agent_dir / name, ec);
  }
};

TEST_F(ImportListsGui, GitHubRepositoryOfEightSkillsImportsThreeWithTheChosenAgents) {
  ASSERT_TRUE(page_until("sidebarButton('New skill')")) << shown();
  ASSERT_EQ(page("sidebarButton('New skill').click(); return true;"), json(true));
  ASSERT_TRUE(page_until("document.querySelector('#ws-add-tab-github')")) << shown();
  ASSERT_EQ(page("document.querySelector('#ws-add-tab-github').click(); return true;"), json(true));
  ASSERT_TRUE(page_until("labelledInput('GitHub repository or link')")) << shown();
  ASSERT_EQ(page("typeInto(labelledInput('GitHub repository or link'), 'acme/skills'); return true;"), json(true));
  click_button("Preview skill");

  // The list: eight skills, the first one open and read before anything is chosen.
  ASSERT_TRUE(page_until("listed().length === 8")) << shown();
  EXPECT_EQ(page("return document.querySelector('.il-rail-title').textContent;"), json("8 skills"));
  ASSERT_TRUE(page_until("document.querySelector('.il-doc-description')?.textContent === 'What api-client is for'")) << shown();
  ASSERT_TRUE(page_until("document.querySelector('input[aria-label=\"Filter discovered skills\"]')")) << shown();

  // Three checked; Codex turned off, so only Claude and Pi are to be linked.
  for (const char* name : {"changelog", "deploy-check", "write-adr"})
    ASSERT_EQ(page(std::string("skillBox('") + name + "').click(); return skillBox('" + name + "').checked;"), json(true));
  ASSERT_TRUE(page_until("agentToggle('Codex')?.getAttribute('aria-pressed') === 'true'")) << shown();
  ASSERT_EQ(page("agentToggle('Codex').click(); return true;"), json(true));
  ASSERT_TRUE(page_until("agentToggle('Codex').getAttribute('aria-pressed') === 'false'")) << shown();
  ASSERT_TRUE(page_until("confirmButton()?.textContent === 'Add 3 skills'")) << shown();
  picture((fs::path(home_).parent_path() / "import-list.png").string());
  ASSERT_EQ(page("confirmButton().click(); return true;"), json(true));

  // The toast for several skills, then the first of them opens in the editor.
  ASSERT_TRUE(page_until("toastText()?.includes('Added 3 skills')")) << shown();
  ASSERT_TRUE(page_until("activeSkill() === 'changelog'")) << shown();

  const fs::path library = fs::path(home_) / ".agents" / "skills";
  for (const char* name : {"changelog", "deploy-check", "write-adr"}) {
    EXPECT_TRUE(fs::exists(library / name / "SKILL.md")) << name;
    // The post-import agent step ran before the list reported; the engine links at once.
    ASSERT_TRUE(wait_for([&] { return linked(".pi/agent/skills", name); })) << name << " not linked for Pi";
    EXPECT_TRUE(linked(".claude/skills", name)) << name << " not linked for Claude";
    EXPECT_FALSE(linked(".codex/skills", name)) << name << " linked for Codex";
  }
  EXPECT_TRUE(fs::exists(library / "deploy-check" / "scripts" / "check.sh"));
  for (const char* name : {"api-client", "review-pr"}) EXPECT_FALSE(fs::exists(library / name)) << name;
}

}  // namespace
}  // namespace corvane
