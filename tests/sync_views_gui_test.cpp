// The sync views end to end: the application in the real host on a display with the real front
// end, its stand-in engine ("desk") and a second engine ("laptop") on the same account store, two
// computers on one account. A conflict made by editing one skill on both is settled in the
// conflict review, and the version history restores and removes synced versions; each is then
// read on disk and from the engine.
#include <gtest/gtest.h>

#include "engine_sign_in.hpp"
#include "workspace_gui.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

std::string skill_md(const std::string& name, const std::string& body) {
  return "---\nname: " + name + "\ndescription: Checks lint\n---\n\n" + body + "\n";
}

// A computer on the account as the test drives it: its engine, over the protocol.
using Computer = test::EngineCalls;

class SyncViewsGuiTest : public test::WorkspaceGui<SyncViewsGuiTest> {
 public:
  static void lay_out(const std::string& home) { fs::create_directories(home + "/.claude"); }

  // The views' parts as a person sees them.
  static std::string page_helpers() {
    return R"js(
const press = (text, within = document) => {
  const button = [...within.querySelectorAll("button")].find((b) => b.textContent.trim() === text || b.getAttribute("aria-label") === text);
  if (!button || button.disabled) return false;
  button.click();
  return true;
};
const dialog = (label) => document.querySelector(`[role=dialog][aria-label="${label}"]`);
const rows = (selector, within = document) => [...within.querySelectorAll(selector)].map((row) => row.textContent);
const rail = (list) => [...document.querySelectorAll(`ul[aria-label="${list}"] .sv-rail-row`)];
)js";
  }

  static void SetUpTestSuite() {
    WorkspaceGui::SetUpTestSuite();
    if (HasFatalFailure()) return;
    // This computer ("desk") is the application's engine; the sandbox's account store is shared by
    // every profile it starts, so a second profile is a second computer on the same account.
    desk_ = new Computer;
    desk_->name = "desk";
    auto desk = sandbox_->connect(true);
    ASSERT_TRUE(desk) << desk.error().describe();
    desk_->conn.emplace(std::move(desk).value());

    laptop_ = new Computer;
    laptop_->name = "laptop";
    RpcOptions options = sandbox_->options;
    options.profile = "laptop";
    options.state_dir = sandbox_->dir() / "laptop-state";
    options.library_home = sandbox_->dir() / "laptop-home";
    fs::create_directories(fs::path(*options.library_home) / ".claude");
    auto laptop = connect_engine(options, true);
    ASSERT_TRUE(laptop) << laptop.error().describe();
    sandbox_->pids.push_back(laptop->welcome.host_pid);
    laptop_->conn.emplace(std::move(laptop).value());

    test::sign_in(*desk_->conn, desk_->name, test::sign_in(*laptop_->conn, laptop_->name));
  }
  static void TearDownTestSuite() {
    delete desk_;
    desk_ = nullptr;
    delete laptop_;
    laptop_ = nullptr;
    WorkspaceGui::TearDownTestSuite();
  }

  static std::string desk_text(const std::string& folder) {
    const std::string path = home_ + "/.agents/skills/" + folder + "/SKILL.md";
    return fs::exists(path) ? test::read_file(path) : std::string();
  }

  // Creates a skill on `c` and sends it to the account; its account id.
  static std::string enroll(Computer& c, const std::string& name, const std::string& body) {
    const std::string id = c.ok("library.create", {{"name", name}, {"text", skill_md(name, body)}, {"agents", {"claude"}}})["id"];
    json review = c.ok("review.enroll", {{"localId", id}});
    return c.ok("operation.apply", {{"reviewToken", review["reviewToken"]}})["skillId"];
  }
  static std::string local_id(Computer& c, const std::string& folder) {
    const json listed = c.ok("library.list");  // held: the loop reads into it
    for (auto& s : listed["skills"])
      if (s["installName"] == folder) return s["id"];
    return "";
  }
  static void save(Computer& c, const std::string& folder, const std::string& text) {
    const std::string id = local_id(c, folder);
    const std::string revision = c.ok("library.read", {{"id", id}})["revision"];
    c.ok("library.save", {{"id", id}, {"text", text}, {"expectedRevision", revision}});
  }

  // One skill on both computers, edited on both before either synced: a conflict on the desk.
  static std::string make_conflict(const std::string& name) {
    const std::string skill_id = enroll(*laptop_, name, "first");
    desk_->ok("sync.once");
    save(*laptop_, name, skill_md(name, "from the laptop"));
    save(*desk_, name, skill_md(name, "from the desk"));
    laptop_->ok("sync.once");
    desk_->ok("sync.once");
    return skill_id;
  }

  // Opens a skill's version history through the top bar's skill actions.
  static void open_history(const std::string& name) {
    const std::string quoted = json(name).dump();
    ASSERT_TRUE(page_until("navButton(" + quoted + ")")) << shown();
    ASSERT_EQ(page("navButton(" + quoted + ").click(); return true;"), json(true));
    ASSERT_TRUE(page_until("(topBarTitle() ?? '').startsWith(" + quoted + ")")) << shown();
    ASSERT_EQ(page("return press('Skill actions');"), json(true));
    ASSERT_TRUE(page_until("menuItem('Version history')")) << shown();
    ASSERT_EQ(page("return choose('Version history');"), json(true));
    ASSERT_TRUE(page_until("document.querySelector('[aria-label=\"Version history for " + name + "\"]')")) << shown();
  }

  static inline Computer* desk_ = nullptr;
  static inline Computer* laptop_ = nullptr;
};

TEST_F(SyncViewsGuiTest, AConflictIsSettledWithTheAccountVersion) {
  const std::string skill_id = make_conflict("lint-helper");
  ASSERT_EQ(desk_->ok("sync.conflicts", {{"skillId", skill_id}})["conflicts"].size(), 1u);

  // The notice bar names the conflict; its Resolve opens the review with both texts.
  ASSERT_TRUE(page_until("buttons('Resolve').length === 1")) << shown();
  ASSERT_EQ(page("buttons('Resolve')[0].click(); return true;"), json(true));
  const std::string review = "dialog('Review conflict for lint-helper')";
  ASSERT_TRUE(page_until(review + "?.querySelector('.sv-diff-row--removed')")) << shown();
  EXPECT_EQ(page("return rows('.sv-diff-row--removed .sv-diff-text', " + review + ");"), json({"from the laptop"}));
  EXPECT_EQ(page("return rows('.sv-diff-row--added .sv-diff-text', " + review + ");"), json({"from the desk"}));
  picture("sync-views-conflict.png");

  ASSERT_EQ(page("return press('Use account version', " + review + ");"), json(true));
  EXPECT_TRUE(wait_for([] { return desk_text("lint-helper") == skill_md("lint-helper", "from the laptop"); }))
      << desk_text("lint-helper");
  EXPECT_TRUE(page_until("!" + review)) << shown();
  EXPECT_TRUE(page_until("toastText().includes('Updated lint-helper to the account version.')")) << shown();
  EXPECT_EQ(desk_->ok("sync.conflicts", {{"skillId", skill_id}})["conflicts"], json::array());
  EXPECT_TRUE(page_until("buttons('Resolve').length === 0")) << shown();
}

TEST_F(SyncViewsGuiTest, TheHistoryRestoresAnOlderSyncedVersionAndRemovesAnother) {
  // Three synced versions and, from the saves, local saves.
  const std::string skill_id = enroll(*desk_, "notes-skill", "version one");
  save(*desk_, "notes-skill", skill_md("notes-skill", "version two"));
  desk_->ok("sync.once");
  save(*desk_, "notes-skill", skill_md("notes-skill", "version three"));
  desk_->ok("sync.once");
  const std::size_t versions = desk_->ok("sync.history", {{"skillId", skill_id}})["revisions"].size();
  ASSERT_EQ(versions, 3u);

  open_history("notes-skill");
  ASSERT_TRUE(page_until("rail('Synced versions').length === 3 && rail('Local saves').length > 0")) << shown();
  // The oldest synced version, compared with this computer's copy.
  ASSERT_EQ(page("rail('Synced versions')[2].click(); return true;"), json(true));
  ASSERT_TRUE(page_until("rows('.sv-diff-row--removed .sv-diff-text').includes('version one')")) << shown();
  picture("sync-views-history.png");
  ASSERT_TRUE(page_until("press('Restore version…')")) << shown();
  ASSERT_EQ(page("return press('Restore version');"), json(true));
  EXPECT_TRUE(wait_for([] { return desk_text("notes-skill") == skill_md("notes-skill", "version one"); }))
      << desk_text("notes-skill");
  EXPECT_TRUE(page_until("toastText().includes('Restoring synced version…')")) << shown();
  EXPECT_EQ(desk_->ok("sync.history", {{"skillId", skill_id}})["revisions"].size(), versions + 1);

  // Removing a version that is not current: gone from the rail and from the account.
  open_history("notes-skill");
  ASSERT_TRUE(page_until("rail('Synced versions').length === 4")) << shown();
  // Each step pressed once it is there and enabled. The page may still be comparing the version,
  // and a comparison taken again (the restore's sync reloads the skill) closes the menu: a person
  // opens it again.
  const std::string next_step =
      "press('Remove for good') || press('Remove version for good…') ||"
      " (document.querySelector('[aria-label=\"Version actions\"]')?.getAttribute('aria-expanded') !== 'true' &&"
      "  press('Version actions'))";
  EXPECT_TRUE(page_until("rail('Synced versions').length === 3 || (" + next_step + ") && false")) << shown();
  EXPECT_EQ(desk_->ok("sync.history", {{"skillId", skill_id}})["revisions"].size(), versions);
  EXPECT_EQ(desk_text("notes-skill"), skill_md("notes-skill", "version one"));
}

TEST_F(SyncViewsGuiTest, StartingToSyncASkillWithATokenShowsTheFindingFirst) {
  const std::string token = "ghp_" + std::string(36, 'a');
  desk_->ok("library.create", {{"name", "deploy-notes"}, {"text", skill_md("deploy-notes", "token: " + token)}, {"agents", {"claude"}}});
  menu("navButton('deploy-notes')", "Sync to account…");
  const std::string review = "dialog('Sync deploy-notes to your account')";
  ASSERT_TRUE(page_until(review + "?.textContent.includes('Possible sensitive content found')")) << shown();
  EXPECT_EQ(page("return " + review + ".textContent.includes('SKILL.md:6 — Looks like a GitHub token');"), json(true)) << shown();
  ASSERT_EQ(page("return press('Sync anyway', " + review + ");"), json(true));
  EXPECT_TRUE(page_until("!" + review)) << shown();
  EXPECT_TRUE(page_until("(toastText() ?? '').includes('Syncing to account')")) << shown();
  EXPECT_TRUE(wait_for([] {
    const json listed = desk_->ok("library.list");
    for (auto& s : listed["skills"])
      if (s["installName"] == "deploy-notes") return s.value("cloudSkillId", json()).is_string();
    return false;
  }));
}

TEST_F(SyncViewsGuiTest, ARepositoryLinkedConflictTakesTheRepositoryVersion) {
  const std::string skill_id = make_conflict("repo-skill");
  const json conflicts = desk_->ok("sync.conflicts", {{"skillId", skill_id}})["conflicts"];
  ASSERT_EQ(conflicts.size(), 1u);
  // The stand-in engine links no skill to a repository: its review of this conflict is scripted with a link.
  const json review = {{"reviewToken", "scripted-review"},
                       {"kind", "conflict"},
                       {"skillId", skill_id},
                       {"conflictId", conflicts[0]["conflictId"]},
                       {"canUseAccount", true},
                       {"link", {{"repository", "https://github.com/corvane-tests/repo-skill"}}},
                       {"changes", {{{"path", "SKILL.md"}, {"change", "changed"}}}}};
  test::write_file(faults_file(), json{{"rules", {{{"method", "review.conflict"}, {"times", 1},
                                              {"frames", {{{"id", "$id"}, {"result", review}}}}}}}}.dump());

  ASSERT_TRUE(page_until("buttons('Resolve').length === 1")) << shown();
  ASSERT_EQ(page("buttons('Resolve')[0].click(); return true;"), json(true));
  const std::string dialog = "dialog('Review conflict for repo-skill')";
  ASSERT_TRUE(page_until(dialog + "?.textContent.includes('This skill is synced one-way from its GitHub repository.')")) << shown();
  ASSERT_TRUE(page_until(dialog + ".querySelector('.ws-dialog-actions')")) << shown();
  EXPECT_EQ(page("return rows('.ws-dialog-actions button', " + dialog + ");"), json({"Decide later", "Use repository version"}));
  ASSERT_EQ(page("return press('Use repository version', " + dialog + ");"), json(true));
  EXPECT_TRUE(wait_for([] { return desk_text("repo-skill") == skill_md("repo-skill", "from the laptop"); }))
      << desk_text("repo-skill");
  EXPECT_TRUE(page_until("(toastText() ?? '').includes('Now using the synced version of repo-skill.')")) << shown();
  EXPECT_EQ(desk_->ok("sync.conflicts", {{"skillId", skill_id}})["conflicts"], json::array());
}

}  // namespace
}  // namespace corvane
