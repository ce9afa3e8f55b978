// A skill that holds a Markdown file larger than one engine frame, opened, typed into and saved in
// the real host: the window must survive the save and the reloads after it.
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
    std::string notes;
    for (int i = 0; notes.size() < 1'500'000; ++i) notes += "Line " + std::to_string(i) + " of the long notes, plain ASCII text.\n";
    test::write_file(skill_dir_ + "/notes.md", notes);
  }
  static inline std::string skill_dir_;
};

TEST_F(LargeFileGuiTest, SavingAfterTypingKeepsTheWindowAlive) {
  ASSERT_TRUE(page_until("navButton('big-notes') && buttons('notes.md').length === 1")) << shown();
  ASSERT_EQ(page("buttons('notes.md')[0].click(); return true;"), json(true));
  ASSERT_TRUE(page_until("(editorText() ?? '').startsWith('Line 0 of')")) << shown();
  for (int round = 0; round < 3; ++round) {
    page("typeAtEnd('x'); pressCtrl('s'); return true;");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    wait_for([&] { return std::chrono::steady_clock::now() >= until; });
    EXPECT_NE(page("return document.body.innerText.length;"), json("timed out"));
  }
}

}  // namespace
}  // namespace corvane
