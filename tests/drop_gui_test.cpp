// Drag and drop onto the workspace in the real host against the stand-in engine, each drag made
// with the pointer through the X server from another program's window: a skill folder dropped on
// the window shows the drop veil, opens its review and is imported into the library; files
// dropped on a skill's row are stored in that skill; a folder dropped while signed out goes into a
// new private group once the person has signed in and approved the permissions in the browser; a
// folder of several skills bound for a public group is imported only after each skill was read.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine_sign_in.hpp"
#include "workspace_gui.hpp"
#include "x_drag.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// What the page shows of the drop, the add-skill page and the review, as a person reads it.
constexpr const char* kDropHelpers = R"js(
const veil = () => document.querySelector(".ws-window-drop-veil");
const heading = () => document.querySelector(".ws-add-header h1")?.textContent ?? null;
const docTitle = () => document.querySelector(".il-doc-title")?.textContent ?? null;
const treeNames = () => [...document.querySelectorAll(".il-tree-name")].map((e) => e.textContent);
const footerStatus = () => document.querySelector(".il-footer .il-status")?.textContent ?? null;
const confirmButton = () => [...document.querySelectorAll(".il-footer-buttons > button.ws-button--primary")].pop() ?? null;
const trigger = () => document.querySelector(".ws-destination-trigger");
const destinationMenu = () => document.querySelector('[role="menu"][aria-label="Choose destination"]');
const destinationItem = (name) =>
  [...(destinationMenu()?.querySelectorAll(".ws-destination-item") ?? [])].find(
    (b) => b.querySelector(".ws-destination-item-name")?.textContent === name);
const grantStrip = () => document.querySelector(".ws-grant-strip")?.textContent ?? null;
const publicStrip = () => document.querySelector(".ws-public-strip")?.textContent ?? null;
const listed = () => [...document.querySelectorAll(".il-skill-name")].map((e) => e.textContent);
// The middle of an element, in the page's pixels, with the page's pixel ratio.
const centreOf = (element) => {
  const box = element.getBoundingClientRect();
  return { x: box.left + box.width / 2, y: box.top + box.height / 2, ratio: window.devicePixelRatio || 1 };
};
)js";

// The one web view inside a window (the workspace has a menu bar above its page).
GtkWidget* web_view_in(GtkWidget* widget) {
  if (g_strcmp0(G_OBJECT_TYPE_NAME(widget), "WebKitWebView") == 0) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next)
    found = web_view_in(GTK_WIDGET(child->data));
  g_list_free(children);
  return found;
}

// A skill folder on the person's disk, outside the library.
void write_skill(const fs::path& folder, const std::string& name, const std::string& description,
                 const std::string& body = "") {
  fs::create_directories(folder);
  test::write_file((folder / "SKILL.md").string(), test::skill_md(name, description, body));
}

// The drop machinery: the workspace shown, and files carried onto the page with the pointer.
template <class Suite>
class DropGui : public test::WorkspaceGui<Suite> {
 public:
  using Base = test::WorkspaceGui<Suite>;
  using Base::page;
  using Base::page_until;
  using Base::shown;
  using Base::wait_for;

  static std::string page_helpers() { return kDropHelpers; }

  // Where skills from elsewhere sit: beside the library home, as a person's other folders do.
  static fs::path outside() { return fs::path(Base::home_).parent_path() / "outside"; }
  static fs::path library() { return fs::path(Base::home_) / ".agents" / "skills"; }

  // The opener stands in for the browser: it notes each address it is asked to open, one a line.
  static test::EnvList opener_env() {
    const std::string script = Base::sandbox_->dir() / "opener.sh";
    test::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + opened_file() + "\"\n", fs::perms::owner_all);
    return {{"CORVANE_OPENER", script}};
  }
  static std::string opened_file() { return Base::sandbox_->dir() / "opened.txt"; }
  static std::vector<std::string> opened() {
    std::vector<std::string> lines;
    std::ifstream in(opened_file());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The page's first snapshot is in and the workspace is on the screen, where drags can reach it.
  void SetUp() override {
    ASSERT_TRUE(page_until("document.querySelector('.ws-status-button')?.disabled === false")) << shown();
    GtkWindow* window = platform::testing::gtk_window_of(Base::app_->host(), "workspace");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Base::app_->host().show("workspace"));
    ASSERT_TRUE(wait_for([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    view_ = web_view_in(GTK_WIDGET(window));
    ASSERT_NE(view_, nullptr);
    ASSERT_TRUE(wait_for([&] { return gtk_widget_get_mapped(view_); }));
  }

  // The screen point under the middle of `element` (a JavaScript expression).
  static void screen_point(const std::string& element, int* x, int* y) {
    ASSERT_TRUE(page_until(element)) << shown();
    const json at = page("return centreOf(" + element + ");");
    ASSERT_TRUE(at.is_object()) << at.dump();
    int view_x = 0;
    int view_y = 0;
    test::origin_of(view_, &view_x, &view_y);
    const double per_pixel = at["ratio"].get<double>() / gtk_widget_get_scale_factor(view_);
    *x = view_x + static_cast<int>(at["x"].get<double>() * per_pixel);
    *y = view_y + static_cast<int>(at["y"].get<double>() * per_pixel);
  }

  // Carries `paths` from another program's window onto the middle of `element`, lets `over` look
  // at the page while they hover there, and lets go. The button is let go whatever `over` finds.
  static void drop_on(const std::vector<fs::path>& paths, const std::string& element, const std::function<void()>& over) {
    int x = 0;
    int y = 0;
    screen_point(element, &x, &y);
    if (::testing::Test::HasFatalFailure()) return;
    std::vector<std::string> uris;
    for (const auto& path : paths) uris.push_back(test::file_uri(path.string()));
    test::DragSource source(uris);
    ASSERT_TRUE(wait_for([&] { return source.mapped(); }));
    Display* display = test::x_display();
    test::DragSource::carry_to(display, x, y);
    test::pointer_to(display, x + 2, y + 2);
    over();
    test::pointer_button(display, false);
    test::settle_x();
  }

  // Approves the browser page the application opened last (the `count`th), as the person does.
  static void approve_opened(std::size_t count, const std::string& name = "Ada") {
    ASSERT_TRUE(wait_for([&] { return opened().size() >= count; })) << "the browser was never opened; " << shown();
    ASSERT_EQ(opened().size(), count);
    const std::string url = opened().back();
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    test::HttpAnswer approved = test::answer_page(url, "approve", name);
    ASSERT_EQ(approved.status, 200) << approved.body;
  }

  // Saves what the window shows once the page has drawn two frames since the script ran.
  static void drawn(const std::string& png) {
    page("await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))); return true;");
    Base::picture(png);
  }

  // The groups this computer follows, as the engine lists them.
  static json follows() {
    auto conn = Base::sandbox_->connect(/*autostart=*/false);
    EXPECT_TRUE(conn) << conn.error().describe();
    if (!conn) return json();
    test::Answer listed = test::call(*conn, "groups.follows");
    EXPECT_TRUE(listed.ok) << listed.code << " " << listed.message;
    return listed.result.value("groups", json::array());
  }

  // The followed group of that name, or null.
  static json group_named(const std::string& name) {
    for (const json& group : follows())
      if (group.value("name", "") == name) return group;
    return json();
  }

  static inline GtkWidget* view_ = nullptr;
};

// One application for every case here: WebKit has been seen to abort in its allocator when a
// process starts a third application after two have ended.
class DropGuiTest : public DropGui<DropGuiTest> {
 public:
  static void lay_out(const std::string& home) {
    fs::create_directories(fs::path(home) / ".claude");
    write_skill(fs::path(home) / ".agents/skills/release-notes", "release-notes", "Write release notes");
    const fs::path out = fs::path(home).parent_path() / "outside";
    write_skill(out / "triage-bug", "triage-bug", "Reproduce before fixing", "\nWrite a failing test first.\n");
    fs::create_directories(out / "triage-bug" / "scripts");
    test::write_file((out / "triage-bug/scripts/repro.sh").string(), "#!/bin/sh\necho repro\n");
    test::write_file((out / "triage-bug/checklist.md").string(), "- reproduce\n- fix\n");
    // Loose files: a small note, and a file of 1 MiB, which one engine request cannot carry once it
    // is written out as Base64 (though it is under the 2 MB a file could otherwise have).
    fs::create_directories(out / "loose");
    test::write_file((out / "loose/steps.md").string(), "1. Draft\n2. Review\n");
    test::write_file((out / "loose/recording.bin").string(), std::string(1024 * 1024, 'x'));
    test::write_file((out / "loose/footage.bin").string(), std::string(1024 * 1024, 'y'));
    write_skill(out / "deploy-check", "deploy-check", "Check a deploy", "\nCompare the release with staging.\n");
    for (const char* name : {"alpha-tool", "beta-tool", "gamma-tool"})
      write_skill(out / "toolkit" / name, name, std::string("What ") + name + " does", std::string("\nUse ") + name + ".\n");
  }
  static test::EnvList extra_env() { return opener_env(); }

  // Whether the page's snapshot is signed in.
  static json signed_in() {
    return page("const s = await __CORVANE__.invoke('load_snapshot', { includeService: false });"
                "return s.status?.account?.signedIn === true;");
  }
};

// ----- into the library, and files onto a skill -----

TEST_F(DropGuiTest, AFolderDroppedOnTheWindowIsReviewedThenImportedIntoTheLibrary) {
  const fs::path folder = outside() / "triage-bug";
  drop_on({folder}, "document.querySelector('main')", [] {
    // While the folder hovers over the document area, the veil says what a drop does.
    ASSERT_TRUE(page_until("veil()?.textContent.includes('Drop folder to import skills')")) << shown();
    EXPECT_TRUE(page_until("veil().textContent.includes('Preview every skill inside and choose Personal library or a "
                           "Private/Public group.')"));
    drawn("drop-veil.png");
  });

  // The drop opens the single skill's review: its name, its files, nothing written yet.
  ASSERT_TRUE(page_until("!veil() && confirmButton()?.textContent === 'Add triage-bug'")) << shown();
  EXPECT_TRUE(page_until("docTitle() === 'triage-bug'")) << shown();
  EXPECT_TRUE(page_until("document.querySelector('.il-doc-description')?.textContent === 'Reproduce before fixing'"))
      << shown();
  EXPECT_TRUE(page_until("['SKILL.md', 'checklist.md', 'repro.sh'].every((name) => treeNames().includes(name))"))
      << page("return treeNames();").dump();
  EXPECT_TRUE(page_until("footerStatus() === 'Nothing written yet'")) << shown();
  EXPECT_TRUE(page_until("trigger()?.textContent.includes('Personal library')")) << shown();
  drawn("drop-review.png");
  EXPECT_FALSE(fs::exists(library() / "triage-bug"));

  ASSERT_EQ(page("confirmButton().click(); return true;"), json(true));
  ASSERT_TRUE(page_until("topBarTitle() === 'triage-bug' && editorText()?.includes('Write a failing test first.')"))
      << shown();
  EXPECT_EQ(page("return activeSkill();"), json("triage-bug"));
  EXPECT_EQ(test::read_file((library() / "triage-bug/SKILL.md").string()), test::read_file((folder / "SKILL.md").string()));
  EXPECT_EQ(test::read_file((library() / "triage-bug/scripts/repro.sh").string()), "#!/bin/sh\necho repro\n");
  EXPECT_EQ(test::read_file((library() / "triage-bug/checklist.md").string()), "- reproduce\n- fix\n");
  EXPECT_TRUE(fs::exists(folder / "SKILL.md")) << "the dropped folder is left as it was";
}

TEST_F(DropGuiTest, FilesDroppedOnASkillRowAreStoredInThatSkill) {
  const std::string row = "navButton('release-notes')";
  drop_on({outside() / "loose/recording.bin", outside() / "loose/steps.md", outside() / "loose/footage.bin"}, row, [&] {
    // Files are no folder: no veil, the row under the pointer lights up instead.
    ASSERT_TRUE(page_until(row + ".closest('.ws-drop-target') !== null")) << shown();
    EXPECT_EQ(page("return Boolean(veil());"), json(false));
    drawn("drop-files.png");
  });

  ASSERT_TRUE(page_until("toastText()?.includes('Added steps.md')")) << shown();
  EXPECT_EQ(test::read_file((library() / "release-notes/steps.md").string()), "1. Draft\n2. Review\n");
  // The files too large for one request are refused before they are read, with the sentence of
  // the read's limit, both in the one error bar of the drop, and nothing is written for them.
  EXPECT_TRUE(page_until("document.querySelector('.ws-error-bar .ws-notice-text')?.textContent === "
                         "'recording.bin is too large to attach here. footage.bin is too large to attach here.'"))
      << shown();
  EXPECT_EQ(page("return document.querySelectorAll('.ws-error-bar').length;"), json(1));
  EXPECT_FALSE(fs::exists(library() / "release-notes/recording.bin"));
  EXPECT_FALSE(fs::exists(library() / "release-notes/footage.bin"));
  EXPECT_EQ(page("return document.querySelectorAll('.ws-drop-target').length;"), json(0));
}

// ----- signed out at first: into a new private group -----

TEST_F(DropGuiTest, AFolderDropGoesIntoANewPrivateGroupAfterSignInAndGrants) {
  // Signed out, as on a first run.
  if (signed_in() == json(true)) {
    auto conn = sandbox_->connect(/*autostart=*/false);
    ASSERT_TRUE(conn) << conn.error().describe();
    ASSERT_TRUE(test::call(*conn, "auth.logout").ok);
    ASSERT_TRUE(wait_for([] { return signed_in() == json(false); }));
  }
  const std::size_t asked = opened().size();
  drop_on({outside() / "deploy-check"}, "document.querySelector('main')",
          [] { ASSERT_TRUE(page_until("veil()")) << shown(); });
  ASSERT_TRUE(page_until("confirmButton()?.textContent === 'Add deploy-check'")) << shown();

  // Signed out, the destinations are the library alone, with a word on why.
  ASSERT_EQ(page("trigger().click(); return true;"), json(true));
  ASSERT_TRUE(page_until("destinationMenu()?.textContent.includes('Sign in to add skills to a group.')")) << shown();
  EXPECT_EQ(page("return Boolean(destinationItem('New group…'));"), json(false));
  ASSERT_EQ(page("trigger().click(); return true;"), json(true));

  // The person signs in from the sync page and approves in the browser, then comes back.
  ASSERT_EQ(page("document.querySelector('.ws-status-button').click(); return true;"), json(true));
  click_button("Sign in");
  approve_opened(asked + 1);
  ASSERT_TRUE(page_until("buttons('Sign out').length === 1")) << shown();
  ASSERT_EQ(page("document.querySelector('.ws-status-button').click(); return true;"), json(true));
  ASSERT_TRUE(page_until("confirmButton()?.textContent === 'Add deploy-check'")) << shown();

  // Now the picker offers a new group.
  ASSERT_EQ(page("trigger().click(); return true;"), json(true));
  ASSERT_TRUE(page_until("destinationItem('New group…')")) << shown();
  ASSERT_EQ(page("destinationItem('New group…').click(); return true;"), json(true));
  ASSERT_TRUE(page_until("document.querySelector('[aria-label=\"New group name\"]')")) << shown();
  ASSERT_EQ(page("typeInto(document.querySelector('[aria-label=\"New group name\"]'), 'Release crew'); return true;"),
            json(true));
  click_button("Done");
  ASSERT_TRUE(page_until("!destinationMenu() && trigger().textContent.includes('Release crew (New)')")) << shown();
  EXPECT_TRUE(page_until("confirmButton().textContent === 'Create group & add' && confirmButton().disabled")) << shown();

  // Creating a group needs one permission, adding to it another; each is approved in the browser.
  ASSERT_TRUE(page_until("grantStrip()?.includes('Approve group creation in your browser once to create groups from "
                         "the app.')"))
      << shown();
  click_button("Allow in browser…");
  ASSERT_TRUE(page_until("grantStrip()?.includes('Waiting for approval…')")) << shown();
  approve_opened(asked + 2);
  ASSERT_TRUE(page_until("grantStrip()?.includes('Approve group editing in your browser once to add skills directly to "
                         "a group.')"))
      << shown();
  click_button("Allow in browser…");
  approve_opened(asked + 3);
  ASSERT_TRUE(page_until("grantStrip() === null && !confirmButton().disabled")) << shown();
  drawn("drop-new-group.png");

  click_button("Create group & add");
  // The group skill opens.
  ASSERT_TRUE(page_until("topBarTitle() === 'deploy-check' && editorText()?.includes('Compare the release with staging.')"))
      << shown();
  EXPECT_EQ(page("return activeSkill();"), json("deploy-check"));
  EXPECT_FALSE(fs::exists(library() / "deploy-check")) << "the skill went into the group, not the library";

  const json group = group_named("Release crew");
  ASSERT_TRUE(group.is_object()) << follows().dump();
  EXPECT_EQ(group.value("visibility", ""), "private");
  ASSERT_EQ(group["skills"].size(), 1u) << group.dump();
  EXPECT_EQ(group["skills"][0].value("installName", ""), "deploy-check");
  // The open skill is the group's.
  EXPECT_EQ(page("const s = await __CORVANE__.invoke('load_snapshot', { includeService: false });"
                 "return s.library.skills.find((k) => k.name === 'deploy-check')?.source?.kind ?? null;"),
            json("group"));
}

// ----- signed in with the permissions: into a public group -----

TEST_F(DropGuiTest, APublicGroupImportWaitsUntilEachSkillWasOpened) {
  // Signed in, allowed to manage and edit groups, and the owner of a public group.
  {
    auto conn = sandbox_->connect(/*autostart=*/false);
    ASSERT_TRUE(conn) << conn.error().describe();
    if (signed_in() != json(true)) test::sign_in(*conn, "Ada");
    for (const auto& [grant, scope] : {std::pair{"groupManagement", "groups:manage"}, std::pair{"groupEditing", "groups:publish"}}) {
      const json held = page("const s = await __CORVANE__.invoke('load_snapshot', { includeService: false });"
                             "return (s.status?.account?.scopes ?? []).includes('" + std::string(scope) + "');");
      if (held != json(true)) test::approve_grant(*conn, grant);
    }
    test::Answer made = test::call(*conn, "groups.create", {{"name", "Open Tools"}, {"visibility", "public"}, {"follow", true}});
    ASSERT_TRUE(made.ok) << made.code << " " << made.message;
  }
  drop_on({outside() / "toolkit"}, "document.querySelector('main')", [] { ASSERT_TRUE(page_until("veil()")) << shown(); });
  ASSERT_TRUE(page_until("listed().join() === 'alpha-tool,beta-tool,gamma-tool'")) << shown();
  ASSERT_TRUE(page_until("confirmButton()?.textContent === 'Add 3 skills to library'")) << shown();

  // The public group, once the account's groups are in the snapshot.
  ASSERT_EQ(page("trigger().click(); return true;"), json(true));
  ASSERT_TRUE(page_until("destinationItem('Open Tools')")) << shown();
  ASSERT_EQ(page("destinationItem('Open Tools').click(); return true;"), json(true));
  ASSERT_TRUE(page_until("!destinationMenu() && trigger().textContent.includes('Open Tools')")) << shown();
  EXPECT_TRUE(page_until("publicStrip()?.includes('Open Tools is public.')")) << shown();

  // The first skill is open, so read; the other two still wait, and the import with them.
  ASSERT_TRUE(page_until("footerStatus()?.startsWith('Review 2 remaining skills before publishing')")) << shown();
  EXPECT_EQ(page("return [confirmButton().textContent, confirmButton().disabled];"), json({"Add 3 to public group", true}));
  drawn("drop-public-blocked.png");
  click_button("Review next →");
  ASSERT_TRUE(page_until("docTitle() === 'beta-tool' && footerStatus()?.startsWith('Review 1 remaining skill before "
                         "publishing')"))
      << shown();
  EXPECT_EQ(page("return confirmButton().disabled;"), json(true));
  click_button("Review next →");
  ASSERT_TRUE(page_until("docTitle() === 'gamma-tool' && !confirmButton().disabled")) << shown();
  EXPECT_EQ(page("return confirmButton().textContent;"), json("Add 3 to public group"));

  click_button("Add 3 to public group");
  ASSERT_TRUE(page_until("toastText()?.includes('Added 3 skills')")) << shown();
  ASSERT_TRUE(page_until("topBarTitle() === 'alpha-tool' && editorText()?.includes('Use alpha-tool.')")) << shown();

  const json group = group_named("Open Tools");
  ASSERT_TRUE(group.is_object()) << follows().dump();
  std::vector<std::string> names;
  for (const auto& skill : group["skills"]) names.push_back(skill.value("installName", ""));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"alpha-tool", "beta-tool", "gamma-tool"}));
  for (const char* name : {"alpha-tool", "beta-tool", "gamma-tool"}) EXPECT_FALSE(fs::exists(library() / name)) << name;
}

}  // namespace
}  // namespace corvane
