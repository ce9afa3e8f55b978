// The add-skill page in the real host against the stand-in engine: a skill written on the Create
// tab, and a skill folder chosen in the GTK folder chooser, reviewed and imported into the personal
// library, each checked on disk.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>

#include "workspace_gui.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class AddSkillGuiTest : public test::WorkspaceGui<AddSkillGuiTest> {
 public:
  static void lay_out(const std::string& home) {
    fs::create_directories(home + "/.agents/skills/release-notes");
    test::write_file(home + "/.agents/skills/release-notes/SKILL.md", test::skill_md("release-notes", "Write release notes"));
    // A skill folder outside the library, as a person has one on their disk.
    incoming_ = home + "/../incoming/triage-bug";
    fs::create_directories(incoming_ + "/scripts");
    test::write_file(incoming_ + "/SKILL.md", test::skill_md("triage-bug", "Reproduce before fixing", "\nWrite a failing test first.\n"));
    test::write_file(incoming_ + "/scripts/repro.sh", "#!/bin/sh\necho repro\n");
    incoming_ = fs::weakly_canonical(incoming_).string();
  }

  // The chooser itself, not a desktop portal; the size it remembers stays in memory.
  static test::EnvList extra_env() { return {{"GTK_USE_PORTAL", "0"}, {"GSETTINGS_BACKEND", "memory"}}; }

  static std::string page_helpers() {
    return R"js(
const heading = () => document.querySelector(".ws-add-header h1")?.textContent ?? null;
const labelled = (label) => [...document.querySelectorAll("label")].find((l) => l.querySelector("span")?.textContent === label)
  ?.querySelector("input, textarea") ?? null;
const reviewConfirm = () => [...document.querySelectorAll(".il-footer-buttons > button.ws-button--primary")].pop() ?? null;
)js";
  }

  static std::string skills() { return home_ + "/.agents/skills"; }

  static void open_add_skill() {
    ASSERT_TRUE(page_until("document.querySelector('.ws-new-skill')")) << shown();
    ASSERT_EQ(page("document.querySelector('.ws-new-skill').click(); return true;"), json(true));
    ASSERT_TRUE(page_until("heading() === 'Add a skill'")) << shown();
  }

  // The chooser's window, once it is shown.
  static GtkWidget* shown_chooser() {
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* w = all; w; w = w->next)
      if (GTK_IS_FILE_CHOOSER(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) found = GTK_WIDGET(w->data);
    g_list_free(all);
    return found;
  }

  static inline std::string incoming_;
};

TEST_F(AddSkillGuiTest, CreateTabWritesTheSkillIntoTheLibrary) {
  open_add_skill();
  ASSERT_TRUE(page_until("document.activeElement === labelled('Name')")) << shown();
  ASSERT_EQ(page("typeInto(labelled('Name'), 'Ship Checklist'); typeInto(labelled('Description'), 'Before a release goes out');"
                 "return true;"),
            json(true));
  click_button("Create skill");
  ASSERT_TRUE(page_until("topBarTitle() === 'ship-checklist' && editorText()?.includes('# ship-checklist')")) << shown();
  const std::string md = skills() + "/ship-checklist/SKILL.md";
  ASSERT_TRUE(fs::exists(md));
  EXPECT_NE(test::read_file(md).find("description: Before a release goes out"), std::string::npos) << test::read_file(md);
  // The form starts afresh after a skill was added.
  open_add_skill();
  EXPECT_EQ(page("return labelled('Name').value;"), json(""));
}

TEST_F(AddSkillGuiTest, AChosenFolderIsReviewedThenImportedIntoTheLibrary) {
  open_add_skill();
  click_button("Choose folder…");
  GtkWidget* window = nullptr;
  ASSERT_TRUE(wait_for([&] { return (window = shown_chooser()) != nullptr; })) << shown();
  auto* files = GTK_FILE_CHOOSER(window);
  const std::string parent = fs::path(incoming_).parent_path().string();
  gtk_file_chooser_set_current_folder(files, parent.c_str());
  // The folder loads in the background; selecting waits for it.
  ASSERT_TRUE(wait_for([&] {
    gtk_file_chooser_select_filename(files, incoming_.c_str());
    gchar* chosen = gtk_file_chooser_get_filename(files);
    const bool selected = chosen != nullptr && incoming_ == chosen;
    g_free(chosen);
    return selected;
  }));
  gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_ACCEPT);

  // The single skill's review: its files, its runnable script, nothing written yet.
  ASSERT_TRUE(page_until("reviewConfirm()?.textContent === 'Add triage-bug'")) << shown();
  EXPECT_TRUE(page_until("document.body.innerText.includes('Nothing written yet')")) << shown();
  EXPECT_TRUE(page_until("[...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'repro.sh')")) << shown();
  EXPECT_FALSE(fs::exists(skills() + "/triage-bug"));

  ASSERT_EQ(page("reviewConfirm().click(); return true;"), json(true));
  ASSERT_TRUE(page_until("topBarTitle() === 'triage-bug' && editorText()?.includes('Write a failing test first.')")) << shown();
  EXPECT_EQ(test::read_file(skills() + "/triage-bug/SKILL.md"), test::read_file(incoming_ + "/SKILL.md"));
  EXPECT_EQ(test::read_file(skills() + "/triage-bug/scripts/repro.sh"), "#!/bin/sh\necho repro\n");
  // The source folder is left as it was.
  EXPECT_TRUE(fs::exists(incoming_ + "/SKILL.md"));
}

}  // namespace
}  // namespace corvane
