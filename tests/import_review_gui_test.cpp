// Import reviews in the real host against the stand-in engine, signed in with the permissions to
// create and edit groups: a skill folder holding a made-up GitHub token is held back from a group
// until the person ticks the consent, and the public catalogue's releases are previewed and added,
// one of them paused by the engine while it checks the files.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_sign_in.hpp"
#include "loopback_http.hpp"
#include "rpc/request.hpp"
#include "workspace_gui.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::ask;

// Made up, in the shape of a personal access token, so that the engine's secret check finds it.
constexpr const char* kFakeToken = "ghp_Zq4Ktd7Wm2Rx8Nv3Lp6Hs1Jy5Bc9Fg0Ae7Uw";
// How long the engine pauses its check of the paused release after the first file.
constexpr int kPauseMs = 3000;

class ImportReviewGui : public test::WorkspaceGui<ImportReviewGui> {
 public:
  static fs::path outside() { return fs::path(home_).parent_path(); }

  static void lay_out(const std::string& home) {
    fs::create_directories(home + "/.claude");
    const fs::path around = fs::path(home).parent_path();
    // A skill folder on the person's disk whose settings file holds a token.
    const fs::path skill = around / "incoming" / "deploy-notes";
    fs::create_directories(skill / "config");
    test::write_file((skill / "SKILL.md").string(), test::skill_md("deploy-notes", "How we deploy", "\nRead config/ci.env first.\n"));
    test::write_file((skill / "config" / "ci.env").string(), std::string("REGION=eu-west\nGITHUB_TOKEN=") + kFakeToken + "\n");

    // The public catalogue: one release checked at once, one that the engine checks a file at a
    // time with a pause after each.
    const fs::path catalogue = around / "catalogue";
    fs::create_directories(catalogue / "releases" / "changelog");
    test::write_file((catalogue / "releases" / "changelog" / "SKILL.md").string(),
                     test::skill_md("changelog-writer", "Write the changelog from merged work"));
    fs::create_directories(catalogue / "releases" / "incident");
    test::write_file((catalogue / "releases" / "incident" / "SKILL.md").string(),
                     test::skill_md("incident-review", "Run a blameless incident review", "\nStart from the timeline.\n"));
    test::write_file((catalogue / "releases" / "incident" / "timeline.md").string(), "# Timeline\n\nWhat happened, when.\n");
    const json publisher = {{"displayName", "Ada Lovelace"}, {"profileUrl", "https://corvane.test/u/ada"}};
    const json items = json::array({
        {{"publicationId", "pub-changelog"}, {"releaseId", "rel-changelog-1"}, {"title", "Changelog Writer"},
         {"summary", "Changelogs from merged work"}, {"license", "MIT"}, {"publisher", publisher},
         {"publishedAt", "2026-11-02"}, {"slug", "changelog-writer"}, {"folder", "releases/changelog"}},
        {{"publicationId", "pub-incident"}, {"releaseId", "rel-incident-3"}, {"title", "Incident Review"},
         {"summary", "Blameless reviews after an outage"}, {"license", "MIT"}, {"publisher", publisher},
         {"publishedAt", "2026-12-01"}, {"slug", "incident-review"}, {"folder", "releases/incident"},
         {"filesPerPoll", 1}, {"pauseMs", kPauseMs}},
    });
    test::write_file((catalogue / "catalogue.json").string(), json{{"items", items}}.dump());
  }

  static test::EnvList extra_env() {
    // The chooser itself, not a desktop portal; the size it remembers stays in memory.
    return {{"GTK_USE_PORTAL", "0"},
            {"GSETTINGS_BACKEND", "memory"},
            {"CORVANE_PUBLIC_CATALOGUE", (outside() / "catalogue").string()}};
  }

  // Signed in, with both group permissions approved on the engine's pages as a person approves
  // them in the browser, and one group of ours.
  static void SetUpTestSuite() {
    WorkspaceGui::SetUpTestSuite();
    if (::testing::Test::HasFatalFailure()) return;
    auto conn = sandbox_->connect();
    ASSERT_TRUE(conn) << conn.error().describe();
    test::sign_in(*conn, "Ada");
    for (const char* grant : {"groupManagement", "groupEditing"}) test::approve_grant(*conn, grant);
    if (::testing::Test::HasFailure()) return;
    group_id_ = ask(*conn, "groups.create", {{"name", "Platform"}, {"visibility", "private"}, {"follow", true}})["group"]["groupId"];
    ASSERT_FALSE(group_id_.empty());
  }

  static std::string page_helpers() {
    return R"js(
const heading = () => document.querySelector(".ws-add-header h1")?.textContent ?? null;
const pageTab = () => document.querySelector(".ws-topbar-tab")?.textContent ?? null;
const reviewConfirm = () => [...document.querySelectorAll(".il-footer-buttons > button.ws-button--primary")].pop() ?? null;
const consentBox = () => document.querySelector(".ws-sensitive-consent input");
const sensitive = () => document.querySelector(".ws-sensitive")?.innerText ?? null;
const destinationItem = (name) =>
  [...document.querySelectorAll('.ws-destination-menu [role="menuitemradio"]')].find(
    (b) => b.querySelector(".ws-destination-item-name")?.textContent === name);
const communityItem = (title) =>
  [...document.querySelectorAll(".ws-community-item")].find((b) => b.querySelector("strong")?.textContent === title);
const reviewFiles = () => [...document.querySelectorAll('[aria-label="Files in this skill"] button')].map((b) => b.textContent.trim());
)js";
  }

  static std::string skills() { return home_ + "/.agents/skills"; }

  static void open_add_skill() {
    ASSERT_TRUE(page_until("document.querySelector('.ws-new-skill')")) << shown();
    ASSERT_EQ(page("document.querySelector('.ws-new-skill').click(); return true;"), json(true));
    ASSERT_TRUE(page_until("heading() === 'Add a skill'")) << shown();
  }

  // "Choose folder…", then `folder` chosen in the GTK chooser as a person chooses it.
  static void choose_folder(const std::string& folder) {
    click_button("Choose folder…");
    GtkWidget* window = nullptr;
    ASSERT_TRUE(wait_for([&] { return (window = shown_chooser()) != nullptr; })) << shown();
    auto* files = GTK_FILE_CHOOSER(window);
    gtk_file_chooser_set_current_folder(files, fs::path(folder).parent_path().c_str());
    // The folder loads in the background; selecting waits for it.
    ASSERT_TRUE(wait_for([&] {
      gtk_file_chooser_select_filename(files, folder.c_str());
      gchar* chosen = gtk_file_chooser_get_filename(files);
      const bool selected = chosen != nullptr && folder == chosen;
      g_free(chosen);
      return selected;
    }));
    gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_ACCEPT);
  }

  static GtkWidget* shown_chooser() {
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* w = all; w; w = w->next)
      if (GTK_IS_FILE_CHOOSER(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) found = GTK_WIDGET(w->data);
    g_list_free(all);
    return found;
  }

  // The install names of the skills of our group, as the engine lists them.
  static std::vector<std::string> group_skills() {
    std::vector<std::string> names;
    auto conn = sandbox_->connect(/*autostart=*/false);
    if (!conn) return names;
    json follows = ask(*conn, "groups.follows");
    for (const auto& group : follows.value("groups", json::array()))
      if (group.value("groupId", "") == group_id_)
        for (const auto& skill : group.value("skills", json::array())) names.push_back(skill.value("installName", ""));
    return names;
  }

  static void picture_as(const std::string& name) { picture((outside() / name).string()); }

  static inline std::string group_id_;
};

TEST_F(ImportReviewGui, AFakeTokenBlocksAGroupImportUntilConsent) {
  open_add_skill();
  choose_folder(fs::weakly_canonical(outside() / "incoming" / "deploy-notes").string());

  // The review names the finding; into the personal library it would not need consent.
  ASSERT_TRUE(page_until("reviewConfirm()?.textContent === 'Add deploy-notes'")) << shown();
  EXPECT_TRUE(page_until("pageTab() === 'Preview skill'")) << page("return pageTab();");
  ASSERT_TRUE(page_until("sensitive()?.includes('Possible secret detected (1 finding)')")) << shown();
  const json finding = page("return sensitive();");
  EXPECT_NE(finding.get<std::string>().find("config/ci.env:2 looks like GitHub token"), std::string::npos) << finding;
  EXPECT_EQ(finding.get<std::string>().find(kFakeToken), std::string::npos) << "the token shown in full: " << finding;
  EXPECT_EQ(page("return consentBox() === null;"), json(true));

  // Into the group: blocked until the person says they checked the files.
  ASSERT_TRUE(page_until("document.querySelector('.ws-destination-trigger')")) << shown();
  ASSERT_EQ(page("document.querySelector('.ws-destination-trigger').click(); return true;"), json(true));
  ASSERT_TRUE(page_until("destinationItem('Platform')")) << shown();
  ASSERT_EQ(page("destinationItem('Platform').click(); return true;"), json(true));
  ASSERT_TRUE(page_until("consentBox() && !consentBox().checked")) << shown();
  EXPECT_EQ(page("return document.querySelector('.ws-sensitive-consent').textContent.trim();"),
            json("I checked these files — upload anyway"));
  ASSERT_TRUE(page_until("reviewConfirm()?.textContent.includes('Platform') && reviewConfirm().disabled")) << shown();
  picture_as("consent-blocked.png");
  EXPECT_TRUE(group_skills().empty());

  ASSERT_EQ(page("consentBox().click(); return consentBox().checked;"), json(true));
  ASSERT_TRUE(page_until("!reviewConfirm().disabled")) << shown();
  picture_as("consent-given.png");
  ASSERT_EQ(page("reviewConfirm().click(); return true;"), json(true));

  // The group skill opens; the engine holds it in the group, not in the personal library.
  ASSERT_TRUE(page_until("topBarTitle() === 'deploy-notes' && editorText()?.includes('Read config/ci.env first.')")) << shown();
  EXPECT_TRUE(page_until("fileRow('config/ci.env')")) << shown();
  EXPECT_EQ(group_skills(), std::vector<std::string>{"deploy-notes"});
  EXPECT_FALSE(fs::exists(skills() + "/deploy-notes"));
}

TEST_F(ImportReviewGui, APausedCatalogueReleaseIsPreviewedThenAdded) {
  open_add_skill();
  ASSERT_TRUE(page_until("document.querySelector('#ws-add-tab-community')")) << shown();
  ASSERT_EQ(page("document.querySelector('#ws-add-tab-community').click(); return true;"), json(true));
  ASSERT_TRUE(page_until("communityItem('Changelog Writer') && communityItem('Incident Review')")) << shown();
  EXPECT_TRUE(page_until("communityItem('Incident Review').innerText.includes('By Ada Lovelace')")) << shown();
  picture_as("catalogue.png");

  // The engine checked one file and paused: the files are there to read, adding waits.
  ASSERT_EQ(page("communityItem('Incident Review').click(); return true;"), json(true));
  ASSERT_TRUE(page_until("reviewConfirm()?.textContent === 'Add to library'")) << shown();
  const auto first_shown = std::chrono::steady_clock::now();
  EXPECT_TRUE(page_until("pageTab() === 'Incident Review'")) << page("return pageTab();");
  ASSERT_TRUE(page_until("reviewFiles().join() === 'SKILL.md,timeline.md'")) << page("return reviewFiles();");
  ASSERT_TRUE(page_until("editorText()?.includes('Start from the timeline.')")) << shown();
  EXPECT_EQ(page("return reviewConfirm().disabled;"), json(true));
  picture_as("catalogue-paused.png");

  // Back to the list, and once the pause is over, previewed again: the check has gone on.
  click_button("All community skills");
  ASSERT_TRUE(page_until("communityItem('Incident Review')")) << shown();
  ASSERT_TRUE(wait_for([&] { return std::chrono::steady_clock::now() >= first_shown + std::chrono::milliseconds(kPauseMs); }));
  ASSERT_EQ(page("communityItem('Incident Review').click(); return true;"), json(true));
  ASSERT_TRUE(page_until("reviewConfirm()?.textContent === 'Add to library' && !reviewConfirm().disabled")) << shown();
  EXPECT_FALSE(fs::exists(skills() + "/incident-review"));
  ASSERT_EQ(page("reviewConfirm().click(); return true;"), json(true));

  ASSERT_TRUE(page_until("topBarTitle() === 'incident-review' && editorText()?.includes('Start from the timeline.')")) << shown();
  EXPECT_EQ(test::read_file(skills() + "/incident-review/timeline.md"), "# Timeline\n\nWhat happened, when.\n");
  EXPECT_NE(test::read_file(skills() + "/incident-review/SKILL.md").find("name: incident-review"), std::string::npos);
}

}  // namespace
}  // namespace corvane
