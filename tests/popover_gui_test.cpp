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

  // Each test starts with the popover open: a test that clicked into it gave it the focus, and
  // the popover closes when it loses the focus again, as the pointer moves on.
  void SetUp() override {
    ASSERT_TRUE(app_->host().show("main"));
    GtkWidget* window = GTK_WIDGET(platform::testing::gtk_window_of(app_->host(), "main"));
    ASSERT_TRUE(wait_for([&] { return gtk_widget_get_mapped(window) == TRUE; }));
  }

  // Moves the pointer, through the X server, to the page's point [x, y] of the popover.
  static void pointer_to_page(const json& point) {
    const GdkRectangle frame = test::window_frame(*app_, "main");
    test::pointer_to(test::x_display(), frame.x + point[0].get<int>(), frame.y + point[1].get<int>());
  }

  // Gives the popover the keyboard focus, as the tray's click does.
  static void focus_popover() {
    ASSERT_TRUE(app_->host().show("main"));
    GtkWindow* window = platform::testing::gtk_window_of(app_->host(), "main");
    ASSERT_TRUE(wait_for([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    gtk_window_present(window);
    gdk_window_focus(gtk_widget_get_window(GTK_WIDGET(window)), GDK_CURRENT_TIME);
    ASSERT_TRUE(wait_for([&] { return app_->host().is_active("main"); })) << "the popover never took the focus";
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


// The line that names the agent under the pointer keeps its place while nothing is highlighted:
// the popover, anchored above a panel at the bottom, grew upward as it appeared and slid the tile
// from under the pointer, so a click on its middle hit whatever came there.
TEST_F(PopoverGuiTest, RestingOnATileMovesNothingAndAClickOnItsMiddleTogglesIt) {
  ASSERT_TRUE(page_until("header('release-notes')")) << shown();
  if (page("return header('release-notes').getAttribute('aria-expanded');") != json("true"))
    ASSERT_TRUE(click("header('release-notes')"));
  ASSERT_TRUE(page_until("tile('release-notes, Codex: Off')")) << shown();
  const std::string shell_height = "Math.round(document.querySelector('.popover-shell').getBoundingClientRect().height)";
  const json before = page("return " + shell_height + ";");
  const json middle = page(
      "const r = tile('release-notes, Codex: Off').getBoundingClientRect();"
      "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
  pointer_to_page(middle);
  ASSERT_TRUE(page_until("document.querySelector('.agent-readout')?.textContent === 'Codex · Off'")) << shown();
  EXPECT_EQ(page("return " + shell_height + ";"), before);
  EXPECT_EQ(page("return document.elementFromPoint(" + middle[0].dump() + ", " + middle[1].dump() +
                 ")?.closest('.agent-tile') === tile('release-notes, Codex: Off');"),
            json(true));

  test::click_button(test::x_display(), 1);
  ASSERT_TRUE(page_until("tile('release-notes, Codex: On')")) << shown();
  EXPECT_TRUE(is_link(home_ + "/.codex/skills/release-notes"));
  ASSERT_TRUE(click("tile('release-notes, Codex: On')"));
  ASSERT_TRUE(page_until("tile('release-notes, Codex: Off') && !tile('release-notes, Codex: Off').disabled")) << shown();
  // The pointer leaves the popover, as the later tests expect to find it.
  const GdkRectangle frame = test::window_frame(*app_, "main");
  test::pointer_to(test::x_display(), frame.x > 20 ? frame.x - 20 : frame.x + frame.width + 20, frame.y + 10);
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

// WebKit draws a long list's scroll bar over the list's right edge and takes the clicks there; a
// click on the right half of a row's switch scrolled the list instead of turning the skill off.
TEST_F(PopoverGuiTest, TheScrollBarLeavesTheSwitchesClear) {
  ASSERT_TRUE(page_until("names().length === 12 && document.querySelector('.skills-list-scroll')")) << shown();
  // The rows hold still under the pointer: a scroll the wheel started has come to rest.
  const std::string at_rest = R"js(await (async () => {
    const list = document.querySelector('.skills-list-scroll');
    const before = list.scrollTop;
    for (let frame = 0; frame < 6; frame += 1) await new Promise((r) => requestAnimationFrame(r));
    return list.scrollTop === before;
  })())js";
  ASSERT_TRUE(page_until(at_rest)) << shown();
  const json found = page(R"js(
const list = document.querySelector('.skills-list-scroll').getBoundingClientRect();
const inView = [...document.querySelectorAll('.skills-list-scroll [role="switch"]')].find((s) => {
  const r = s.getBoundingClientRect();
  return r.top >= list.top && r.bottom <= list.bottom && s.getAttribute('aria-checked') === 'true';
});
if (!inView) return null;
const r = inView.getBoundingClientRect();
return { label: inView.getAttribute('aria-label'), at: [Math.round(r.right - 3), Math.round(r.top + r.height / 2)] };
)js");
  ASSERT_TRUE(found.is_object()) << shown();
  const std::string the_switch = "control(" + found["label"].dump() + ")";
  pointer_to_page(found["at"]);
  test::click_button(test::x_display(), 1);
  EXPECT_TRUE(page_until(the_switch + ".getAttribute('aria-checked') === 'false'")) << found.dump();
  ASSERT_TRUE(page_until("!" + the_switch + ".disabled")) << shown();
  if (page("return " + the_switch + ".getAttribute('aria-checked');") == json("false")) {
    ASSERT_TRUE(click(the_switch));
    ASSERT_TRUE(page_until(the_switch + ".getAttribute('aria-checked') === 'true' && !" + the_switch + ".disabled"));
  }
}

// A tile is disabled while its change is saved, which took the keyboard focus from it: the next
// Tab started again at the top of the popover. (Space on a focused button is its click.)
TEST_F(PopoverGuiTest, AToggleFromTheKeyboardLeavesTheFocusOnTheTile) {
  ASSERT_TRUE(page_until("header('release-notes')")) << shown();
  if (page("return header('release-notes').getAttribute('aria-expanded');") != json("true"))
    ASSERT_TRUE(click("header('release-notes')"));
  ASSERT_TRUE(page_until("tile('release-notes, Codex: Off') && !tile('release-notes, Codex: Off').disabled")) << shown();
  for (const auto& [from, to] : {std::pair{"Off", "On"}, {"On", "Off"}}) {
    SCOPED_TRACE(to);
    const std::string before = "tile('release-notes, Codex: " + std::string(from) + "')";
    const std::string after = "tile('release-notes, Codex: " + std::string(to) + "')";
    ASSERT_EQ(page(before + ".focus(); " + before + ".click(); return true;"), json(true));
    ASSERT_TRUE(page_until(after + " && !" + after + ".disabled")) << shown();
    EXPECT_EQ(page("return document.activeElement?.getAttribute('aria-label') ?? null;"),
              json("release-notes, Codex: " + std::string(to)));
  }
  EXPECT_FALSE(is_link(home_ + "/.codex/skills/release-notes"));
  ASSERT_EQ(page("document.activeElement?.blur(); return true;"), json(true));
}

// The popover has no frame and no close button: Escape closes it.
TEST_F(PopoverGuiTest, EscapeClosesThePopover) {
  focus_popover();
  test::press_keys(test::x_display(), {XK_Escape});
  EXPECT_TRUE(wait_for([] { return !app_->host().is_visible("main"); }, std::chrono::seconds(10)));
  ASSERT_TRUE(app_->host().show("main"));
}

}  // namespace
}  // namespace corvane
