// Moving around the workspace in the real host: the application on a display with the real front
// end, the dispatcher and the stand-in engine over a library home of its own. The command palette
// opens a skill by name and reaches the removed skills, which restore into the library; back and
// forward follow the views seen.
#include <gtest/gtest.h>

#include "workspace_gui.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class NavigationGuiTest : public test::WorkspaceGui<NavigationGuiTest> {
 public:
  static void lay_out(const std::string& home) {
    for (const auto& [name, description] : {std::pair{"alpha-notes", "Notes kept first"},
                                            std::pair{"release-checklist", "Steps before a release"},
                                            std::pair{"zeta-scratch", "A scratch pad"}}) {
      fs::create_directories(home + "/.agents/skills/" + name);
      test::write_file(home + "/.agents/skills/" + name + "/SKILL.md", test::skill_md(name, description));
    }
  }

  // The palette and the top bar as a person sees them.
  static std::string page_helpers() {
    return R"js(
const palette = () => document.querySelector('[aria-label="Command palette"]');
const paletteInput = () => document.querySelector(".ws-palette-input");
const paletteRows = () => [...document.querySelectorAll(".ws-palette-title")].map((row) => row.textContent);
const topBar = () => document.querySelector(".ws-topbar-left")?.textContent ?? null;
)js";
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
