// Groups end to end: the application in the real host on a display with the real front end, the
// dispatcher and the stand-in engine, signed in with the permission to manage groups. A person
// creates a group on the groups page, copies its invite link (read back from the clipboard with
// GTK), opens the group's page and copies it again, moves a synced skill into the group through the
// share sheet and makes a published skill private.
#include "lib/app.hpp"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <optional>

#include "support.hpp"
#include "config/built_in.hpp"
#include "engine_sign_in.hpp"
#include "platform/host_testing.hpp"
#include "wire/profile.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPublishedPage = "https://corvane.test/u/ada/house-style";

// Prepended to every script run in the page: what a person sees and does.
constexpr const char* kPageHelpers = R"js(
const buttons = (text) => [...document.querySelectorAll("button")].filter((b) => b.textContent.trim() === text);
const navButton = (name) =>
  [...document.querySelectorAll(".ws-nav-btn")].find((b) => b.querySelector(".ws-nav-name")?.textContent === name);
const palette = () => document.querySelector('[aria-label="Command palette"]');
const paletteInput = () => document.querySelector(".ws-palette-input");
const paletteRows = () => [...document.querySelectorAll(".ws-palette-title")].map((row) => row.textContent);
const pageTitle = () => document.querySelector(".ws-page-title")?.textContent ?? null;
const sheet = () => document.querySelector('.ws-dialog[role="dialog"][aria-label^="Share "]');
const key = (key, init = {}) =>
  (document.activeElement ?? document.body).dispatchEvent(
    new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }),
  );
const typeInto = (field, text) => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, text);
  field.dispatchEvent(new Event("input", { bubbles: true }));
};
const rightClick = (element) =>
  element.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 60, clientY: 60 }));
const menuItem = (prefix) =>
  [...document.querySelectorAll(".ws-context-menu button")].find((b) => b.querySelector("span")?.textContent.startsWith(prefix));
const inviteButton = (within) => within?.querySelector(".gr-invite button") ?? null;
const section = (label) => document.querySelector(`section[aria-label="${label}"]`);
)js";

class GroupsGuiTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    sandbox_ = new test::EngineSandbox;
    home_ = sandbox_->dir() / "home";
    fs::create_directories(home_ + "/.claude");
    env_ = {new test::ScopedEnv("CORVANE_NO_AUTO_SERVICE", std::string("1")),
            new test::ScopedEnv("CORVANE_NO_AUTO_RUNTIME", std::string("1")),
            new test::ScopedEnv("CORVANE_PROFILE", std::nullopt),
            new test::ScopedEnv("CORVANE_PROFILE_DIR", sandbox_->options.state_dir),
            new test::ScopedEnv("CORVANE_LIBRARY_HOME", home_),
            new test::ScopedEnv("CORVANE_ENGINE_FAULTS", sandbox_->dir() / "faults.json")};
    test::write_file(sandbox_->dir() / "faults.json", R"({"rules": []})");
    RpcOptions options = derive_options(process_env());
    ASSERT_EQ(options.library_home, home_);
    sandbox_->options = options;

    // Signed in, allowed to manage and edit groups, with two skills in the account; one of them
    // published on the web site.
    {
      auto conn = sandbox_->connect();
      ASSERT_TRUE(conn) << conn.error().describe();
      test::sign_in(*conn, "Ada");
      test::approve_grant(*conn, "groupManagement");
      test::approve_grant(*conn, "groupEditing");
      cloud_tone_ = enroll(*conn, "tone-guide", "Write in the house tone.");
      const std::string published = enroll(*conn, "house-style", "Follow the house style.");
      test::write_file(options.state_dir + "/hosted.json",
                       json{{published, {{"visibility", "public"}, {"page", kPublishedPage}}}}.dump());
      hosted_file_ = options.state_dir + "/hosted.json";
      published_ = published;
    }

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
    (void)sandbox_->connect(/*autostart=*/false);  // the engine stops with the sandbox
    for (auto it = env_.rbegin(); it != env_.rend(); ++it) delete *it;
    delete sandbox_;
  }

  // Creates a skill and puts it into the account; its id there.
  static std::string enroll(EngineConnection& c, const std::string& name, const std::string& body) {
    const std::string text = "---\nname: " + name + "\ndescription: " + body + "\n---\n\n# " + name + "\n\n" + body + "\n";
    test::Answer made = test::call(c, "library.create", {{"name", name}, {"text", text}, {"agents", {"claude"}}});
    EXPECT_TRUE(made.ok) << made.code << " " << made.message;
    test::Answer review = test::call(c, "review.enroll", {{"localId", made.result["id"]}});
    EXPECT_TRUE(review.ok) << review.code << " " << review.message;
    test::Answer applied = test::call(c, "operation.apply", {{"reviewToken", review.result["reviewToken"]}});
    EXPECT_TRUE(applied.ok) << applied.code << " " << applied.message;
    return applied.result.value("skillId", "");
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

  static void click(const std::string& element) {
    ASSERT_TRUE(page_until(element)) << shown();
    ASSERT_EQ(page(element + ".click(); return true;"), json(true));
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

  // The clipboard's text as GTK reads it.
  static std::string clipboard_text() {
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    std::string value = text != nullptr ? text : "";
    g_free(text);
    return value;
  }
  static void clear_clipboard() { gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "", 0); }

  static void picture(const std::string& png) {
    const auto drawn = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    wait_for([&] { return std::chrono::steady_clock::now() >= drawn; });
    EXPECT_TRUE(platform::testing::save_snapshot(app_->host(), "workspace", png));
  }

  static inline test::EngineSandbox* sandbox_ = nullptr;
  static inline std::vector<test::ScopedEnv*> env_;
  static inline App* app_ = nullptr;
  static inline std::string home_;
  static inline std::string cloud_tone_;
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
  test::write_file(sandbox_->dir() / "faults.json",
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
  picture(sandbox_->dir() / "group-page.png");

  // Move a synced skill into the group through the share sheet.
  ASSERT_TRUE(page_until("navButton('tone-guide')")) << shown();
  ASSERT_EQ(page("rightClick(navButton('tone-guide')); return true;"), json(true));
  click("menuItem('Move to group')");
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
  click("menuItem('Publish on ')");
  ASSERT_TRUE(page_until("sheet()?.textContent.includes('This skill is currently published on your public')")) << shown();
  click("buttons('Make private')[0]");
  ASSERT_TRUE(page_until("sheet()?.textContent.includes('This skill is private.')")) << shown();
  EXPECT_EQ(json::parse(test::read_file(hosted_file_))[published_]["visibility"], "private");
  click("buttons('Cancel')[0]");
  ASSERT_TRUE(page_until("!sheet()")) << shown();
}

}  // namespace
}  // namespace corvane
