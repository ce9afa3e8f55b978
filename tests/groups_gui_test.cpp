// Groups end to end: the application in the real host on a display with the real front end, the
// dispatcher and the stand-in engine, signed in with the permission to manage groups. A person
// creates a group on the groups page, copies its invite link (read back from the clipboard with
// GTK), opens the group's page and copies it again, moves a synced skill into the group through the
// share sheet and makes a published skill private.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "engine_sign_in.hpp"
#include "loopback_http.hpp"
#include "rpc/request.hpp"
#include "workspace_gui.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::ask;

constexpr const char* kPublishedPage = "https://corvane.test/u/ada/house-style";

// More helpers for the page: the palette, the share sheet and the invite buttons.
constexpr const char* kGroupHelpers = R"js(
const palette = () => document.querySelector('[aria-label="Command palette"]');
const paletteInput = () => document.querySelector(".ws-palette-input");
const paletteRows = () => [...document.querySelectorAll(".ws-palette-title")].map((row) => row.textContent);
const sheet = () => document.querySelector('.ws-dialog[role="dialog"][aria-label^="Share "]');
const menuItemStarting = (prefix) =>
  [...document.querySelectorAll(".ws-context-menu button")].find((b) => b.querySelector("span")?.textContent.startsWith(prefix));
const inviteButton = (within) => within?.querySelector(".gr-invite button") ?? null;
const section = (label) => document.querySelector(`section[aria-label="${label}"]`);
)js";

class GroupsGuiTest : public test::WorkspaceGui<GroupsGuiTest> {
 public:
  static void lay_out(const std::string& home) { fs::create_directories(home + "/.claude"); }
  static std::string page_helpers() { return kGroupHelpers; }

  // Signed in, allowed to manage and edit groups, with two skills in the account; one of them
  // published on the web site.
  static void SetUpTestSuite() {
    WorkspaceGui::SetUpTestSuite();
    if (::testing::Test::HasFatalFailure()) return;
    auto conn = sandbox_->connect();
    ASSERT_TRUE(conn) << conn.error().describe();
    // Through the approval pages the engine serves, as a person approves them in the browser.
    test::sign_in(*conn, "Ada");
    for (const char* grant : {"groupManagement", "groupEditing"}) test::approve_grant(*conn, grant);
    if (::testing::Test::HasFailure()) return;
    enroll(*conn, "tone-guide", "Write in the house tone.");
    published_ = enroll(*conn, "house-style", "Follow the house style.");
    hosted_file_ = sandbox_->options.state_dir + "/hosted.json";
    test::write_file(hosted_file_, json{{published_, {{"visibility", "public"}, {"page", kPublishedPage}}}}.dump());
  }

  // Creates a skill and puts it into the account; its id there.
  static std::string enroll(EngineConnection& c, const std::string& name, const std::string& body) {
    json made = ask(c, "library.create", {{"name", name}, {"text", test::skill_md(name, body)}, {"agents", {"claude"}}});
    json review = ask(c, "review.enroll", {{"localId", made["id"]}});
    return ask(c, "operation.apply", {{"reviewToken", review["reviewToken"]}}).value("skillId", "");
  }

  // Opens the palette with Ctrl+K, types `query` and runs the row `row` with Enter once it leads.
  static void run_from_palette(const std::string& query, const std::string& row) {
    ASSERT_EQ(page("key('k', { ctrlKey: true }); return true;"), json(true));
    ASSERT_TRUE(page_until("palette() && document.activeElement === paletteInput()")) << shown();
    ASSERT_EQ(page("typeInto(paletteInput(), " + json(query).dump() + "); return true;"), json(true));
    ASSERT_TRUE(page_until("paletteRows()[0] === " + json(row).dump())) << page("return paletteRows();").dump();
    ASSERT_EQ(page("key('Enter'); return true;"), json(true));
    ASSERT_TRUE(page_until("!palette()")) << shown();
  }

  static void click(const std::string& element) {
    ASSERT_TRUE(page_until(element)) << shown();
    ASSERT_EQ(page(element + ".click(); return true;"), json(true));
  }

  // The clipboard's text as GTK reads it.
  static std::string clipboard_text() {
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    std::string value = text != nullptr ? text : "";
    g_free(text);
    return value;
  }
  static void clear_clipboard() { gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "", 0); }

  static inline std::string published_;
  static inline std::string hosted_file_;
};

TEST_F(GroupsGuiTest, CreateAGroupCopyItsInviteTwiceMoveASkillInAndMakeAPublishedOnePrivate) {
  // The groups page, from the palette: create a group.
  ASSERT_TRUE(page_until("navButton('tone-guide')")) << shown();
  run_from_palette("Followed groups", "Followed groups");
  ASSERT_TRUE(page_until("pageTitle() === 'Groups'")) << shown();
  ASSERT_TRUE(page_until("document.querySelector('.gr-create input')")) << shown();
  ASSERT_EQ(page("typeInto(document.querySelector('.gr-create input'), '  Platform  '); return true;"), json(true));
  click("buttons('Create & follow')[0]");
  ASSERT_TRUE(page_until("document.querySelector('.gr-ready')?.textContent.includes('Platform is ready')")) << shown();
  ASSERT_TRUE(page_until("document.body.innerText.includes('Following (1)')")) << shown();

  // Copy invite link: the link lands on the clipboard, also when making the invite takes a while
  // (the web view lets only a click write the clipboard, and the click is long over by then).
  test::write_file(faults_file(),
                   R"({"rules": [{"method": "groups.invites.create", "delayMs": 12000, "times": 1}]})");
  clear_clipboard();
  click("inviteButton(document.querySelector('.gr-ready'))");
  ASSERT_TRUE(page_until("inviteButton(document.querySelector('.gr-ready'))?.textContent.includes('Copied')"))
      << shown();
  const std::string link = clipboard_text();
  EXPECT_NE(link.find("/invite/inv-"), std::string::npos) << link;

  // The group's page copies the same link again, without a new invite.
  click("buttons('Open')[0]");
  ASSERT_TRUE(page_until("pageTitle()?.startsWith('Platform')")) << shown();
  ASSERT_TRUE(page_until("inviteButton(section('Manage'))")) << shown();
  clear_clipboard();
  ASSERT_EQ(clipboard_text(), "");
  click("inviteButton(section('Manage'))");
  ASSERT_TRUE(page_until("inviteButton(section('Manage'))?.textContent.includes('Copied')")) << shown();
  EXPECT_EQ(clipboard_text(), link);

  // Move a synced skill into the group through the share sheet.
  ASSERT_TRUE(page_until("navButton('tone-guide')")) << shown();
  ASSERT_EQ(page("rightClick(navButton('tone-guide')); return true;"), json(true));
  click("menuItem('Move to group…')");
  ASSERT_TRUE(page_until("sheet()?.querySelector('select')?.selectedOptions[0]?.textContent === 'Platform (private)'"))
      << shown();
  click("sheet().querySelector('.ws-dialog-actions .ws-btn-primary')");
  ASSERT_TRUE(page_until("sheet()?.textContent.includes('Moved tone-guide to Platform.')")) << shown();
  EXPECT_TRUE(page_until("sheet()?.textContent.includes('This computer’s folder now syncs with the group.')"));
  click("buttons('Done')[0]");
  ASSERT_TRUE(page_until("!sheet()")) << shown();
  run_from_palette("Group: Platform", "Group: Platform");
  ASSERT_TRUE(page_until("section('Skills in Platform')?.textContent.includes('tone-guide')")) << shown();

  // Make the published skill private from the share sheet's Publish tab.
  ASSERT_TRUE(page_until("navButton('house-style')")) << shown();
  ASSERT_EQ(page("rightClick(navButton('house-style')); return true;"), json(true));
  click("menuItemStarting('Publish on ')");
  ASSERT_TRUE(page_until("sheet()?.textContent.includes('This skill is currently published on your public')")) << shown();
  click("buttons('Make private')[0]");
  ASSERT_TRUE(page_until("sheet()?.textContent.includes('This skill is private.')")) << shown();
  EXPECT_EQ(json::parse(test::read_file(hosted_file_))[published_]["visibility"], "private");
  click("buttons('Cancel')[0]");
  ASSERT_TRUE(page_until("!sheet()")) << shown();
}

}  // namespace
}  // namespace corvane
