// Moving around the workspace in the real host: the application on a display with the real front
// end, the dispatcher and the stand-in engine over a library home of its own. The command palette
// opens a skill by name and reaches the removed skills, which restore into the library; back and
// forward follow the views seen.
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

std::string skill_text(const std::string& name, const std::string& description) {
  return "---\nname: " + name + "\ndescription: " + description + "\n---\n\n# " + name + "\n";
}

// Prepended to every script run in the page: the page's state as a person sees it, and keys and
// typing as the page gets them.
constexpr const char* kPageHelpers = R"js(
const editorText = () => document.querySelector(".cm-content")?.cmTile?.root?.view?.state.doc.toString() ?? null;
const buttons = (text) => [...document.querySelectorAll("button")].filter((b) => b.textContent.trim() === text);
const navButton = (name) =>
  [...document.querySelectorAll(".ws-nav-btn")].find((b) => b.querySelector(".ws-nav-name")?.textContent === name);
const activeSkill = () => document.querySelector(".ws-nav-btn--active .ws-nav-name")?.textContent ?? null;
const palette = () => document.querySelector('[aria-label="Command palette"]');
const paletteInput = () => document.querySelector(".ws-palette-input");
const paletteRows = () => [...document.querySelectorAll(".ws-palette-title")].map((row) => row.textContent);
const pageTitle = () => document.querySelector(".ws-page-title")?.textContent ?? null;
const topBar = () => document.querySelector(".ws-topbar-left")?.textContent ?? null;
const key = (key, init = {}) =>
  (document.activeElement ?? document.body).dispatchEvent(
    new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }),
  );
const typeInto = (field, text) => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, text);
  field.dispatchEvent(new Event("input", { bubbles: true }));
};
)js";

class NavigationGuiTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    sandbox_ = new test::EngineSandbox;
    home_ = sandbox_->dir() / "home";
    for (const auto& [name, description] : {std::pair{"alpha-notes", "Notes kept first"},
                                            std::pair{"release-checklist", "Steps before a release"},
                                            std::pair{"zeta-scratch", "A scratch pad"}}) {
      fs::create_directories(home_ + "/.agents/skills/" + name);
      test::write_file(home_ + "/.agents/skills/" + name + "/SKILL.md", skill_text(name, description));
    }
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

  static std::string shown() {
    return page(
               "return `page: ${document.body.innerText}\\nhistory: ${[...document.querySelectorAll('.ws-nav-history "
               "button')].map((b) => `${b.title}${b.disabled ? ' (disabled)' : ''}`).join(', ')}\\nfocus: ${document.activeElement?.outerHTML.slice(0, 120)}`;")
        .dump();
  }

  // Opens the palette with Ctrl+K, types `query` and runs the first row with Enter.
  static void run_from_palette(const std::string& query, const std::string& first_row) {
    ASSERT_EQ(page("key('k', { ctrlKey: true }); return true;"), json(true));
    ASSERT_TRUE(page_until("palette() && document.activeElement === paletteInput()")) << shown();
    ASSERT_EQ(page("typeInto(paletteInput(), " + json(query).dump() + "); return true;"), json(true));
    ASSERT_TRUE(page_until("paletteRows()[0] === " + json(first_row).dump()))
        << page("return paletteRows();").dump();
    ASSERT_EQ(page("key('Enter'); return true;"), json(true));
    ASSERT_TRUE(page_until("!palette()")) << shown();
  }

  static inline test::EngineSandbox* sandbox_ = nullptr;
  static inline std::vector<test::ScopedEnv*> env_;
  static inline App* app_ = nullptr;
  static inline std::string home_;
};

TEST_F(NavigationGuiTest, CtrlKFindsASkillByNameAndEnterOpensIt) {
  ASSERT_TRUE(page_until("activeSkill() === 'alpha-notes'")) << shown();
  run_from_palette("release", "release-checklist");
  EXPECT_TRUE(page_until("activeSkill() === 'release-checklist' && editorText()?.includes('# release-checklist')"))
      << shown();
}

TEST_F(NavigationGuiTest, BackAndForwardFollowTheViewsSeen) {
  ASSERT_TRUE(page_until("navButton('zeta-scratch')")) << shown();
  ASSERT_EQ(page("navButton('zeta-scratch').click(); return true;"), json(true));
  ASSERT_TRUE(page_until("activeSkill() === 'zeta-scratch'")) << shown();
  ASSERT_EQ(page("key(',', { ctrlKey: true }); return true;"), json(true));
  ASSERT_TRUE(page_until("topBar() && topBar().includes('Settings')")) << shown();

  ASSERT_EQ(page("key('ArrowLeft', { altKey: true }); return true;"), json(true));
  ASSERT_TRUE(page_until("activeSkill() === 'zeta-scratch'")) << shown();
  EXPECT_EQ(page("return document.querySelector('[aria-label=\"Go forward\"]')?.title;"),
            json("Forward to Settings (Alt+→)"));
  // The host's own forward event, as the window sends it for the mouse's forward button.
  app_->host().emit("workspace", "desktop:nav-forward", "null");
  ASSERT_TRUE(page_until("topBar() && topBar().includes('Settings')")) << shown();
  // Moves closer together than 90 ms are one move; a person's next click comes later than that.
  ASSERT_EQ(page("await new Promise((done) => setTimeout(done, 120)); "
                 "document.querySelector('[aria-label=\"Go back\"]').click(); return true;"),
            json(true));
  EXPECT_TRUE(page_until("activeSkill() === 'zeta-scratch'")) << shown();
}

TEST_F(NavigationGuiTest, RecentlyRemovedSkillsRestoresASkillAndOpensIt) {
  ASSERT_TRUE(page_until("navButton('zeta-scratch')")) << shown();
  const json removed = page(R"js(
    const library = await __CORVANE__.invoke("load_snapshot", { includeService: false });
    const skill = library.library.skills.find((entry) => entry.name === "zeta-scratch");
    await __CORVANE__.invoke("remove_skill", { id: skill.id });
    return true;
  )js");
  ASSERT_EQ(removed, json(true)) << removed.dump();
  ASSERT_FALSE(fs::exists(home_ + "/.agents/skills/zeta-scratch/SKILL.md"));
  // The engine reports the change; the sidebar follows.
  ASSERT_TRUE(page_until("!navButton('zeta-scratch')")) << shown();

  run_from_palette("recently removed", "Recently removed skills");
  ASSERT_TRUE(page_until("pageTitle() === 'Recently removed' && buttons('Restore').length === 1")) << shown();
  ASSERT_EQ(page("buttons('Restore')[0].click(); return true;"), json(true));
  EXPECT_TRUE(page_until("activeSkill() === 'zeta-scratch' && editorText()?.includes('# zeta-scratch')")) << shown();
  EXPECT_TRUE(fs::exists(home_ + "/.agents/skills/zeta-scratch/SKILL.md"));
}

}  // namespace
}  // namespace corvane
