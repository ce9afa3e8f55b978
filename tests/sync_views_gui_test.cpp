// The sync views end to end: the application in the real host on a display with the real front
// end, its stand-in engine ("desk") and a second engine ("laptop") on the same account store, two
// computers on one account. A conflict made by editing one skill on both is settled in the
// conflict review, and the version history restores and removes synced versions; each is then
// read on disk and from the engine.
#include "lib/app.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "command_support.hpp"
#include "config/built_in.hpp"
#include "engine_sign_in.hpp"
#include "platform/host_testing.hpp"
#include "wire/profile.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

std::string skill_md(const std::string& name, const std::string& body) {
  return "---\nname: " + name + "\ndescription: Checks lint\n---\n\n" + body + "\n";
}

// Prepended to every script run in the page: what a person sees and presses.
constexpr const char* kPageHelpers = R"js(
const buttons = (text) => [...document.querySelectorAll("button")].filter((b) => b.textContent.trim() === text);
const press = (text, within = document) => {
  const button = [...within.querySelectorAll("button")].find((b) => b.textContent.trim() === text || b.getAttribute("aria-label") === text);
  if (!button || button.disabled) return false;
  button.click();
  return true;
};
const navButton = (name) =>
  [...document.querySelectorAll(".ws-nav-btn")].find((b) => b.querySelector(".ws-nav-name")?.textContent === name);
const menuItem = (label) =>
  [...document.querySelectorAll(".ws-context-menu button, .ws-dropdown button")].find(
    (b) => b.querySelector("span")?.textContent === label);
const dialog = (label) => document.querySelector(`[role=dialog][aria-label="${label}"]`);
const rows = (selector, within = document) => [...within.querySelectorAll(selector)].map((row) => row.textContent);
const rail = (list) => [...document.querySelectorAll(`ul[aria-label="${list}"] .sv-rail-row`)];
const toastText = () => document.querySelector(".ws-status-capsule")?.textContent ?? "";
)js";

// One more computer on the account: an engine of its own, driven over the protocol.
struct Laptop : test::EngineCalls {
  RpcOptions options;
};

class SyncViewsGuiTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    // The sandbox's account store is shared by every profile it starts.
    sandbox_ = new test::EngineSandbox;
    home_ = sandbox_->dir() / "home";
    fs::create_directories(home_ + "/.claude");
    env_ = {new test::ScopedEnv("CORVANE_NO_AUTO_SERVICE", std::string("1")),
            new test::ScopedEnv("CORVANE_NO_AUTO_RUNTIME", std::string("1")),
            new test::ScopedEnv("CORVANE_PROFILE", std::nullopt),
            new test::ScopedEnv("CORVANE_PROFILE_DIR", sandbox_->options.state_dir),
            new test::ScopedEnv("CORVANE_LIBRARY_HOME", home_)};
    RpcOptions options = derive_options(process_env());
    ASSERT_EQ(options.library_home, home_);
    sandbox_->options = options;

    desk_ = new test::EngineCalls;
    desk_->name = "desk";
    auto desk = sandbox_->connect(true);
    ASSERT_TRUE(desk) << desk.error().describe();
    desk_->conn.emplace(std::move(desk).value());

    laptop_ = new Laptop;
    laptop_->name = "laptop";
    laptop_->options = options;
    laptop_->options.profile = "laptop";
    laptop_->options.state_dir = sandbox_->dir() / "laptop-state";
    laptop_->options.library_home = sandbox_->dir() / "laptop-home";
    fs::create_directories(laptop_->options.library_home + "/.claude");
    auto laptop = connect_engine(laptop_->options, true);
    ASSERT_TRUE(laptop) << laptop.error().describe();
    sandbox_->pids.push_back(laptop->welcome.host_pid);
    laptop_->conn.emplace(std::move(laptop).value());

    test::sign_in(*desk_->conn, "desk", test::sign_in(*laptop_->conn, "laptop"));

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
    delete desk_;
    delete laptop_;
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

  static std::string shown() { return page("return document.body.innerText;").dump(); }

  static void picture(const std::string& png) {
    const auto drawn = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    wait_for([&] { return std::chrono::steady_clock::now() >= drawn; });
    EXPECT_TRUE(platform::testing::save_snapshot(app_->host(), "workspace", png));
  }

  static std::string desk_text(const std::string& folder) {
    const std::string path = home_ + "/.agents/skills/" + folder + "/SKILL.md";
    return fs::exists(path) ? test::read_file(path) : std::string();
  }

  // Creates a skill on `c` and sends it to the account; its account id.
  static std::string enroll(test::EngineCalls& c, const std::string& name, const std::string& body) {
    const std::string id = c.ok("library.create", {{"name", name}, {"text", skill_md(name, body)}, {"agents", {"claude"}}})["id"];
    json review = c.ok("review.enroll", {{"localId", id}});
    return c.ok("operation.apply", {{"reviewToken", review["reviewToken"]}})["skillId"];
  }
  static std::string local_id(test::EngineCalls& c, const std::string& folder) {
    for (auto& s : c.ok("library.list")["skills"])
      if (s["installName"] == folder) return s["id"];
    return "";
  }
  static void save(test::EngineCalls& c, const std::string& folder, const std::string& text) {
    const std::string id = local_id(c, folder);
    const std::string revision = c.ok("library.read", {{"id", id}})["revision"];
    c.ok("library.save", {{"id", id}, {"text", text}, {"expectedRevision", revision}});
  }

  // Opens a skill's version history through the top bar's skill actions.
  static void open_history(const std::string& name) {
    ASSERT_TRUE(page_until("navButton(" + json(name).dump() + ")")) << shown();
    ASSERT_EQ(page("navButton(" + json(name).dump() + ").click(); return true;"), json(true));
    ASSERT_TRUE(page_until("document.querySelector('.ws-topbar-title')?.textContent.startsWith(" + json(name).dump() + ")"))
        << shown();
    ASSERT_TRUE(page_until("press('Skill actions') && menuItem('Version history')")) << shown();
    ASSERT_EQ(page("menuItem('Version history').click(); return true;"), json(true));
    ASSERT_TRUE(page_until("document.querySelector('[aria-label=\"Version history for " + name + "\"]')")) << shown();
  }

  static test::EngineSandbox* sandbox_;
  static std::string home_;
  static std::vector<test::ScopedEnv*> env_;
  static test::EngineCalls* desk_;
  static Laptop* laptop_;
  static App* app_;
};

test::EngineSandbox* SyncViewsGuiTest::sandbox_ = nullptr;
std::string SyncViewsGuiTest::home_;
std::vector<test::ScopedEnv*> SyncViewsGuiTest::env_;
test::EngineCalls* SyncViewsGuiTest::desk_ = nullptr;
Laptop* SyncViewsGuiTest::laptop_ = nullptr;
App* SyncViewsGuiTest::app_ = nullptr;

TEST_F(SyncViewsGuiTest, AConflictIsSettledWithTheAccountVersion) {
  // One skill on both computers, edited on both before either synced.
  const std::string skill_id = enroll(*laptop_, "lint-helper", "first");
  desk_->ok("sync.once");
  save(*laptop_, "lint-helper", skill_md("lint-helper", "from the laptop"));
  save(*desk_, "lint-helper", skill_md("lint-helper", "from the desk"));
  laptop_->ok("sync.once");
  desk_->ok("sync.once");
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
  ASSERT_TRUE(page_until("press('Version actions') && press('Remove version for good…')")) << shown();
  ASSERT_EQ(page("return press('Remove for good');"), json(true));
  EXPECT_TRUE(page_until("rail('Synced versions').length === 3")) << shown();
  EXPECT_EQ(desk_->ok("sync.history", {{"skillId", skill_id}})["revisions"].size(), versions);
  EXPECT_EQ(desk_text("notes-skill"), skill_md("notes-skill", "version one"));
}

}  // namespace
}  // namespace corvane
