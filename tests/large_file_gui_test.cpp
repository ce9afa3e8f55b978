// A skill that holds a Markdown file larger than one engine frame, in the real host: the file is
// read in part, so it opens read-only and nothing can write that part over the whole; saving the
// skill's SKILL.md beside it, and the reloads after each save, leave the window alive.
#include <gtest/gtest.h>

#include "workspace_gui.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class LargeFileGuiTest : public test::WorkspaceGui<LargeFileGuiTest> {
 public:
  static void lay_out(const std::string& home) {
    skill_dir_ = home + "/.agents/skills/big-notes";
    fs::create_directories(skill_dir_);
    test::write_file(skill_dir_ + "/SKILL.md", test::skill_md("big-notes", "A skill with long notes"));
    for (int i = 0; notes_.size() < 1'500'000; ++i) notes_ += "Line " + std::to_string(i) + " of the long notes, plain ASCII text.\n";
    test::write_file(skill_dir_ + "/notes.md", notes_);
  }
  static bool editable() { return page("return document.querySelector('.cm-content')?.getAttribute('contenteditable') === 'true';") == json(true); }
  static inline std::string skill_dir_;
  static inline std::string notes_;
};

TEST_F(LargeFileGuiTest, ThePartlyReadFileStaysWholeWhileTheSkillIsSavedAroundIt) {
  ASSERT_TRUE(page_until("navButton('big-notes') && buttons('notes.md').length === 1")) << shown();
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(page("buttons('notes.md')[0].click(); return true;"), json(true));
    ASSERT_TRUE(page_until("(editorText() ?? '').startsWith('Line 0 of') && document.body.innerText.includes("
                           "'Only the first part of notes.md is shown.')"))
        << shown();
    EXPECT_FALSE(editable());
    // Keys typed and Ctrl+S pressed there change nothing.
    page("typeAtEnd('x'); pressCtrl('s'); return true;");
    EXPECT_EQ(page("return buttons('Save').length;"), json(0)) << shown();

    // The skill's own file saves, and its reloads read the large file's neighbour again.
    ASSERT_EQ(page("buttons('SKILL.md')[0].click(); return true;"), json(true));
    ASSERT_TRUE(page_until("(editorText() ?? '').includes('# big-notes')")) << shown();
    ASSERT_EQ(page("typeAtEnd('\\nRound " + std::to_string(round) + ".'); return true;"), json(true));
    ASSERT_TRUE(page_until("buttons('Save').length === 1")) << shown();
    ASSERT_EQ(page("pressCtrl('s'); return true;"), json(true));
    ASSERT_TRUE(page_until("buttons('Save').length === 0 && !buttons('Saving…').length")) << shown();
  }
  EXPECT_TRUE(test::read_file(skill_dir_ + "/notes.md") == notes_) << "notes.md was written over";
  EXPECT_NE(test::read_file(skill_dir_ + "/SKILL.md").find("Round 2."), std::string::npos);
}

}  // namespace
}  // namespace corvane
