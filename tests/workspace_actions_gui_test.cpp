// The workspace's actions end to end: the application in the real host on a display with the real
// front end, the dispatcher and the stand-in engine over a library home of its own. Each test acts
// as a person does, through a right-click menu or the top bar's skill actions, a prompt and a
// confirmation, and then reads the library folder on disk.
#include "lib/app.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "command_support.hpp"
#include "config/built_in.hpp"
#include "platform/host_testing.hpp"
#include "wire/profile.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSkillText =
    "---\nname: release-notes\ndescription: Notes for each release\n---\n\n# Release notes\n\nList what changed.\n";
constexpr const char* kStyleText = "---\nname: style-guide\ndescription: House style\n---\n\n# Style guide\n";
constexpr const char* kScriptText = "#!/bin/sh\necho checking\n";

// Prepended to every script run in the page: the rows, menus and dialogs as a person sees them, and
// a right click and typing as the page gets them.
constexpr const char* kPageHelpers = R"js(
const view = () => document.querySelector(".cm-content")?.cmTile?.root?.view ?? null;
const editorText = () => view()?.state.doc.toString() ?? null;
const buttons = (text) => [...document.querySelectorAll("button")].filter((b) => b.textContent.trim() === text);
const navButton = (name) =>
  [...document.querySelectorAll(".ws-nav-btn")].find((b) => b.querySelector(".ws-nav-name")?.textContent === name);
const fileRow = (path) => [...document.querySelectorAll(".ws-file-btn")].find((b) => b.title === path);
const folderRow = (path) => [...document.querySelectorAll(".ws-folder-btn")].find((b) => b.title.startsWith(path + "/ ("));
const rightClick = (element) =>
  element.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 60, clientY: 60 }));
const menuItem = (label) =>
  [...document.querySelectorAll(".ws-context-menu button, .ws-dropdown button")].find(
    (b) => b.querySelector("span")?.textContent === label);
const choose = (label) => {
  const item = menuItem(label);
  if (!item) return false;
  item.click();
  return true;
};
const promptField = () => document.querySelector("form.ws-dialog input");
const fillPrompt = (value) => {
  const field = promptField();
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, value);
  field.dispatchEvent(new Event("input", { bubbles: true }));
};
const toastText = () => document.querySelector(".ws-status-capsule")?.textContent ?? null;
const errorText = () => document.querySelector(".ws-error-bar")?.textContent ?? null;
)js";

class WorkspaceActionsGuiTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    sandbox_ = new test::EngineSandbox;
    home_ = sandbox_->dir() / "home";
    skills_ = home_ + "/.agents/skills";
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
    env_ = {new test::ScopedEnv("CORVANE_NO_AUTO_SERVICE", std::string("1")),
            new test::ScopedEnv("CORVANE_NO_AUTO_RUNTIME", std::string("1")),
            new test::ScopedEnv("CORVANE_PROFILE", std::nullopt),
            new test::ScopedEnv("CORVANE_PROFILE_DIR", sandbox_->options.state_dir),
            new test::ScopedEnv("CORVANE_LIBRARY_HOME", home_)};
    RpcOptions options = derive_options(process_env());
    ASSERT_EQ(options.library_home, home_);
    sandbox_->options = options;
    auto built = App::build(options, config::built_in_config());
    ASSERT_TRUE(built) << built.error();
    app_ = std::move(built).value().release();
    if (g_getenv("CORVANE_TEST_CONSOLE") != nullptr) platform::testing::echo_console(app_->host());
    ASSERT_TRUE(wait_for([&] {
      return page("return typeof window.__CORVANE__ === 'object' && document.readyState === 'complete';") == json(true);
    })) << "the workspace never loaded";
    app_->setup(Launch{/*at_login=*/false});
  }
  static void TearDownTestSuite() {
    delete app_;
    (void)sandbox_->connect(/*autostart=*/false);  // the engine the page started stops with the sandbox
    for (auto it = env_.rbegin(); it != env_.rend(); ++it) delete *it;
    delete sandbox_;
  }

  // Spins the main loop until `done` holds; the limit only guards against a hang.
  static bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return done();
  }

  // Runs `body` as an async function in the workspace page, with the helpers; its awaited result.
  static json page(const std::string& body) {
    std::optional<platform::testing::ScriptResult> result;
    platform::testing::evaluate(app_->host(), "workspace", kPageHelpers + body,
                                [&result](platform::testing::ScriptResult r) { result = r; });
    if (!wait_for([&] { return result.has_value(); })) return "timed out";
    if (!result->ok) return "script failed: " + result->value;
    return json::parse(result->value, nullptr, false);
  }

  // Asks the page until `condition` (a JavaScript expression) holds, at most every 25 ms.
  static bool page_until(const std::string& condition) {
    auto next = std::chrono::steady_clock::now();
    bool held = false;
    return wait_for([&] {
      if (held || std::chrono::steady_clock::now() < next) return held;
      next = std::chrono::steady_clock::now() + std::chrono::milliseconds(25);
      return held = page("return Boolean(" + condition + ");") == json(true);
    });
  }

  static std::string shown() { return page("return document.body.innerText;").dump(); }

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

  // Right-clicks `target` (a JavaScript expression for an element) and chooses `entry` in its menu.
  static void menu(const std::string& target, const std::string& entry) {
    ASSERT_TRUE(page_until(target)) << shown();
    ASSERT_EQ(page("rightClick(" + target + "); return true;"), json(true));
    ASSERT_TRUE(page_until("menuItem(" + json(entry).dump() + ")")) << shown();
    ASSERT_EQ(page("return choose(" + json(entry).dump() + ");"), json(true));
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

  // Saves what the window shows for a person to look at, once the web view has drawn the latest state.
  static void picture(const std::string& png) {
    const auto drawn = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    wait_for([&] { return std::chrono::steady_clock::now() >= drawn; });
    EXPECT_TRUE(platform::testing::save_snapshot(app_->host(), "workspace", png));
  }

  static void confirm(const std::string& button) {
    ASSERT_TRUE(page_until("buttons(" + json(button).dump() + ").length === 1")) << shown();
    ASSERT_EQ(page("buttons(" + json(button).dump() + ")[0].click(); return true;"), json(true));
  }

  static inline test::EngineSandbox* sandbox_ = nullptr;
  static inline std::vector<test::ScopedEnv*> env_;
  static inline App* app_ = nullptr;
  static inline std::string home_;
  static inline std::string skills_;
};

TEST_F(WorkspaceActionsGuiTest, NewFileFromTheSkillMenuIsWrittenWithItsHeadingAndOpens) {
  open_skill("release-notes");
  menu("navButton('release-notes')", "New file…");
  answer_prompt("references/checklist.md", "Create file");
  ASSERT_TRUE(appears("release-notes/references/checklist.md"));
  EXPECT_EQ(test::read_file(skills_ + "/release-notes/references/checklist.md"), "# references/checklist\n");
  EXPECT_TRUE(page_until("editorText() === '# references/checklist\\n'")) << shown();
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
