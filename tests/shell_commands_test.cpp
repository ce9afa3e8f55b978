// The window commands that run at once, through the dispatcher, against a desktop that records
// what they did.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "command_support.hpp"
#include "commands/drafts.hpp"

namespace corvane {
namespace {

using Log = std::vector<std::string>;

// GoogleTest builds a new fixture for each test, so no log or draft carries over. Members are
// built in declaration order and destroyed in reverse: dir must stay above bench, whose options
// read it.
class ShellCommands : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::CommandBench bench{commands::build_command_table(), [this] {
                             RpcOptions o;
                             o.profile = "default";
                             o.state_dir = dir / "state";
                             o.runtime_dir = dir / "run";
                             return o;
                           }()};
};

// The log is compared whole and in order: the popover is hidden before the workspace is shown, and
// the event comes before the answer. A null skillId counts as absent, while an empty one counts as
// given and is still sent.
TEST_F(ShellCommands, OpenWorkspaceHidesThePopoverAndNamesTheSkillWhenGiven) {
  const struct {
    const char* args;
    Log want;
  } cases[] = {
      {R"({})", {"hide main", "show workspace", "answer ok"}},
      {R"({"skillId": null})", {"hide main", "show workspace", "answer ok"}},
      {R"({"skillId": ""})",
       {"hide main", "show workspace", R"(event corvane://open-skill {"skillId":""})", "answer ok"}},
      {R"({"skillId": "s-1"})",
       {"hide main", "show workspace", R"(event corvane://open-skill {"skillId":"s-1"})", "answer ok"}},
  };
  for (const auto& c : cases) {
    bench.shell.clear();
    auto answer = bench.call_text("open_workspace", c.args, "main");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok) << answer->text;
    EXPECT_EQ(answer->text, "null");
    EXPECT_EQ(bench.shell.log(), c.want) << c.args;
  }
}

TEST_F(ShellCommands, OpenWorkspaceWithoutTheWindowFailsAndEmitsNothing) {
  // The recorder logs the attempt to show the workspace even when there is none. What must be
  // missing is the event. The popover is hidden by then and is not shown again.
  bench.shell.has_workspace = false;
  auto answer = bench.call("open_workspace", {{"skillId", "s-1"}});
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->text, "Workspace window is not available.");
  EXPECT_EQ(bench.shell.log(), (Log{"hide main", "show workspace", "answer error"}));
}

// The width stays 344 and the height is kept within 160 to 640: 100 becomes 160, 900 becomes 640
// and 420 passes unchanged. The largest 32-bit unsigned value shows that the height is not taken
// as signed on the way, which would make it -1 and give 160.
TEST_F(ShellCommands, ResizePopoverClampsTheHeightAndReplacesFromTheStoredAnchor) {
  const struct {
    std::uint32_t height;
    commands::PopoverAnchor anchor;
    Log want;
  } cases[] = {
      {100, commands::AnchorNotPlaced{}, {"resize main 344x160", "place main not placed", "answer ok"}},
      {900, commands::AnchorDefault{}, {"resize main 344x640", "place main default", "answer ok"}},
      {4294967295u, commands::AnchorDefault{}, {"resize main 344x640", "place main default", "answer ok"}},
      {420, commands::AnchorUnderIcon{1000, 0, 24},
       {"resize main 344x420", "place main under the icon 1000,0,24", "answer ok"}},
      {420, commands::AnchorAtPoint{1257, 786},
       {"resize main 344x420", "place main at the point 1257,786", "answer ok"}},
  };
  for (const auto& c : cases) {
    bench.shell.clear();
    // The arguments carry only a height. The position comes from the anchor stored here, and
    // placing must follow resizing.
    bench.shell.focus.set_anchor(c.anchor);
    auto answer = bench.call("resize_popover", {{"height", c.height}}, "main");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, "null");
    EXPECT_EQ(bench.shell.log(), c.want) << c.height;
  }
}

TEST_F(ShellCommands, ResizePopoverRefusals) {
  // A window that cannot be resized stops the command before placement: the log has the attempted
  // resize and no place line.
  bench.shell.can_resize = false;
  auto failed = bench.call("resize_popover", {{"height", 300}}, "main");
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->ok);
  EXPECT_EQ(failed->text, "Corvane couldn't resize the window.");
  EXPECT_EQ(bench.shell.log(), (Log{"resize main 344x300", "answer error"}));

  const struct {
    const char* args;
    const char* want;
  } bad[] = {
      {R"({})", "command resize_popover missing required key height"},
      {R"({"height": -1})", nullptr},
      {R"({"height": "300"})", nullptr},
  };
  for (const auto& c : bad) {
    bench.shell.clear();
    auto answer = bench.call_text("resize_popover", c.args, "main");
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok) << c.args;
    if (c.want != nullptr) {
      EXPECT_EQ(answer->text, c.want);
    }
    EXPECT_EQ(bench.shell.log(), (Log{"answer error"})) << c.args;  // nothing was touched
  }
}

// The answer is still recorded after the quit request, so asking the loop to end must not cut off
// the reply.
TEST_F(ShellCommands, QuitAsksTheLoopToEnd) {
  auto answer = bench.call("quit_app");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, "null");
  EXPECT_EQ(bench.shell.log(), (Log{"quit", "answer ok"}));
}

// The fallback ends the whole process, so it runs in a child started by the death test. The
// threadsafe style runs the test binary again for that child instead of carrying on from a bare
// fork, which matters once threads exist. If the call returned, the child would exit with 3, not
// 0.
TEST(ShellCommandsDeath, QuitEndsTheProcessWithStatusZeroWhenTheLoopCannotBeAsked) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test::TempDir dir;
        RpcOptions o;
        o.profile = "default";
        o.state_dir = dir / "state";
        test::CommandBench bench(commands::build_command_table(), o);
        bench.shell.can_quit = false;
        (void)bench.call("quit_app");
        std::exit(3);  // not reached
      },
      ::testing::ExitedWithCode(0), "");
}

// Drafts kept through the commands as the workspace keeps them: one per document, the latest text,
// gone once removed, and a store that cannot be read is an empty one, never a failure to start.
TEST_F(ShellCommands, KeptDraftsHoldTheLatestTextOfEachDocument) {
  // The steps build on one store, so their order matters. A draft is identified by skillId and
  // path together, and keeping one again moves it to the end: after the third step notes.md comes
  // before SKILL.md. A null or absent text removes the draft, and for s-2, which has none, that
  // succeeds and changes nothing.
  const struct {
    json keep;
    json want;  // every kept draft after it
  } steps[] = {
      {{{"skillId", "s-1"}, {"path", "SKILL.md"}, {"text", "first"}},
       json::array({{{"skillId", "s-1"}, {"path", "SKILL.md"}, {"text", "first"}}})},
      {{{"skillId", "s-1"}, {"path", "notes.md"}, {"text", "notes \u00e9"}},
       json::array({{{"skillId", "s-1"}, {"path", "SKILL.md"}, {"text", "first"}},
                    {{"skillId", "s-1"}, {"path", "notes.md"}, {"text", "notes \u00e9"}}})},
      {{{"skillId", "s-1"}, {"path", "SKILL.md"}, {"text", "second"}},
       json::array({{{"skillId", "s-1"}, {"path", "notes.md"}, {"text", "notes \u00e9"}},
                    {{"skillId", "s-1"}, {"path", "SKILL.md"}, {"text", "second"}}})},
      {{{"skillId", "s-1"}, {"path", "notes.md"}, {"text", nullptr}},
       json::array({{{"skillId", "s-1"}, {"path", "SKILL.md"}, {"text", "second"}}})},
      {{{"skillId", "s-2"}, {"path", "SKILL.md"}}, json::array({{{"skillId", "s-1"}, {"path", "SKILL.md"}, {"text", "second"}}})},
  };
  for (const auto& step : steps) {
    auto kept = bench.call("keep_draft", step.keep);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->ok) << kept->text;
    auto listed = bench.call("kept_drafts", json::object());
    ASSERT_TRUE(listed);
    EXPECT_EQ(json::parse(listed->text), step.want) << step.keep;
  }
  // Only the user may read what they typed.
  struct stat st {};
  ASSERT_EQ(::stat(join_path(dir / "state", commands::kKeptDraftsFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The file is cut off in the middle of a record. Listing must then answer with an empty list,
  // and the next draft must still be accepted, so a damaged file does not block new ones.
  test::write_file(join_path(dir / "state", commands::kKeptDraftsFile), "{\"drafts\": [{\"skillId\": \"s-1\", \"path\": ");
  auto listed = bench.call("kept_drafts", json::object());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->text, "[]");
  auto kept = bench.call("keep_draft", {{"skillId", "s-3"}, {"path", "SKILL.md"}, {"text", "after"}});
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->ok) << kept->text;
}

}  // namespace
}  // namespace corvane
