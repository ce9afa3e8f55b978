// The application in the real host on a display, with the real front end and the stand-in engine:
// page calls go through the dispatcher to the engine, and the engine's changes come back as events.
#include <gtest/gtest.h>

#include "workspace_gui.hpp"

namespace corvane {
namespace {

class AppTest : public test::AppGui<AppTest> {
 public:
  static std::string invoke_error(const std::string& command, const std::string& args) {
    json r = page("workspace", "try { await window.__CORVANE__.invoke('" + command + "', " + args +
                                   "); return 'resolved'; } catch (e) { return String(e); }");
    return r.is_string() ? r.get<std::string>() : r.dump();
  }
};

TEST_F(AppTest, ALoginLaunchShowsNoWindowAndTheWorkspaceComesOnRequest) {
  auto ready = app_->setup(Launch{/*at_login=*/true});
  ASSERT_TRUE(ready) << ready.error();
  wait_for([] { return false; }, std::chrono::seconds(1));
  EXPECT_FALSE(app_->host().is_visible("workspace"));
  EXPECT_FALSE(app_->host().is_visible("main"));
  EXPECT_TRUE(app_->show_workspace());
  EXPECT_TRUE(app_->host().is_visible("workspace"));
  EXPECT_EQ(read_launch(2, std::array<const char*, 2>{"corvane-desktop", "--login-launch"}.data()).at_login, true);
  EXPECT_EQ(read_launch(1, std::array<const char*, 1>{"corvane-desktop"}.data()).at_login, false);
}

TEST_F(AppTest, ThePagesFirstSnapshotSetsTheTooltipAndMarksStartUpReady) {
  ASSERT_TRUE(wait_for([] { return app_->tray().tooltip() != "Corvane"; })) << app_->tray().tooltip();
  EXPECT_EQ(app_->tray().tooltip(), "Corvane · Signed out");
  EXPECT_TRUE(app_->state().startup_ready.ready());
}

TEST_F(AppTest, ASnapshotReachesThePageWithTheEnginesData) {
  auto made = commands::engine_call(sandbox_->options, "library.create",
                                    {{"name", "Release notes"}, {"agents", json::array()}});
  ASSERT_TRUE(made) << made.error().describe();
  const json s = page("workspace", "return await window.__CORVANE__.invoke('load_snapshot', {includeService: false});");
  ASSERT_TRUE(s.is_object()) << s;
  EXPECT_EQ(s["hostAvailable"], true);
  EXPECT_EQ(s["profile"], "default");
  EXPECT_EQ(s["libraryHome"], *sandbox_->options.library_home);
  ASSERT_TRUE(s["library"]["skills"].is_array()) << s;
  bool found = false;
  for (const json& skill : s["library"]["skills"])
    if (skill["id"] == (*made)["id"]) found = skill["skillFile"] == skill["folder"].get<std::string>() + "/SKILL.md";
  EXPECT_TRUE(found) << s["library"];
}

TEST_F(AppTest, EngineChangesReachEveryPage) {
  for (const char* label : {"workspace", "main"})
    ASSERT_EQ(page(label,
                   "window.__heard = []; window.__CORVANE__.listen('corvane://updated', p => window.__heard.push(p));"
                   "return true;"),
              json(true))
        << label;
  // The watcher may still be on its way to the engine's event stream (it waits for an engine the
  // pages start): a change made before it subscribed is not an event for it, so change again.
  auto heard_create = [](const char* label) {
    for (const json& p : page(label, "return window.__heard;"))
      if (p == json{{"reason", "library.create"}}) return true;
    return false;
  };
  bool heard = false;
  for (int i = 0; i < 10 && !heard; ++i) {
    auto made = commands::engine_call(sandbox_->options, "library.create",
                                      {{"name", "Changelog " + std::to_string(i)}, {"agents", json::array()}});
    ASSERT_TRUE(made) << made.error().describe();
    heard = wait_for([&] { return heard_create("workspace"); }, std::chrono::seconds(3));
  }
  EXPECT_TRUE(heard) << page("workspace", "return window.__heard;");
  EXPECT_TRUE(wait_for([&] { return heard_create("main"); }, std::chrono::seconds(5))) << page("main", "return window.__heard;");
}

TEST_F(AppTest, RefusalsReachThePageAsTheirText) {
  EXPECT_EQ(invoke_error("no_such_command", "{}"), "Command no_such_command not found");
  EXPECT_EQ(invoke_error("Load_snapshot", "{}"), "Command Load_snapshot not found");
  EXPECT_EQ(invoke_error("sync_now", "{}"), "Sign in to keep syncing on this computer.");
  EXPECT_EQ(invoke_error("set_launch_at_signin", "{enabled: 'yes'}"),
            "invalid args `enabled` for command `set_launch_at_signin`: invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(invoke_error("update_tray_tooltip", "{tooltip: 'Corvane · Test'}"), "resolved");
  // Every snapshot the pages load sets the tooltip from the engine's state too, and one may land
  // after the call; asked again, the page's text is what the tray shows once the loads are done.
  EXPECT_TRUE(wait_for([] {
    if (app_->tray().tooltip() == "Corvane · Test") return true;
    (void)invoke_error("update_tray_tooltip", "{tooltip: 'Corvane · Test'}");
    return false;
  }));
}

}  // namespace
}  // namespace corvane
