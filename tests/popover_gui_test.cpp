// The popover end to end: the application in the real host on a display with the real front end,
// the dispatcher and the stand-in engine over a library home of its own. The popover lists the
// skills on disk, and its agent tiles and activation switch change the agents' links on disk.
#include <gtest/gtest.h>

#include "workspace_gui.hpp"
#include "x_input.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Prepended to every script run in the popover page.
constexpr const char* kPageHelpers = R"js(
const header = (name) =>
  [...document.querySelectorAll(".skill-row-header")].find((b) => b.querySelector(".skill-name")?.textContent === name);
const names = () => [...document.querySelectorAll(".skill-row-header .skill-name")].map((n) => n.textContent);
const tile = (label) => document.querySelector(`.agent-tile[aria-label="${label}"]`);
const control = (label) => document.querySelector(`[aria-label="${label}"]`);
const alertText = () => document.querySelector('[role="alert"]')?.textContent ?? null;
)js";

class PopoverGuiTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    sandbox_ = new test::EngineSandbox;
    home_ = sandbox_->dir() / "home";
    for (const char* name : {"release-notes", "deploy-check"}) {
      fs::create_directories(home_ + "/.agents/skills/" + name);
      test::write_file(home_ + "/.agents/skills/" + name + "/SKILL.md",
                       std::string("---\nname: ") + name + "\ndescription: About " + name + "\n---\n\n# " + name + "\n");
    }
    // Claude and Codex are set up on this computer; the other agents are not.
    fs::create_directories(home_ + "/.claude");
    fs::create_directories(home_ + "/.codex");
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
    })) << "the popover never loaded";
    ASSERT_TRUE(app_->host().show("main"));
  }
  static void TearDownTestSuite() {
    delete app_;
    (void)sandbox_->connect(/*autostart=*/false);  // the engine the page started stops with the sandbox
    for (auto it = env_.rbegin(); it != env_.rend(); ++it) delete *it;
    delete sandbox_;
  }

  // Spins the main loop until `done` holds; the limit only guards against a hang.
  static bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return test::spin_until(done, limit);
  }

  // Runs `body` as an async function in the popover page, with the helpers; its awaited result.
  static json page(const std::string& body) {
    return test::run_in_page(*app_, "main", kPageHelpers + body, std::chrono::seconds(60));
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

  static bool click(const std::string& element) {
    return page("const e = " + element + "; if (!e) return false; e.click(); return true;") == json(true);
  }

  static bool is_link(const std::string& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::symlink;
  }

  // With CORVANE_TEST_SCREENSHOTS set to a folder, keeps what the popover shows there.
  static void keep_screenshot(const std::string& name) {
    const char* dir = g_getenv("CORVANE_TEST_SCREENSHOTS");
    if (dir == nullptr) return;
    wait_for([] { return false; }, std::chrono::seconds(1));
    // From the screen, where the web view's drawing is composed into the window.
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(platform::testing::gtk_window_of(app_->host(), "main")));
    ASSERT_NE(window, nullptr);
    int x = 0, y = 0;
    gdk_window_get_origin(window, &x, &y);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, gdk_window_get_width(window),
                                                 gdk_window_get_height(window));
    ASSERT_NE(shot, nullptr);
    EXPECT_TRUE(gdk_pixbuf_save(shot, (std::string(dir) + "/" + name + ".png").c_str(), "png", nullptr, nullptr));
    g_object_unref(shot);
  }

  static inline test::EngineSandbox* sandbox_ = nullptr;
  static inline std::vector<test::ScopedEnv*> env_;
  static inline App* app_ = nullptr;
  static inline std::string home_;
};

TEST_F(PopoverGuiTest, ListsTheSkillsOnDisk) {
  ASSERT_TRUE(page_until("names().length === 2")) << shown();
  EXPECT_EQ(page("return names();"), json({"deploy-check", "release-notes"}));
  EXPECT_EQ(page("return document.querySelector('.skills-count').textContent;"), "2");
  // Nothing is linked yet: both skills read as off.
  EXPECT_EQ(page("return header('release-notes').getAttribute('aria-label');"), "release-notes, Off");
}

TEST_F(PopoverGuiTest, AnAgentTileCreatesAndRemovesThatAgentsLink) {
  ASSERT_TRUE(page_until("header('release-notes')")) << shown();
  ASSERT_TRUE(click("header('release-notes')"));
  ASSERT_TRUE(page_until("tile('release-notes, Claude: Off')")) << shown();
  // Only the agents set up here get a tile.
  EXPECT_EQ(page("return [...document.querySelectorAll('.agent-tile')].map((t) => t.getAttribute('aria-label'));"),
            json({"release-notes, Claude: Off", "release-notes, Codex: Off"}));
  const std::string claude_link = home_ + "/.claude/skills/release-notes";
  ASSERT_FALSE(is_link(claude_link));

  ASSERT_TRUE(click("tile('release-notes, Claude: Off')"));
  ASSERT_TRUE(page_until("tile('release-notes, Claude: On')")) << shown();
  EXPECT_TRUE(is_link(claude_link));
  EXPECT_EQ(fs::read_symlink(claude_link), fs::path(home_ + "/.agents/skills/release-notes"));
  EXPECT_FALSE(is_link(home_ + "/.codex/skills/release-notes"));
  EXPECT_EQ(page("return header('release-notes').getAttribute('aria-label');"), "release-notes, Claude");
  keep_screenshot("popover-claude-on");

  ASSERT_TRUE(click("tile('release-notes, Claude: On')"));
  ASSERT_TRUE(page_until("tile('release-notes, Claude: Off')")) << shown();
  EXPECT_FALSE(is_link(claude_link));
  EXPECT_FALSE(fs::exists(claude_link));
  EXPECT_EQ(page("return alertText();"), json(nullptr));
}

TEST_F(PopoverGuiTest, TheActivationSwitchTakesTheSkillAwayFromItsAgentsAndBack) {
  ASSERT_TRUE(page_until("header('deploy-check')")) << shown();
  if (page("return header('deploy-check').getAttribute('aria-expanded');") != json("true")) {
    ASSERT_TRUE(click("header('deploy-check')"));
  }
  ASSERT_TRUE(click("tile('deploy-check, Codex: Off')")) << shown();
  const std::string codex_link = home_ + "/.codex/skills/deploy-check";
  ASSERT_TRUE(page_until("tile('deploy-check, Codex: On')")) << shown();
  ASSERT_TRUE(is_link(codex_link));

  ASSERT_TRUE(click("control('deploy-check active on this computer')"));
  ASSERT_TRUE(page_until("document.body.innerText.includes('Inactive on this computer · files stay synced')")) << shown();
  EXPECT_EQ(page("return control('deploy-check active on this computer').getAttribute('aria-checked');"), "false");
  EXPECT_FALSE(is_link(codex_link));
  keep_screenshot("popover-inactive");

  ASSERT_TRUE(click("control('deploy-check active on this computer')"));
  ASSERT_TRUE(page_until("tile('deploy-check, Codex: On')")) << shown();
  EXPECT_TRUE(is_link(codex_link));
  EXPECT_EQ(page("return alertText();"), json(nullptr));
}


// A long list scrolls under the mouse wheel (through the X server, GDK and WebKit to the page), as
// the workspace's lists do.
TEST_F(PopoverGuiTest, TheWheelScrollsALongSkillList) {
  for (int i = 1; i <= 10; ++i) {
    const std::string name = "zz-scroll-" + std::to_string(i);
    fs::create_directories(home_ + "/.agents/skills/" + name);
    test::write_file(home_ + "/.agents/skills/" + name + "/SKILL.md", "---\nname: " + name + "\n---\n\n# " + name + "\n");
  }
  // This suite runs no event watcher to announce the new folders: the page loads afresh instead.
  ASSERT_EQ(page("setTimeout(() => location.reload(), 0); return true;"), json(true));
  ASSERT_TRUE(page_until("names().length === 12 && document.querySelector('.skills-list-scroll')")) << shown();
  const json middle = page(
      "const r = document.querySelector('.skills-list-scroll').getBoundingClientRect();"
      "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(platform::testing::gtk_window_of(app_->host(), "main")));
  ASSERT_NE(window, nullptr);
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  Display* display = test::x_display();
  test::pointer_to(display, x + middle[0].get<int>(), y + middle[1].get<int>());
  for (int step = 0; step < 3; ++step) test::click_button(display, 5);
  EXPECT_TRUE(page_until("document.querySelector('.skills-list-scroll').scrollTop > 0")) << shown();
}

}  // namespace
}  // namespace corvane
