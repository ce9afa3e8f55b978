// Editing a skill end to end: the application in the real host on a display with the real front end,
// the dispatcher and the stand-in engine over a library home of its own. A skill written on disk
// reaches the workspace through the snapshot; the page edits it in each of the editor's modes and
// saves through its own Save button and key, and the file on disk is what the test reads back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "workspace_gui.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSkillText =
    "---\nname: release-notes\ndescription: Notes for each release\n---\n\n# Release notes\n\nList what changed.\n";
constexpr const char* kScriptText = "#!/bin/sh\necho checking\n";

class EditorGuiTest : public test::WorkspaceGui<EditorGuiTest> {
 public:
  static void lay_out(const std::string& home) {
    skill_dir_ = home + "/.agents/skills/release-notes";
    fs::create_directories(skill_dir_ + "/scripts");
    fs::create_directories(skill_dir_ + "/references/api");
    test::write_file(skill_dir_ + "/references/api/endpoints.md", "# Endpoints\n");
    test::write_file(skill_dir_ + "/references/api/errors.md", "# Errors\n");
    test::write_file(skill_dir_ + "/SKILL.md", kSkillText);
    test::write_file(skill_dir_ + "/scripts/check.sh", kScriptText, fs::perms::owner_all | fs::perms::group_read |
                                                                        fs::perms::group_exec | fs::perms::others_read |
                                                                        fs::perms::others_exec);
  }

  // What the page shows, for a failure's message.
  static std::string shown() {
    return page("return `editor: ${editorLabel()}\\n${editorText()}\\npage: ${document.body.innerText}`;").dump();
  }

  static std::string disk(const std::string& relative) { return test::read_file(skill_dir_ + "/" + relative); }

  // Opens the skill and its SKILL.md in live mode, showing what is on disk.
  static void open_skill_md() {
    // The skill is the library's only one, so it opens by itself; its file tree shows SKILL.md.
    ASSERT_TRUE(page_until("navButton('release-notes') && buttons('SKILL.md').length === 1")) << shown();
    ASSERT_EQ(page("buttons('SKILL.md')[0].click(); return true;"), json(true));
    const std::string text = disk("SKILL.md");
    // Live mode shows the body without the blank line that parts it from the block.
    std::string body = text.substr(text.find("---\n", 4) + 4);
    if (body.starts_with("\n")) body.erase(0, 1);
    ASSERT_TRUE(page_until("editorLabel() === 'Skill Markdown editor' && editorText() === " + json(body).dump()))
        << shown();
  }

  static inline std::string skill_dir_;
};

TEST_F(EditorGuiTest, TheSkillOnDiskReachesTheWorkspaceThroughTheSnapshot) {
  ASSERT_TRUE(page_until("navButton('release-notes')")) << shown();
  open_skill_md();
  EXPECT_EQ(page("return field('Skill name');"), "release-notes");
  EXPECT_EQ(page("return field('Skill description');"), "Notes for each release");
  EXPECT_EQ(page("return buttons('check.sh').length;"), json(1)) << shown();
}

TEST_F(EditorGuiTest, LiveModeEditsTheBodyAndCtrlSSavesTheWholeFile) {
  open_skill_md();
  const std::string before = disk("SKILL.md");
  ASSERT_EQ(page("typeAtEnd('\\nA live line.'); return true;"), json(true));
  ASSERT_TRUE(page_until("buttons('Save').length === 1")) << shown();
  ASSERT_EQ(page("pressCtrl('s'); return true;"), json(true));
  ASSERT_TRUE(page_until("buttons('Save').length === 0 && !buttons('Saving…').length")) << shown();
  EXPECT_TRUE(wait_for([&] { return disk("SKILL.md") == before + "\nA live line."; })) << disk("SKILL.md");
  EXPECT_EQ(page("return alertText();"), json(nullptr));
}

TEST_F(EditorGuiTest, RawModeEditsTheFrontMatterAndTheSaveButtonSavesIt) {
  open_skill_md();
  const std::string before = disk("SKILL.md");
  ASSERT_EQ(page("pressCtrl('e'); return true;"), json(true));
  ASSERT_TRUE(page_until("editorLabel() === 'Skill Markdown source editor' && editorText() === " + json(before).dump()))
      << shown();
  ASSERT_EQ(page("return replaceText('Notes for each release', 'Notes for every release');"), json(true));
  ASSERT_EQ(page("typeAtEnd('\\nA raw line.\\n'); return true;"), json(true));
  ASSERT_TRUE(page_until("buttons('Save').length === 1")) << shown();
  ASSERT_EQ(page("buttons('Save')[0].click(); return true;"), json(true));
  ASSERT_TRUE(page_until("buttons('Save').length === 0 && !buttons('Saving…').length")) << shown();
  std::string expected = before + "\nA raw line.\n";
  expected.replace(expected.find("Notes for each release"), 22, "Notes for every release");
  EXPECT_TRUE(wait_for([&] { return disk("SKILL.md") == expected; })) << disk("SKILL.md");

  // Back to live mode: the header reads the saved block.
  ASSERT_EQ(page("buttons('Raw')[0].click(); return true;"), json(true));
  ASSERT_TRUE(page_until("editorLabel() === 'Skill Markdown editor'")) << shown();
  EXPECT_TRUE(page_until("field('Skill description') === 'Notes for every release'")) << shown();
}

TEST_F(EditorGuiTest, CodeModeEditsAnotherFileOfTheSkillAndKeepsItExecutable) {
  open_skill_md();
  const std::string before = disk("scripts/check.sh");
  ASSERT_EQ(page("buttons('check.sh')[0].click(); return true;"), json(true));
  ASSERT_TRUE(page_until("editorLabel() === 'Skill file editor' && editorText() === " + json(before).dump())) << shown();
  EXPECT_EQ(page("return document.querySelectorAll('.cm-lineNumbers').length;"), json(1));
  ASSERT_EQ(page("typeAtEnd('echo code-line\\n'); return true;"), json(true));
  ASSERT_TRUE(page_until("buttons('Save').length === 1")) << shown();
  ASSERT_EQ(page("pressCtrl('s'); return true;"), json(true));
  ASSERT_TRUE(page_until("buttons('Save').length === 0 && !buttons('Saving…').length")) << shown();
  EXPECT_TRUE(wait_for([&] { return disk("scripts/check.sh") == before + "echo code-line\n"; }))
      << disk("scripts/check.sh");
  struct stat st {};
  ASSERT_EQ(::stat((skill_dir_ + "/scripts/check.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(page("return alertText();"), json(nullptr));
}

// On a busy machine the click on Save can come before the page has drawn the last keys typed; here
// both run in one script, so it always does. The save takes what was typed, and nothing stays unsaved.
TEST_F(EditorGuiTest, SaveClickedBeforeTheLastKeysAreDrawnSavesThem) {
  open_skill_md();
  const std::string before = disk("SKILL.md");
  ASSERT_EQ(page("typeAtEnd('\\nFirst.'); return true;"), json(true));
  ASSERT_TRUE(page_until("buttons('Save').length === 1")) << shown();
  ASSERT_EQ(page("typeAtEnd('\\nSecond.'); buttons('Save')[0].click(); return true;"), json(true));
  ASSERT_TRUE(page_until("buttons('Save').length === 0 && !buttons('Saving…').length")) << shown();
  EXPECT_TRUE(wait_for([&] { return disk("SKILL.md") == before + "\nFirst.\nSecond."; })) << disk("SKILL.md");
}

TEST_F(EditorGuiTest, ASkillWithNestedFoldersShowsItsMergedTreeThatFolds) {
  open_skill_md();
  // A folder that holds only one folder is one row; SKILL.md leads, folders follow the files.
  ASSERT_TRUE(page_until("treeRows().length === 6")) << shown();
  EXPECT_EQ(page("return treeRows();"),
            json::array({"SKILL.md", "folder references/api", "endpoints.md", "errors.md", "folder scripts", "check.sh"}));
  EXPECT_EQ(page("return document.querySelector('.ws-folder-btn').title;"), "references/api/ (2 files)");
  // For a person to look at: the workspace as the real host draws it (in the test's working folder).
  EXPECT_TRUE(platform::testing::save_snapshot(app_->host(), "workspace", "workspace-chrome.png"));
  ASSERT_EQ(page("document.querySelector('.ws-folder-btn').click(); return true;"), json(true));
  ASSERT_TRUE(page_until("treeRows().length === 4")) << shown();
  EXPECT_EQ(page("return treeRows();"), json::array({"SKILL.md", "folder references/api2", "folder scripts", "check.sh"}));
  EXPECT_EQ(page("return buttons('errors.md').length;"), json(0));
  ASSERT_EQ(page("document.querySelector('.ws-folder-btn').click(); return true;"), json(true));
  ASSERT_TRUE(page_until("buttons('errors.md').length === 1")) << shown();
}

TEST_F(EditorGuiTest, CtrlSShowsTheSavedToast) {
  open_skill_md();
  ASSERT_EQ(page("typeAtEnd('\\nA line for the toast.'); return true;"), json(true));
  ASSERT_TRUE(page_until("buttons('Save').length === 1")) << shown();
  ASSERT_EQ(page("pressCtrl('s'); return true;"), json(true));
  ASSERT_TRUE(page_until("toastText() === 'Saved'")) << shown();
  EXPECT_EQ(page("return document.querySelector('.ws-status-capsule').getAttribute('role');"), "status");
  EXPECT_TRUE(wait_for([&] { return disk("SKILL.md").ends_with("\nA line for the toast."); })) << disk("SKILL.md");
}

// Last: it leaves an unsaved draft over a change on disk.
TEST_F(EditorGuiTest, ASaveOverAChangeMadeElsewhereIsRefusedAndTheDiskKeepsTheChange) {
  open_skill_md();
  ASSERT_EQ(page("typeAtEnd('\\nA line from the page.'); return true;"), json(true));
  ASSERT_TRUE(page_until("buttons('Save').length === 1")) << shown();
  const std::string outside = disk("SKILL.md") + "\nA line from another editor.\n";
  test::write_file(skill_dir_ + "/SKILL.md", outside);
  ASSERT_EQ(page("buttons('Save')[0].click(); return true;"), json(true));
  ASSERT_TRUE(page_until("alertText() !== null")) << shown();
  EXPECT_EQ(page("return alertText();"),
            "This skill's SKILL.md changed since you opened it. Reload it and try again.");
  EXPECT_EQ(disk("SKILL.md"), outside);
  // The draft stays, still unsaved.
  EXPECT_EQ(page("return buttons('Save').length === 1 && editorText().endsWith('\\nA line from the page.');"), json(true))
      << shown();
  EXPECT_EQ(disk("SKILL.md"), outside);
}

// A skill written on another system, with CR LF line ends, edited and saved from the page.
class EditorLineEndsGuiTest : public test::WorkspaceGui<EditorLineEndsGuiTest> {
 public:
  static void lay_out(const std::string& home) {
    skill_dir_ = home + "/.agents/skills/windows-notes";
    fs::create_directories(skill_dir_);
    test::write_file(skill_dir_ + "/SKILL.md",
                     "---\r\nname: windows-notes\r\ndescription: Notes from another system\r\n---\r\n\r\n# Notes\r\n");
  }

  // Typing as a person does: each character on its own, and Enter through the editor's own keys.
  static std::string page_helpers() {
    return R"js(
const typeLines = (lines) => {
  const v = view();
  v.focus();
  v.dispatch({ selection: { anchor: v.state.doc.length } });
  lines.forEach((line, index) => {
    for (const character of line) {
      const at = v.state.selection.main.head;
      v.dispatch({ changes: { from: at, insert: character }, selection: { anchor: at + 1 }, userEvent: "input.type" });
    }
    if (index < lines.length - 1) v.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
  });
};
)js";
  }

  static std::string disk() { return test::read_file(skill_dir_ + "/SKILL.md"); }

  static inline std::string skill_dir_;
};

TEST_F(EditorLineEndsGuiTest, AFencedBlockTypedLineByLineClosesAndTheFileKeepsItsLineEnds) {
  // The library's only skill opens by itself, at its SKILL.md.
  ASSERT_TRUE(page_until("editorLabel() === 'Skill Markdown editor' && editorText() === '# Notes\\n'")) << shown();
  // Enter carries a line's indent onto the next; the closing fence typed there still closes the block.
  ASSERT_EQ(page("typeLines(['', '```', 'if ready:', '    return 42', '```', 'After the block.']); return true;"), json(true));
  ASSERT_TRUE(page_until("buttons('Save').length === 1")) << shown();
  ASSERT_EQ(page("pressCtrl('s'); return true;"), json(true));
  ASSERT_TRUE(page_until("buttons('Save').length === 0 && !buttons('Saving…').length")) << shown();
  EXPECT_TRUE(wait_for([&] {
    return disk() ==
           "---\r\nname: windows-notes\r\ndescription: Notes from another system\r\n---\r\n\r\n# Notes\r\n\r\n"
           "```\r\nif ready:\r\n    return 42\r\n```\r\nAfter the block.";
  })) << json(disk()).dump();
}

}  // namespace
}  // namespace corvane
