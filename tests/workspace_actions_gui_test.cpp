// The workspace's actions end to end: the application in the real host on a display with the real
// front end, the dispatcher and the stand-in engine over a library home of its own. Each test acts
// as a person does, through a right-click menu or the top bar's skill actions, a prompt and a
// confirmation, and then reads the library folder on disk.
#include <gtest/gtest.h>

#include "workspace_gui.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSkillText =
    "---\nname: release-notes\ndescription: Notes for each release\n---\n\n# Release notes\n\nList what changed.\n";
constexpr const char* kStyleText = "---\nname: style-guide\ndescription: House style\n---\n\n# Style guide\n";
constexpr const char* kScriptText = "#!/bin/sh\necho checking\n";

class WorkspaceActionsGuiTest : public test::WorkspaceGui<WorkspaceActionsGuiTest> {
 public:
  static void lay_out(const std::string& home) {
    skills_ = home + "/.agents/skills";
    const std::string notes = skills_ + "/release-notes";
    fs::create_directories(notes + "/scripts");
    fs::create_directories(notes + "/references/api");
    test::write_file(notes + "/SKILL.md", kSkillText);
    test::write_file(notes + "/references/api/endpoints.md", "# Endpoints\n");
    test::write_file(notes + "/references/api/errors.md", "# Errors\n");
    test::write_file(notes + "/references/overview.md", "# Overview\n");
    test::write_file(notes + "/scripts/check.sh", kScriptText);
    test::write_file(notes + "/scripts/lint.sh", kScriptText);
    fs::create_directories(skills_ + "/style-guide");
    test::write_file(skills_ + "/style-guide/SKILL.md", kStyleText);
  }

  // The prompt dialog's one field.
  static std::string page_helpers() {
    return R"js(
const promptField = () => document.querySelector("form.ws-dialog input");
const fillPrompt = (value) => typeInto(promptField(), value);
)js";
  }

  static bool on_disk(const std::string& relative) { return fs::exists(skills_ + "/" + relative); }
  static bool appears(const std::string& relative) { return wait_for([&] { return on_disk(relative); }); }
  static bool disappears(const std::string& relative) { return wait_for([&] { return !on_disk(relative); }); }

  // Opens a skill's SKILL.md from the sidebar, its file tree unfolded below it. A click on the open
  // skill's row folds its tree, so an open skill is reached through its SKILL.md row instead.
  static void open_skill(const std::string& name) {
    const std::string row = "navButton(" + json(name).dump() + ")";
    ASSERT_TRUE(page_until(row)) << shown();
    const std::string title = "document.querySelector('.ws-topbar-title')?.textContent";
    ASSERT_EQ(page("const open = (" + title + " ?? '').split(' / ')[0] === " + json(name).dump() + ";\n" +
                   "if (open && fileRow('SKILL.md')) fileRow('SKILL.md').click(); else " + row + ".click();\n" +
                   "return true;"),
              json(true));
    ASSERT_TRUE(page_until(title + " === " + json(name).dump())) << shown();
  }

  // Answers the open prompt with `value` and its submit button.
  static void answer_prompt(const std::string& value, const std::string& submit) {
    ASSERT_TRUE(page_until("promptField()")) << shown();
    ASSERT_EQ(page("fillPrompt(" + json(value).dump() + "); return true;"), json(true));
    ASSERT_TRUE(page_until("buttons(" + json(submit).dump() + ").length === 1 && !buttons(" + json(submit).dump() +
                           ")[0].disabled"))
        << shown();
    ASSERT_EQ(page("buttons(" + json(submit).dump() + ")[0].click(); return true;"), json(true));
    ASSERT_TRUE(page_until("!promptField()")) << shown();
  }

  static void confirm(const std::string& button) {
    ASSERT_TRUE(page_until("buttons(" + json(button).dump() + ").length === 1")) << shown();
    ASSERT_EQ(page("buttons(" + json(button).dump() + ")[0].click(); return true;"), json(true));
  }

  static inline std::string skills_;
};

TEST_F(WorkspaceActionsGuiTest, NewFileFromTheSkillMenuIsWrittenWithItsHeadingAndOpens) {
  open_skill("release-notes");
  menu("navButton('release-notes')", "New file…");
  answer_prompt("references/checklist.md", "Create file");
  ASSERT_TRUE(appears("release-notes/references/checklist.md"));
  EXPECT_EQ(test::read_file(skills_ + "/release-notes/references/checklist.md"), "# references/checklist\n\n");
  EXPECT_TRUE(page_until("editorText() === '# references/checklist\\n\\n'")) << shown();
}

TEST_F(WorkspaceActionsGuiTest, SkillMdIsRefusedAsANewFile) {
  open_skill("release-notes");
  menu("navButton('release-notes')", "New file…");
  ASSERT_TRUE(page_until("promptField()")) << shown();
  ASSERT_EQ(page("fillPrompt('skill.md'); buttons('Create file')[0].click(); return true;"), json(true));
  EXPECT_TRUE(page_until("document.querySelector('.ws-dialog-error')?.textContent === "
                         "'SKILL.md already exists in this skill folder.'"))
      << shown();
  ASSERT_EQ(page("buttons('Cancel')[0].click(); return true;"), json(true));
  EXPECT_TRUE(page_until("!promptField()"));
}

TEST_F(WorkspaceActionsGuiTest, RenameFileMovesItOnDisk) {
  open_skill("release-notes");
  ASSERT_TRUE(page_until("fileRow('scripts/check.sh')")) << shown();
  ASSERT_EQ(page("rightClick(fileRow('scripts/check.sh')); return true;"), json(true));
  ASSERT_TRUE(page_until("menuItem('Rename file…')")) << shown();
  // For a person to look at: the file menu as the real host draws it (in the test's working folder).
  picture("workspace-file-menu.png");
  ASSERT_EQ(page("return choose('Rename file…');"), json(true));
  answer_prompt("scripts/verify.sh", "Rename");
  ASSERT_TRUE(appears("release-notes/scripts/verify.sh"));
  EXPECT_FALSE(on_disk("release-notes/scripts/check.sh"));
  EXPECT_EQ(test::read_file(skills_ + "/release-notes/scripts/verify.sh"), kScriptText);
  EXPECT_TRUE(page_until("toastText()?.includes('Renamed to scripts/verify.sh')")) << shown();
}

TEST_F(WorkspaceActionsGuiTest, DeleteFileAfterItsConfirmation) {
  open_skill("release-notes");
  menu("fileRow('scripts/lint.sh')", "Delete file…");
  confirm("Delete file");
  EXPECT_TRUE(disappears("release-notes/scripts/lint.sh"));
  EXPECT_TRUE(page_until("!fileRow('scripts/lint.sh')")) << shown();
}

TEST_F(WorkspaceActionsGuiTest, DeleteFolderWithTheOpenFileOpensSkillMd) {
  open_skill("release-notes");
  ASSERT_TRUE(page_until("fileRow('references/api/errors.md')")) << shown();
  ASSERT_EQ(page("fileRow('references/api/errors.md').click(); return true;"), json(true));
  ASSERT_TRUE(page_until("editorText() === '# Errors\\n'")) << shown();
  menu("folderRow('references/api')", "Delete folder…");
  confirm("Delete folder");
  EXPECT_TRUE(disappears("release-notes/references/api"));
  EXPECT_TRUE(on_disk("release-notes/references/overview.md"));
  EXPECT_TRUE(page_until("fileRow('SKILL.md')?.classList.contains('ws-file-btn--active')")) << shown();
}

TEST_F(WorkspaceActionsGuiTest, DuplicateFromTheTopBarMakesACopyAndOpensIt) {
  open_skill("release-notes");
  ASSERT_EQ(page("document.querySelector('button[aria-label=\"Skill actions\"]').click(); return true;"), json(true));
  ASSERT_TRUE(page_until("menuItem('Duplicate…')")) << shown();
  picture("workspace-skill-actions.png");
  ASSERT_EQ(page("return choose('Duplicate…');"), json(true));
  answer_prompt("release-copy", "Create copy");
  ASSERT_TRUE(appears("release-copy/SKILL.md"));
  EXPECT_TRUE(on_disk("release-notes/SKILL.md"));
  EXPECT_TRUE(page_until("document.querySelector('.ws-nav-btn--active .ws-nav-name')?.textContent === 'release-copy'"))
      << shown();
}

TEST_F(WorkspaceActionsGuiTest, RenameSkillRenamesItsFolder) {
  open_skill("release-copy");
  menu("navButton('release-copy')", "Rename…");
  answer_prompt("notes-copy", "Rename");
  ASSERT_TRUE(appears("notes-copy/SKILL.md"));
  EXPECT_FALSE(on_disk("release-copy"));
  EXPECT_TRUE(page_until("navButton('notes-copy')")) << shown();
}

TEST_F(WorkspaceActionsGuiTest, RemoveSkillAfterItsConfirmation) {
  open_skill("release-notes");
  menu("navButton('style-guide')", "Remove skill…");
  confirm("Remove skill");
  EXPECT_TRUE(disappears("style-guide"));
  EXPECT_TRUE(page_until("!navButton('style-guide')")) << shown();
  EXPECT_EQ(page("return errorText();"), json(nullptr));
}

}  // namespace
}  // namespace corvane
